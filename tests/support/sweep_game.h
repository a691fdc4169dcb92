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

// Occurrences of what in text.
int occurrences(std::string_view text, std::string_view what);

}  // namespace km2::testing
