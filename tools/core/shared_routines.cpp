/*
 * Small helpers shared by the tools: number and date text, random numbers, clamped addition,
 * taking over the configuration, and appending or renaming files. They keep no state of their own;
 * what lasts goes into the RunContext or the file system. Dates are mm-dd-yyyy text and are picked
 * apart by position, so each date routine decides for itself what a malformed one gives.
 */
#include "tools/core/shared_routines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/errors.h"
#include "platform/text_input.h"
#include "platform/text_util.h"

namespace km2 {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The part of text from pos, as long as it reaches; empty past its end.
std::string_view mid(std::string_view text, std::size_t pos, std::size_t length) {
  // substr throws when pos lies beyond the end, so a date cut short would otherwise end in an
  // exception.
  return pos < text.size() ? text.substr(pos, length) : std::string_view{};
}

}  // namespace

std::string formatNumber(int n, int width) {
  std::string s = std::to_string(n);
  // The two tests add up: with width 3, 7 gains a zero here and another below to give "007", while
  // 42 gives "042". Any other width pads to two digits, and longer numbers are not cut.
  if (width == 3 && n < 100) s = "0" + s;
  if (n < 10) s = "0" + s;
  return s;
}

int randomInt(RunContext& ctx, int n) {
  ctx.random.seedFromTime(ctx.clock.secondsSinceMidnight());
  const double r = ctx.random.draw();
  // A draw from 0 up to but not including 1 gives 1 to n: 0.5 with n = 6 gives 3 + 1 = 4.
  return static_cast<int>(std::floor(r * n)) + 1;
}

int monthNumber(std::string_view date) {
  if (date.size() != 10) return 0;
  const int month = static_cast<int>(parseLeadingNumber(date.substr(0, 2)));
  const int year = static_cast<int>(parseLeadingNumber(date.substr(6, 4)));
  // Counts months so that January 1997 is 1: 1 + 12 * 1997 - 23964. December 1996 therefore gives
  // 0, the same as a date of the wrong length.
  return month + 12 * year - 23964;
}

std::string dateNotAfterToday(std::string_view date, std::string_view today) {
  // yyyymmdd orders the dates; only a date of the form mm-dd-yyyy is one.
  const auto sortable = [](std::string_view d) -> std::optional<std::string> {
    if (d.size() != 10 || d[2] != '-' || d[5] != '-') return std::nullopt;
    std::string key = std::string(d.substr(6, 4)) + std::string(d.substr(0, 2)) + std::string(d.substr(3, 2));
    if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return key;
  };
  const std::optional<std::string> written = sortable(date), now = sortable(today);
  // A date that cannot be read, on either side, leaves the written one unchanged. The keys matter
  // at a year's end: 12-31-2001 is 20011231 and sorts before 20020101, though as plain text it
  // would sort after 01-01-2002.
  return written && now && *written > *now ? std::string(today) : std::string(date);
}

// "03-07-1998" becomes "07 Mar 98". A month outside 1 to 12 leaves the name empty but keeps both
// blanks around it.
std::string dateLabel(std::string_view date) {
  if (date.empty()) return " ";
  const int month = static_cast<int>(parseLeadingNumber(mid(date, 0, 2)));
  const std::string_view monthName =
      month >= 1 && month <= 12 ? kMonthNames[static_cast<std::size_t>(month - 1)] : std::string_view{};
  const std::string_view year = date.size() >= 2 ? date.substr(date.size() - 2) : date;
  return std::string(mid(date, 3, 2)) + " " + std::string(monthName) + " " + std::string(year);
}

std::string printedNumber(long long n) { return signedText(n) + " "; }

std::string printZones(std::initializer_list<long long> values) {
  constexpr std::size_t kZone = 14;
  std::string line;
  for (const long long value : values) {
    // Rounds the length up to the next multiple of 14: 3 becomes 14 and 15 becomes 28, while a
    // line of exactly 14 gets no padding.
    if (!line.empty()) line.resize((line.size() + kZone - 1) / kZone * kZone, ' ');
    line += printedNumber(value);
  }
  return line;
}

std::int32_t saturatingAdd(std::int32_t value, std::int64_t amount) {
  // Adding in 64 bits lets the sum pass the 32-bit limits without overflow before it is clamped:
  // 2147483647 plus 1 stays 2147483647.
  const std::int64_t sum = static_cast<std::int64_t>(value) + amount;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

void takeConfiguration(RunContext& ctx, const ConfigRecord& config) {
  ctx.config = config;
  // The cut at the first zero byte comes before the trim, so blanks in front of that byte go too.
  // Without a zero byte the whole field is kept.
  ctx.bbsAddress = trimRight(ctx.config.bbsAddress.substr(0, ctx.config.bbsAddress.find('\0')));
  ctx.gamePath = normalizeConfiguredPath(ctx.config.gamePath);
  ctx.inboundPath = normalizeConfiguredPath(ctx.config.inboundPath);
  // RunDirectories copies these paths when it is constructed, so one built before this call would
  // keep the old ones.
  ctx.outboundMailPath = normalizeConfiguredPath(ctx.config.outboundMailPath);
}

void appendFile(FileSystem& fs, std::string_view sourceDosPath, std::string_view targetDosPath) {
  File source = fs.open(sourceDosPath, OpenMode::Binary, Share::DenyNone);
  File target = fs.open(targetDosPath, OpenMode::Binary, Share::DenyNone);
  // Large pieces: the forwarded data of a whole league can be megabytes.
  std::array<std::uint8_t, 64 * 1024> buffer{};
  std::uint64_t offset = 0;
  // The size is read once and then counted along with the writes. With full reads, 70000 bytes
  // added to a 100-byte target go as 65536 at 100 and 4464 at 65636. Nothing here undoes the
  // pieces written before a failure.
  std::uint64_t end = target.size();
  for (;;) {
    const std::size_t n = source.readAt(offset, buffer);
    if (n == 0) break;
    target.writeAt(end, {buffer.data(), n});
    offset += n;
    end += n;
  }
}

bool renameIfThere(FileSystem& fs, std::string_view fromDosPath, std::string_view toDosPath) {
  try {
    fs.rename(fromDosPath, toDosPath);
    return true;
  } catch (const DosError& e) {
    // Only a missing file or path counts as "not there"; any other failure, such as a refused
    // access, goes on to the caller. Trying the rename leaves no gap between a test for the file
    // and its use.
    if (e.code() != kFileNotFound && e.code() != kPathNotFound) throw;
    return false;
  }
}

}  // namespace km2
