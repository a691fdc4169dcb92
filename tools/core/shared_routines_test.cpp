#include "tools/core/shared_routines.h"

#include <gtest/gtest.h>

#include "tests/support/tools_game.h"

namespace km2 {
namespace {

// Width 4 pads like width 2, since only 3 is treated apart, and a number longer than its width is
// not cut.
TEST(FormatNumberTest, PadsToTwoOrThreeDigits) {
  struct Case {
    int n, width;
    const char* text;
  } cases[] = {{7, 2, "07"},  {42, 2, "42"},   {7, 3, "007"},     {42, 3, "042"}, {123, 3, "123"},
               {0, 3, "000"}, {100, 3, "100"}, {1234, 2, "1234"}, {5, 4, "05"}};
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.n, c.width), c.text) << c.n << "/" << c.width;
}

TEST(MonthNumberTest, CountsMonthsFromJanuary1997) {
  EXPECT_EQ(monthNumber("12-31-1996"), 0);
  EXPECT_EQ(monthNumber("01-15-1997"), 1);
  EXPECT_EQ(monthNumber("01-01-1997"), monthNumber("01-31-1997"));
  EXPECT_EQ(monthNumber("03-01-1998"), 15);
  EXPECT_EQ(monthNumber("01-01-97"), 0);
  EXPECT_EQ(monthNumber(""), 0);
}

TEST(RandomIntTest, StaysWithinOneToN) {
  testing::TestGame game;
  auto ctx = testing::runContext(game);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(randomInt(*ctx, 1), 1);
  bool seen[10] = {};
  for (int i = 0; i < 500; ++i) {
    const int r = randomInt(*ctx, 9);
    ASSERT_GE(r, 1);
    ASSERT_LE(r, 9);
    seen[r] = true;
  }
  for (int r = 1; r <= 9; ++r) EXPECT_TRUE(seen[r]) << r;  // the fixed clock tick still varies
}

TEST(RandomIntTest, UsesTheDrawOfTheGenerator) {
  testing::TestGame game;
  // The lowest draw must give 1 and one just below 1 must give n: 0.999 * 30 is 29.97, floored to
  // 29, plus 1.
  ScriptedRandom scripted({0.0, 0.5, 0.999});
  Platform platform{game.fs, game.console, game.clock, scripted};
  RunContext ctx(platform);
  EXPECT_EQ(randomInt(ctx, 30), 1);
  EXPECT_EQ(randomInt(ctx, 30), 16);
  EXPECT_EQ(randomInt(ctx, 30), 30);
}

// Months 13 and 00 have no name, but the blanks on both sides of it stay, hence two in a row.
TEST(DateLabelTest, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12-21-1994", "21 Dec 94"}, {"01-05-2026", "05 Jan 26"}, {"06-30-2001", "30 Jun 01"},
      {"13-21-1994", "21  94"},    {"00-02-2000", "02  00"},    {"", " "},
  };
  for (const auto& [date, label] : cases) EXPECT_EQ(dateLabel(date), label) << date;
}

TEST(DateNotAfterTodayTest, ALaterDateIsTodayAndAnyOtherStays) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12-23-2026", "12-22-2026"}, {"01-01-2027", "12-22-2026"}, {"12-22-2026", "12-22-2026"},
      {"12-21-2025", "12-21-2025"}, {"12-2X-2026", "12-2X-2026"}, {"", ""},
  };
  for (const auto& [date, kept] : cases) EXPECT_EQ(dateNotAfterToday(date, "12-22-2026"), kept) << date;
  EXPECT_EQ(dateNotAfterToday("12-23-2026", "not a date"), "12-23-2026");
}

TEST(PrintedNumberTest, SignPositionDigitsAndATrailingBlankInPrintZones) {
  EXPECT_EQ(printedNumber(12), " 12 ");
  EXPECT_EQ(printedNumber(-5), "-5 ");
  EXPECT_EQ(printedNumber(0), " 0 ");
  // " 7 " is filled to column 14 and "-120 " from there to column 28; the blank counts include
  // each number's own trailing blank.
  EXPECT_EQ(printZones({7, -120, 0}), " 7" + std::string(12, ' ') + "-120" + std::string(10, ' ') + " 0 ");
  // A value that fills its zone up to the last column pushes the next one a zone on.
  EXPECT_EQ(printZones({1234567890123, 1}), " 1234567890123 " + std::string(13, ' ') + " 1 ");
}

TEST(AppendFileTest, AppendsEveryByteAndCreatesMissingFiles) {
  testing::TestGame game;
  // 200000 bytes overrun the 64 KiB copy buffer three times, and the pattern's period of 251 does
  // not divide the buffer size, so a repeated or misplaced piece would show.
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  game.write("outbound/outbound.5", big);
  game.write("K2AB0105.000", "head");
  appendFile(game.fs, "OUTBOUND\\OUTBOUND.5", "K2AB0105.000");
  EXPECT_EQ(game.read("K2AB0105.000"), "head" + big);

  // Nothing is copied here; the target exists because opening it creates it.
  appendFile(game.fs, "empty.src", "target.bin");
  EXPECT_TRUE(game.exists("target.bin"));
  EXPECT_EQ(game.read("target.bin"), "");
}

}  // namespace
}  // namespace km2
