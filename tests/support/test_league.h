// A game directory on one system of a small league, for the outbound tests.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/random.h"
#include "tests/support/tools_game.h"
#include "tools/core/run_context.h"

namespace km2::testing {

struct Member {
  int system;
  std::string address;
  std::vector<int> hosts = {};  // the systems reached through this one
};

// A recording console that also tells a hook of every text printed, so that
// a test can act in the middle of a run (as the game on another node would).
class HookedConsole : public RecordingConsole {
 public:
  std::function<void(std::string_view)> onPrint;
  void print(std::string_view cp437) override {
    RecordingConsole::print(cp437);
    if (onPrint) onPrint(cp437);
  }
};

// The name of system n in every test league.
std::string bbsName(int system);

class TestLeague : public TestGame {
 public:
  // The nodelist lists the members in the order given, each as "Keep n"
  // with the sysop "Sysop".
  TestLeague(int ownSystem, std::vector<Member> members);

  // The fraction every randomInt draw of the next run gets.
  void setRandom(double fraction) { scripted = ScriptedRandom({fraction}); }
  // The fractions of the next draws in order; the last one repeats.
  void setRandom(std::initializer_list<double> fractions) { scripted = ScriptedRandom(fractions); }
  // The player names (and so the player count) of the runs.
  void setPlayers(std::vector<std::string> names) { players = std::move(names); }
  // Lists already sent today to every system: a run sends only records.
  void listsSentToday() const;
  // A context for one run: configuration, paths and league tables loaded.
  std::unique_ptr<RunContext> newRun(std::string_view mailer = "[None]");
  // The same on other platform services (a file system that fails on a wait).
  std::unique_ptr<RunContext> newRun(const Platform& platform);

  // The file names in the outbound mail directory and in outbound\, sorted.
  std::vector<std::string> mailFiles() const;
  std::vector<std::string> packetFiles() const;
  // A packet file's bytes without its signature; fails the test when the
  // signature does not match.
  std::string packetBody(const std::string& name) const;
  std::string log() const { return read("kmtools.log"); }

  int ownSystem;
  std::vector<Member> members;
  std::vector<std::string> players;
  HookedConsole screen;
  ScriptedRandom scripted{{0.5}};
  Platform scriptedPlatform{fs, screen, clock, scripted};
};

// A block as OUTBOUND writes it on 12-22-2026: header, the sections given, the
// list request and the block end.
std::string expectedBlock(int origin, int destination, const std::string& sections, char status = '1');

// The sections 202, 210 and 212 of a first run of the day.
std::string listSections(const std::string& users, const std::string& castles);

}  // namespace km2::testing
