// The editor's save failed, killed or cut off from its power at every
// operation: players.kmr holds the old record or the new one, never a part,
// and the new one once the editor has saved it, a power cut right after
// included; after a run that stopped, the sysop makes the same edit again.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "gamefiles/player_record.h"
#include "platform/errors.h"
#include "platform/screen_console.h"
#include "plyredit/player_editor.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {

using namespace testing;

constexpr std::string_view kDir = "/srv/km2";
const std::string kPlayers = std::string(kDir) + "/players.kmr";

std::string playersFile() {
  std::vector<PlayerRecord> records;
  for (const char* name : {"Aldric", "Brom", "Cora"}) {
    PlayerRecord record = PlayerRecord::blank();
    record.characterName = name;
    record.turnsLeft = 5;
    records.push_back(record);
  }
  return encodePlayersFile(records);
}

// Player 2 given turns and minutes, and saved: an edit that gives the same
// record when the sysop makes it again.
void editAndSave(FileSystem& fs) {
  MemoryKeys keys("E2\rYG T Sq");
  ScreenConsole screen(keys);
  std::ostringstream errors;
  FixedClock clock(testDateTime());
  if (const int status = runPlayerEditor(screen, fs, clock, errors, HostEnvironment{"Linux", 6, 8}); status != 0) {
    throw DosError(status, "plyredit ended with status " + std::to_string(status) + ": " + errors.str());
  }
}

std::string playersIn(FileSystem& fs) { return fs.readWholeFile(kPlayers); }

class EditorScenario : public SweepScenario {
 public:
  EditorScenario(const std::string& before, const std::string& after) : before_(before), after_(after) {}

  void run(FileSystem& fs) override { editAndSave(fs); }

  void afterRun(MemoryFileSystem& fs, SweepReport& report) override {
    const std::string players = playersIn(fs);
    if (players != before_ && players != after_) report.problem("players.kmr torn");
  }

  void check(MemoryFileSystem& fs, SweepReport& report) override {
    report.count(playersIn(fs) == after_ ? 1 : 0, 1, "player 2 as saved");
  }

 private:
  const std::string& before_;
  const std::string& after_;
};

class PlayerEditorSweep : public ::testing::TestWithParam<SweepMode> {};

TEST_P(PlayerEditorSweep, TheRecordIsOldOrNewAndNewOnceSaved) {
  KM2_SWEEPS_IN_MEMORY();
  MemoryFileSystem fixture{std::filesystem::path(kDir)};
  fixture.open(kPlayers, OpenMode::Output, Share::DenyNone).append(playersFile());
  fixture.open(std::string(kDir) + "/towns.kmr", OpenMode::Output, Share::DenyNone);
  const std::string before = playersIn(fixture);
  MemoryFileSystem normalRun(fixture.store()->copy(), fixture.currentDir());
  editAndSave(normalRun);
  const std::string after = playersIn(normalRun);
  ASSERT_EQ(
      decodePlayer(asBytes(std::string_view(after).substr(PlayerRecord::kSlotSize, PlayerRecord::kSize))).turnsLeft,
      9999);

  SweepSettings settings;
  settings.command = "plyredit";
  settings.rerunAfterFinishedRun = false;
  const SweepResult result = sweep(
      fixture, [&] { return std::make_unique<EditorScenario>(before, after); }, GetParam(), settings);
  std::cout << result.summaryLine("plyredit") << "\n";
  EXPECT_EQ(result.failingPoints, 0) << result.failures();
}

INSTANTIATE_TEST_SUITE_P(EveryMode, PlayerEditorSweep, ::testing::ValuesIn(kSweepModes),
                         [](const ::testing::TestParamInfo<SweepMode>& info) { return sweepModeTestName(info.param); });

}  // namespace
}  // namespace km2
