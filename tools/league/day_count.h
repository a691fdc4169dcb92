// Days between the mm-dd-yyyy dates of the league's files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace km2 {

// Days since 1 January 1970 of a date mm-dd-yyyy; empty for any other text
// or a day that no month has.
std::optional<long> dayNumber(std::string_view date);

// The date as ISO 8601 has it, yyyy-mm-dd; empty for no date.
std::string isoDate(std::string_view date);

// Whole days from `from` to `to`; empty when either is no date.
std::optional<long> daysBetween(std::string_view from, std::string_view to);

}  // namespace km2
