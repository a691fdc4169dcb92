/*
 * Pins down how text is split into lines and items, how numbers are parsed and where rounding
 * overflows. The splitting tests read one input from start to end, so each expectation depends on
 * what the reads before it consumed.
 */
#include "platform/text_input.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/errors.h"

namespace km2 {
namespace {

TEST(TextInputTest, LinesEndAtCrLfCrOrLfAndTheFileAtByte26) {
  // The literal is split because "a" and "f" are hex digits and would otherwise become part of the
  // \x1a escape.
  TextInput in(
      "one\r\ntwo\rthree\nfour\x1a"
      "after");
  EXPECT_EQ(in.readLine(), "one");
  EXPECT_EQ(in.readLine(), "two");
  EXPECT_EQ(in.readLine(), "three");
  EXPECT_EQ(in.readLine(), "four");
  EXPECT_TRUE(in.atEnd());
  try {
    in.readLine();
    FAIL() << "read past the end";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), kInputPastEnd);
  }
}

TEST(TextInputTest, ItemsAreSeparatedByBlanksCommasAndLineEnds) {
  // Reading -3 consumes its own line end only, which leaves the empty line for readText.
  TextInput in(" 12 ,-3\r\n\r\n some text , next\r\n 7.5\r\n");
  EXPECT_EQ(in.readNumber(), 12);
  EXPECT_EQ(in.readNumber(), -3);
  EXPECT_EQ(in.readText(), "");  // the empty line is an empty text item
  EXPECT_EQ(in.readText(), "some text");
  EXPECT_EQ(in.readText(), "next");
  EXPECT_EQ(in.readNumber(), 7.5);
  EXPECT_TRUE(in.atEnd());
}

TEST(TextInputTest, LeadingNumbersReadLikeTheGameDoes) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"  42 HOST 5 7", 42},
               {"7abc", 7},
               {"abc", 0},
               {"", 0},
               {"-12.5x", -12.5},
               {"+3", 3},
               {"-", 0},
               {"+x", 0},
               {"12e3", 12},
               {"5.", 5},
               {"\t007", 7},
               {"-2147483648", -2147483648.0},
               {"9007199254740991", 9007199254740991.0},
               {"9007199254740993", 9007199254740992.0},  // rounded, as every longer number
               {"123456789012345678901234567890", 1.2345678901234568e29}};
  // 9007199254740991 is 2^53 - 1, the largest value of the integer path. 9007199254740993 lies
  // halfway between two doubles and goes to the even one.
  for (const auto& c : cases) EXPECT_EQ(parseLeadingNumber(c.text), c.value) << c.text;
  // -0 equals 0 in a comparison, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(parseLeadingNumber("-0")));
}

TEST(TextInputTest, RoundingIsToNearestAndChecksTheFieldWidth) {
  EXPECT_EQ(roundTo16(2.5), 2);
  EXPECT_EQ(roundTo16(3.5), 4);
  EXPECT_EQ(roundTo16(-32768), -32768);
  EXPECT_EQ(roundTo32(2147483647.0), 2147483647);
  EXPECT_THROW(roundTo16(32768), DosError);
  EXPECT_THROW(roundTo32(2147483648.0), DosError);
}

}  // namespace
}  // namespace km2
