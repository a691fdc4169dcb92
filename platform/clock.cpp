/*
 * Supplies the system's or a settable time and formats it as fixed-width text, with the date, time
 * and seconds helpers of Clock all built on the virtual now().
 */
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace km2 {

std::string formatDate(const DateTime& t) {
  char buf[16];
  // The remainders hold non-negative numbers to their field widths: a year of 12024 prints as
  // 2024.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

std::string formatTime(const DateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

std::string Clock::date() { return formatDate(now()); }
std::string Clock::time() { return formatTime(now()); }

double Clock::secondsSinceMidnight() {
  // One reading serves all the parts, so they cannot come from different moments.
  const DateTime t = now();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

DateTime SystemClock::now() {
  const auto nowPoint = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(nowPoint);
  std::tm local{};
  localtime_r(&secs, &local);
  const auto sinceEpoch = nowPoint.time_since_epoch();
  const auto centis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000 / 10;
  return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,           local.tm_hour,
                  local.tm_min,         local.tm_sec,     static_cast<int>(centis)};
}

void SystemClock::sleepSeconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

void FixedClock::sleepSeconds(int seconds) {
  int total = now_.hour * 3600 + now_.minute * 60 + now_.second + seconds;
  // Wraps within the day: 23:59:50 plus 20 seconds is 86410, which becomes 10, or 00:00:10.
  total %= 86400;
  now_.hour = total / 3600;
  now_.minute = total / 60 % 60;
  now_.second = total % 60;
}

}  // namespace km2
