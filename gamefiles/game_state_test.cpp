#include "gamefiles/game_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/errors.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // With every line ended, start lands exactly on the size. For "a\r\nb" it stops at 3 while the
  // size is 4, and the check fails.
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Lines 1 to 15 as the game writes them, without the optional line 16.
std::vector<std::string> fifteenLines() {
  return {" 42 ", "game text", " 3 ",  " 17 ", " 99 ", "Kestrel", " 6 ", " 8 ",
          " 9 ",  " 10 ",      " 11 ", " 12 ", "-13 ", " 14 ",    " 15 "};
}

using testing::errorOf;

TEST(GameStateTest, ReadsTheKeptValues) {
  auto lines = fifteenLines();
  lines.push_back(" 20 ");
  const GameState s = decodeGameState(joinLines(lines));
  EXPECT_EQ(s.playerCount, 42);
  EXPECT_EQ(s.line3, 3);
  EXPECT_EQ(s.attackCount, 17);
  EXPECT_EQ(s.line6, "Kestrel");
  EXPECT_EQ(s.assassinCount, 6);
  EXPECT_EQ(s.lines8to14, (std::array<std::int16_t, 7>{8, 9, 10, 11, 12, -13, 14}));
  EXPECT_EQ(s.line15, 15);
  EXPECT_EQ(s.blackCloud, 20);
}

TEST(GameStateTest, FileWithoutLineSixteenIsRewrittenWithSixteenLines) {
  testing::TestGame game;
  game.write("gamedata.kmr", joinLines(fifteenLines()));
  GameState s = readGameState(game.fs, "gamedata.kmr");
  EXPECT_EQ(s.blackCloud, 0);
  EXPECT_EQ(s.line15, 15);

  writeGameState(game.fs, "gamedata.kmr", s);
  const auto lines = linesOf(game.read("gamedata.kmr"));
  const std::vector<std::string> expected{" 42 ", "",     " 3 ",  " 17 ", " 0 ",  "Kestrel", " 6 ",  " 8 ",
                                          " 9 ",  " 10 ", " 11 ", " 12 ", "-13 ", " 14 ",    " 15 ", " 0 "};
  EXPECT_EQ(lines, expected);
}

TEST(GameStateTest, BlankLinesAfterLineFifteenMeanNoLineSixteen) {
  // The added lines are one empty and one of two blanks. Reading them as a number instead of
  // testing for blanks first would make the optional line mandatory in such files.
  const GameState s = decodeGameState(joinLines(fifteenLines()) + "\r\n  \r\n");
  EXPECT_EQ(s.line15, 15);
  EXPECT_EQ(s.blackCloud, 0);
}

TEST(GameStateTest, RewriteKeepsEveryKeptValue) {
  GameState s;
  s.playerCount = 200;
  s.line3 = -1;
  // This and assassinCount below take the two ends of the 16-bit range, which must pass through
  // the number text and the rounding unchanged.
  s.attackCount = 32767;
  s.line6 = "some text";
  s.assassinCount = -32768;
  s.lines8to14 = {1, 2, 3, 4, 5, 6, 7};
  s.line15 = 9;
  s.blackCloud = 25;
  const GameState back = decodeGameState(encodeGameState(s));
  EXPECT_EQ(back.playerCount, s.playerCount);
  EXPECT_EQ(back.line3, s.line3);
  EXPECT_EQ(back.attackCount, s.attackCount);
  EXPECT_EQ(back.line6, s.line6);
  EXPECT_EQ(back.assassinCount, s.assassinCount);
  EXPECT_EQ(back.lines8to14, s.lines8to14);
  EXPECT_EQ(back.line15, s.line15);
  EXPECT_EQ(back.blackCloud, s.blackCloud);
}

TEST(GameStateTest, FirstSevenItemsMayShareLinesSeparatedByCommas) {
  std::string text = " 5 ,old,2, 4,0,Kestrel, 6\r\n";
  for (int v = 8; v <= 15; ++v) text += " " + std::to_string(v) + " \r\n";
  const GameState s = decodeGameState(text);
  EXPECT_EQ(s.playerCount, 5);
  EXPECT_EQ(s.line3, 2);
  EXPECT_EQ(s.attackCount, 4);
  EXPECT_EQ(s.line6, "Kestrel");
  EXPECT_EQ(s.assassinCount, 6);
  EXPECT_EQ(s.lines8to14[0], 8);
  EXPECT_EQ(s.line15, 15);
  EXPECT_EQ(s.blackCloud, 0);
}

TEST(GameStateTest, CreatedFileOfTwentyZerosReadsAllZero) {
  const GameState s = decodeGameState(joinLines(std::vector<std::string>(20, " 0 ")));
  EXPECT_EQ(s.playerCount, 0);
  EXPECT_EQ(s.line6, "0");
  EXPECT_EQ(s.line15, 0);
  EXPECT_EQ(s.blackCloud, 0);
}

TEST(GameStateTest, FileEndingBeforeLineFifteenIsInputPastEnd) {
  auto lines = fifteenLines();
  lines.pop_back();
  const std::string text = joinLines(lines);
  EXPECT_EQ(errorOf([&] { decodeGameState(text); }), kInputPastEnd);
  EXPECT_EQ(errorOf([] { decodeGameState(""); }), kInputPastEnd);
}

TEST(GameStateTest, MissingFileIsFileNotFound) {
  testing::TestGame game;
  EXPECT_EQ(errorOf([&] { readGameState(game.fs, "gamedata.kmr"); }), kFileNotFound);
}

}  // namespace
}  // namespace km2
