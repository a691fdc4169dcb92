// A game directory in memory that a whole run of km2tools works on, for the
// sweeps of the commands: km2.cfg, the nodelist, the game state and the
// players, the directories CREATE makes, and the league's lists sent today.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_file_system.h"
#include "tests/support/fault_sweep.h"

namespace km2::testing {

// The game directory of every sweep; the inbound directory is "in", the mail
// directory "mail" below it.
inline constexpr std::string_view kSweepDir = "/srv/km2";

struct SweepSystem {
  int number;
  std::string name;
  std::string address;
  std::string hosts = "";  // " HOST 7" on the number line
};

struct SweepLeague {
  std::string tag;
  int own;
  std::vector<SweepSystem> systems;
  std::vector<std::string> players;
  std::string mailer = "Binkley";
};

std::unique_ptr<MemoryFileSystem> sweepGame(const SweepLeague& league);

// A file below the game directory ("ibbs\\army.net"), made or replaced.
void putFile(FileSystem& fs, std::string_view name, std::string_view bytes);
// "" when there is no such file.
std::string fileOrEmpty(FileSystem& fs, std::string_view name);
// Every file below the game directory with its content, and every directory
// as "<dir>", by relative path.
using GameImage = std::map<std::string, std::string>;
GameImage gameImage(MemoryFileSystem& fs);
// Each file and directory of the image a normal run left must be there with
// the same content, and nothing else, but for the names ignored (the log).
void compareWithNormalRun(MemoryFileSystem& fs, const GameImage& normal, const std::set<std::string>& ignored,
                          SweepReport& report);

// What a command changed (now, the image it left), record by record, against
// what a normal run changed: each slot of a record file (by its slot size)
// and each line or record appended to a file (a unit ends with CR LF, CR, LF
// or byte 201) must be there as often as after a normal run. A slot left as it was is lost, one
// changed otherwise counts as applied twice; an appended unit counts as often
// as it is there. Files that neither run had are left behind by a fault.
struct EffectRules {
  std::set<std::string> ignored;                 // derived files, the log
  std::map<std::string, std::size_t> slotSizes;  // by name ("players.kmr")
};
void compareEffects(const GameImage& now, const GameImage& before, const GameImage& normal, const EffectRules& rules,
                    SweepReport& report);

// Occurrences of what in text.
int occurrences(std::string_view text, std::string_view what);

}  // namespace km2::testing
