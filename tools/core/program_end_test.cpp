/*
 * Checks that logLine gives the console and kmtools.log the same masked text, so that a line break
 * inside a logged text cannot begin a log line of its own.
 */
#include "tools/core/program_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tools_game.h"

namespace km2 {
namespace {

TEST(LogLineTest, ControlBytesShowAsQuestionMarksOnScreenAndInTheLog) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // The length 9 keeps the zero byte in the string, where a plain literal would end after "a".
  const std::vector<Case> cases = {
      {"> File K2\r\n10:30:15 FORGED\x1a", "> File K2??10:30:15 FORGED?"},
      {std::string("a\0b\tc\x1b[2J", 9), "a?b?c?[2J"},
      {"\x1f \x7f\xfe~07", "? \x7f\xfe~07"},  // only bytes below 32
      {"# Plain line", "# Plain line"},
  };
  testing::TestGame game;
  auto ctx = testing::runContext(game);
  ctx->log.open(game.fs, "kmtools.log");
  std::string log;
  std::vector<std::string> screen;
  for (const Case& c : cases) {
    logLine(*ctx, c.text);
    log += "10:30:15 " + c.shown + "\r\n";
    screen.push_back(c.shown);
  }
  ctx->log.close();
  EXPECT_EQ(game.console.lines(), screen);
  EXPECT_EQ(game.read("kmtools.log"), log);
}

}  // namespace
}  // namespace km2
