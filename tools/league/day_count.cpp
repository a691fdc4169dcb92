/*
 * Turns mm-dd-yyyy texts into day numbers, so that dates can be checked and subtracted across
 * months and leap years. The other two functions rest on dayNumber, which decides what counts as a
 * date.
 */
#include "tools/league/day_count.h"

#include <chrono>

namespace km2 {

namespace {

// Empty text would give 0; dayNumber passes only two or four characters, so n cannot overflow.
std::optional<int> digits(std::string_view text) {
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::optional<long> dayNumber(std::string_view date) {
  if (date.size() != 10 || date[2] != '-' || date[5] != '-') return std::nullopt;
  const auto month = digits(date.substr(0, 2)), day = digits(date.substr(3, 2)), year = digits(date.substr(6, 4));
  if (!month || !day || !year) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                        std::chrono::day(static_cast<unsigned>(*day))};
  // Refuses days such as 02-30.
  if (!ymd.ok()) return std::nullopt;
  return static_cast<long>(std::chrono::sys_days(ymd).time_since_epoch().count());
}

std::string isoDate(std::string_view date) {
  if (!dayNumber(date)) return {};
  return std::string(date.substr(6, 4)) + "-" + std::string(date.substr(0, 2)) + "-" + std::string(date.substr(3, 2));
}

// Negative when `to` is earlier; 02-28-2024 to 03-01-2024 gives 2.
std::optional<long> daysBetween(std::string_view from, std::string_view to) {
  const auto a = dayNumber(from), b = dayNumber(to);
  if (!a || !b) return std::nullopt;
  return *b - *a;
}

}  // namespace km2
