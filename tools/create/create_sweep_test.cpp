// CREATE failed, killed or cut off from its power at every operation, and
// run again by the sysop unless it said it was complete: the game is then the
// new game, file for file, as a run that nothing stopped leaves it, also
// after a power cut right after "creation complete".
#include <gtest/gtest.h>

#include <iostream>

#include "platform/errors.h"
#include "platform/screen_console.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/sweep_game.h"
#include "tests/support/test_game.h"
#include "tools/app/startup.h"

namespace km2 {
namespace {

using namespace testing;

const std::set<std::string> kRunsOwnFiles = {"kmtools.log", "km2tools.lck"};

// A game in play: every file CREATE writes holds something of the old game,
// and two of the directories it makes are missing.
std::unique_ptr<MemoryFileSystem> playedGame() {
  auto game = sweepGame({"AB", 2, {{2, "Keep 2", "2:250/2"}}, {"Brom", "Aelin"}});
  game->removeTree(std::string(kSweepDir) + "/maps");
  game->removeTree(std::string(kSweepDir) + "/dungeons");
  for (const char* name :
       {"death.log", "daily.log", "net.plr", "topchars.kmr", "castles2.kmr", "ibbs\\castles.net", "ibbs\\infile.lst",
        "ibbs\\dates.net", "ibbs\\status.net", "ibbs\\retatt.net", "ibbs\\attacks.net"}) {
    putFile(*game, name, std::string(name) + " of the old game\r\n");
  }
  return game;
}

// The sysop answers Y.
void createNewGame(FileSystem& fs) {
  NullConsole console;
  FixedClock clock(testDateTime());
  Lcg24Random random;
  MemoryKeys keys("Y");
  ScreenConsole screen(keys);
  const Platform platform{fs, console, clock, random, [&] { return std::make_unique<BorrowedScreen>(screen); }};
  if (const int status = runTools("CREATE", platform); status != 0) {
    throw DosError(status, "CREATE ended with status " + std::to_string(status));
  }
}

class CreateScenario : public SweepScenario {
 public:
  explicit CreateScenario(const GameImage& normal) : normal_(normal) {}

  void run(FileSystem& fs) override { createNewGame(fs); }

  void check(MemoryFileSystem& fs, SweepReport& report) override {
    compareWithNormalRun(fs, normal_, kRunsOwnFiles, report);
  }

 private:
  const GameImage& normal_;
};

class CreateSweep : public ::testing::TestWithParam<SweepMode> {};

TEST_P(CreateSweep, TheNewGameIsWholeAfterTheSysopRunsItAgain) {
  KM2_SWEEPS_IN_MEMORY();
  const std::unique_ptr<MemoryFileSystem> fixture = playedGame();
  MemoryFileSystem normalRun(fixture->store()->copy(), fixture->currentDir());
  createNewGame(normalRun);
  const GameImage normal = gameImage(normalRun);
  ASSERT_EQ(normal.at("topchars.kmr").substr(0, 8), "[None]\r\n");

  SweepSettings settings;
  settings.command = "CREATE";
  settings.rerunAfterFinishedRun = false;
  const SweepResult result = sweep(
      *fixture, [&] { return std::make_unique<CreateScenario>(normal); }, GetParam(), settings);
  std::cout << result.summaryLine("CREATE") << "\n";
  EXPECT_EQ(result.failingPoints, 0) << result.failures();
}

INSTANTIATE_TEST_SUITE_P(EveryMode, CreateSweep, ::testing::ValuesIn(kSweepModes),
                         [](const ::testing::TestParamInfo<SweepMode>& info) { return sweepModeTestName(info.param); });

}  // namespace
}  // namespace km2
