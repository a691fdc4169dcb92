/*
 * Formats dates and times as padded text and supplies the clocks that feed it. Clock's own
 * functions each take one reading from the virtual now() and work on that, so the two clocks
 * differ just in where the time comes from and how they sleep. Calling date() and then time()
 * takes two readings, which can lie on either side of midnight.
 */
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace km2 {

namespace {

// As printf's "%0*d": every log line carries the time, and printf costs
// more than the rest of the line.
void appendPadded(std::string& out, int value, int width) {
  const bool negative = value < 0;
  // Negating as unsigned also works for the lowest int, where -value would overflow.
  auto magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) out += '-';
  // The sign takes one place of the width: -5 in width 4 gets two zeros, "-005". A longer number
  // is not cut.
  out.append(static_cast<std::size_t>(std::max(width - count - (negative ? 1 : 0), 0)), '0');
  while (count > 0) out += digits[--count];
}

std::string threeFields(int a, int b, int c, char separator, int lastWidth) {
  std::string text;
  text.reserve(10);
  appendPadded(text, a, 2);
  text += separator;
  appendPadded(text, b, 2);
  text += separator;
  appendPadded(text, c, lastWidth);
  return text;
}

}  // namespace

std::string formatDate(const DateTime& t) { return threeFields(t.month % 100, t.day % 100, t.year % 10000, '-', 4); }

std::string formatTime(const DateTime& t) { return threeFields(t.hour % 100, t.minute % 100, t.second % 100, ':', 2); }

std::string Clock::date() { return formatDate(now()); }
std::string Clock::time() { return formatTime(now()); }

double Clock::secondsSinceMidnight() {
  const DateTime t = now();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

DateTime SystemClock::now() {
  const auto nowPoint = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(nowPoint);
  std::tm local{};
  localtime_r(&secs, &local);
  const auto sinceEpoch = nowPoint.time_since_epoch();
  // Cut to whole hundredths, not rounded: 987 ms into the second gives 98.
  const auto centis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000 / 10;
  // std::tm counts years from 1900 and months from 0.
  return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,           local.tm_hour,
                  local.tm_min,         local.tm_sec,     static_cast<int>(centis)};
}

void SystemClock::sleepSeconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

void FixedClock::sleepSeconds(int seconds) {
  int total = now_.hour * 3600 + now_.minute * 60 + now_.second + seconds;
  // Wraps at midnight: 23:59:58 plus 5 seconds is 86403, which leaves 3, or 00:00:03.
  total %= 86400;
  now_.hour = total / 3600;
  now_.minute = total / 60 % 60;
  now_.second = total % 60;
}

}  // namespace km2
