#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/screen_console.h"
#include "tests/support/denied_files.h"
#include "tests/support/test_game.h"
#include "tools/app/startup.h"
#include "tools/core/config_record.h"

namespace km2 {
namespace {

TEST(SetupCommandTest, QuitThroughTheToolsLeavesTheConfigurationAsItWas) {
  testing::TestGame game;
  std::array<std::uint8_t, ConfigRecord::kSize> bytes = encodeConfig(defaultConfig());
  for (std::size_t i = 250; i < 310; ++i) bytes[i] = static_cast<std::uint8_t>(i);  // reserved
  const std::string original = asString(bytes);
  game.write("km2.cfg", original);

  MemoryKeys keys("BANew name\rPQy");
  ScreenConsole screen(keys);
  game.platform.openScreen = [&screen] { return std::make_unique<BorrowedScreen>(screen); };
  EXPECT_EQ(runTools("setup", game.platform), 0);
  EXPECT_EQ(game.read("km2.cfg"), original);
  EXPECT_EQ(keys.left(), 0u) << "every key typed reached the editor";
}

TEST(SetupCommandTest, ARunLockThatCannotBeTakenIsNamedWithItsCause) {
  testing::TestGame game;
  testing::OneFileDenied denied(game.fs, "km2tools.lck");
  MemoryKeys keys("Q");
  ScreenConsole screen(keys);
  Platform platform{denied, game.console, game.clock, game.random,
                    [&screen] { return std::make_unique<BorrowedScreen>(screen); }};
  EXPECT_EQ(runTools("setup", platform), 75);
  const std::vector<std::string> lines = game.console.lines();
  ASSERT_GE(lines.size(), 2u);
  // The cause is the last line, so the error number stands one above it; it is the same number as
  // the exit code.
  EXPECT_EQ(lines[lines.size() - 2], "Error # 75 in KM2Tools");
  EXPECT_EQ(lines.back(), "km2tools.lck: Permission denied");
}

// Every screen the editor showed, as its rows.
struct Screens : Display {
  void present(const ScreenConsole& screen) override {
    for (int row = 1; row <= kScreenRows; ++row) shown += screen.rowTrimmed(row) + "\n";
  }
  std::string shown;
};

// A km2.cfg that the sysop may read but not write: SETUP shows it, and a save
// says that it could not be made, keeps the changes and leaves the file as it was.
TEST(SetupCommandTest, AReadOnlyConfigurationIsShownAndASaveSaysItCannotBeMade) {
  testing::TestGame game;
  ConfigRecord config = defaultConfig();
  config.bbsName = "Read Only BBS";
  const std::string original = asString(encodeConfig(config));
  game.write("km2.cfg", original);
  testing::ReadOnlyFiles fs(game.fs, {"km2.cfg"});
  MemoryKeys keys("BANew name\rPSQy");
  Screens screens;
  ScreenConsole screen(keys, &screens);
  Platform platform{fs, game.console, game.clock, game.random,
                    [&screen] { return std::make_unique<BorrowedScreen>(screen); }};
  EXPECT_EQ(runTools("setup", platform), 0);
  EXPECT_NE(screens.shown.find("[A] BBS Name              : Read Only BBS"), std::string::npos) << screens.shown;
  EXPECT_NE(screens.shown.find("Error: km2.cfg could not be saved\nkm2.cfg: Permission denied\nYour changes are kept: "
                               "mend the cause, then save again with S.\n"),
            std::string::npos)
      << screens.shown;
  EXPECT_EQ(game.read("km2.cfg"), original);
  EXPECT_EQ(game.files(""), (std::vector<std::string>{"km2.cfg", "km2tools.lck"}));
  EXPECT_EQ(keys.left(), 0u);
}

// Nothing is written before S: a quit leaves no km2.cfg where there was none.
TEST(SetupCommandTest, QuitWithoutAConfigurationLeavesNone) {
  testing::TestGame game;
  MemoryKeys keys("Q");
  ScreenConsole screen(keys);
  game.platform.openScreen = [&screen] { return std::make_unique<BorrowedScreen>(screen); };
  EXPECT_EQ(runTools("setup", game.platform), 0);
  EXPECT_FALSE(game.exists("km2.cfg"));
  EXPECT_EQ(keys.left(), 0u);
}

// A game directory that takes no new file, as a directory of mode 0555 is to any user but
// root: the new km2.cfg that a save writes beside the old one cannot be made.
class NoNewFiles : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

 protected:
  void replaceHeldFile(const File& guard, std::string_view, Durability) override {
    throw DosError(kPathFileAccess, guard.hostPath().string() + ".km2tmp", "Permission denied");
  }
};

TEST(SetupCommandTest, ASaveIntoAGameDirectoryThatTakesNoNewFileNamesTheDirectory) {
  testing::TestGame game;
  game.write("km2.cfg", asString(encodeConfig(defaultConfig())));
  NoNewFiles fs(game.fs);
  MemoryKeys keys("BANew name\rPSQy");
  Screens screens;
  ScreenConsole screen(keys, &screens);
  Platform platform{fs, game.console, game.clock, game.random,
                    [&screen] { return std::make_unique<BorrowedScreen>(screen); }};
  EXPECT_EQ(runTools("setup", platform), 0);
  EXPECT_NE(screens.shown.find("Error: km2.cfg could not be saved: the game directory takes no new file\n" +
                               fs.resolve("km2.cfg").parent_path().string() + ": Permission denied\n"),
            std::string::npos)
      << screens.shown;
}

}  // namespace
}  // namespace km2
