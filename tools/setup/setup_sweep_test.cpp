// SETUP's saves failed, killed or cut off from their power at every
// operation: km2.cfg and km2nodes.cfg are always whole, the old ones or the
// new ones, and the new ones once SETUP has said it saved them, a power cut
// right after included; after a run that stopped, the sysop makes the same
// changes again.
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

// Node 3's comport, then the BBS name, both saved.
constexpr std::string_view kTyped = "N3\rA2\rS0\rBANew name\rPS";

void editAndSave(FileSystem& fs) {
  NullConsole console;
  FixedClock clock(testDateTime());
  Lcg24Random random;
  MemoryKeys keys(kTyped);
  ScreenConsole screen(keys);
  const Platform platform{fs, console, clock, random, [&] { return std::make_unique<BorrowedScreen>(screen); }};
  if (const int status = runTools("SETUP", platform); status != 0) {
    throw DosError(status, "SETUP ended with status " + std::to_string(status));
  }
}

struct Saved {
  std::string config;
  std::string nodes;
};

class SetupScenario : public SweepScenario {
 public:
  SetupScenario(const Saved& before, const Saved& after) : before_(before), after_(after) {}

  void run(FileSystem& fs) override { editAndSave(fs); }

  void afterRun(MemoryFileSystem& fs, SweepReport& report) override {
    const std::string config = fileOrEmpty(fs, "km2.cfg");
    if (config != before_.config && config != after_.config) report.problem("km2.cfg torn");
    const std::string nodes = fileOrEmpty(fs, "km2nodes.cfg");
    if (nodes != before_.nodes && nodes != after_.nodes) report.problem("km2nodes.cfg torn");
  }

  void check(MemoryFileSystem& fs, SweepReport& report) override {
    report.count(fileOrEmpty(fs, "km2.cfg") == after_.config ? 1 : 0, 1, "km2.cfg as saved");
    report.count(fileOrEmpty(fs, "km2nodes.cfg") == after_.nodes ? 1 : 0, 1, "km2nodes.cfg as saved");
  }

 private:
  const Saved& before_;
  const Saved& after_;
};

class SetupSweep : public ::testing::TestWithParam<SweepMode> {};

TEST_P(SetupSweep, TheSavedFilesAreOldOrNewAndNewOnceSaved) {
  KM2_SWEEPS_IN_MEMORY();
  const std::unique_ptr<MemoryFileSystem> fixture = sweepGame({"AB", 2, {{2, "Keep 2", "2:250/2"}}, {}});
  const Saved before{fileOrEmpty(*fixture, "km2.cfg"), fileOrEmpty(*fixture, "km2nodes.cfg")};
  MemoryFileSystem normalRun(fixture->store()->copy(), fixture->currentDir());
  editAndSave(normalRun);
  const Saved after{fileOrEmpty(normalRun, "km2.cfg"), fileOrEmpty(normalRun, "km2nodes.cfg")};
  ASSERT_NE(after.config, before.config);
  ASSERT_NE(after.config.find("New name"), std::string::npos);
  ASSERT_NE(after.nodes, before.nodes);

  SweepSettings settings;
  settings.command = "SETUP";
  settings.rerunAfterFinishedRun = false;
  const SweepResult result = sweep(
      *fixture, [&] { return std::make_unique<SetupScenario>(before, after); }, GetParam(), settings);
  std::cout << result.summaryLine("SETUP") << "\n";
  EXPECT_EQ(result.failingPoints, 0) << result.failures();
}

INSTANTIATE_TEST_SUITE_P(EveryMode, SetupSweep, ::testing::ValuesIn(kSweepModes),
                         [](const ::testing::TestParamInfo<SweepMode>& info) { return sweepModeTestName(info.param); });

}  // namespace
}  // namespace km2
