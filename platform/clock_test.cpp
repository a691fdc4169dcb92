/*
 * Compares formatted dates and times with a table of expected texts, out-of-range and negative
 * fields included, then reads the same formats through a FixedClock.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace km2 {
namespace {

TEST(ClockTest, DatesAndTimesAreZeroPaddedFieldsOfTheirLastDigits) {
  struct Case {
    DateTime t;
    const char* date;
    const char* time;
  } cases[] = {
      {{1997, 1, 1, 0, 0, 0, 0}, "01-01-1997", "00:00:00"},
      {{2026, 12, 31, 23, 59, 59, 99}, "12-31-2026", "23:59:59"},
      {{5, 7, 9, 4, 5, 6, 0}, "07-09-0005", "04:05:06"},
      {{12345, 112, 131, 123, 100, 160, 0}, "12-31-2345", "23:00:60"},
      {{-5, -3, 0, -12, 0, -7, 0}, "-3-00--005", "-12:00:-7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDate(c.t), c.date) << c.date;
    EXPECT_EQ(formatTime(c.t), c.time) << c.time;
  }
  // The 50 hundredths are dropped: the text stops at whole seconds, without rounding up.
  FixedClock clock({2027, 1, 5, 0, 2, 14, 50});
  EXPECT_EQ(clock.date(), "01-05-2027");
  EXPECT_EQ(clock.time(), "00:02:14");
}

}  // namespace
}  // namespace km2
