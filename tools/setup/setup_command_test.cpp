/*
 * Runs the setup command through runTools with scripted keys and a borrowed screen, once to a
 * normal quit and once with the lock file denied, and checks the exit code together with the
 * configuration file or the console lines.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // Distinct values here make it visible if a rewrite loses these bytes.
  for (std::size_t i = 250; i < 310; ++i) bytes[i] = static_cast<std::uint8_t>(i);  // reserved
  const std::string original = asString(bytes);
  game.write("km2.cfg", original);

  // B opens the BBS details, A asks for the name, which Enter ends, P goes back and Q quits: an
  // edit is made and then dropped.
  MemoryKeys keys("BANew name\rPQ");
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

}  // namespace
}  // namespace km2
