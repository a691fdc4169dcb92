// Sections 212 and 213: time data reflected back to its sender, and the
// round trip of our own time data, smoothed per system in ibbs\dates.net.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "platform/text_util.h"
#include "tools/core/program_end.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"

namespace km2 {

namespace {

constexpr std::uint8_t kCellSet = '*';

// date.net is read line by line: a received line end would shift every
// record after it onto the wrong system.
bool fitsOnOneLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos;
}

// A part of an mm-dd-yyyy date; a part that is not all digits reads as 0.
float datePart(std::string_view date, std::size_t pos, std::size_t length) {
  if (date.size() < pos + length) return 0.0f;
  const std::string_view part = date.substr(pos, length);
  if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0.0f;
  return static_cast<float>(std::stoi(std::string(part)));
}

float daysBetween(std::string_view sent, std::string_view today) {
  const float days = datePart(today, 3, 2) - datePart(sent, 3, 2);
  const float months = datePart(today, 0, 2) - datePart(sent, 0, 2);
  const float years = datePart(today, 6, 4) - datePart(sent, 6, 4);
  return days + months * 30.5f + years * 365.0f;
}

// A single-precision number as the game prints it, without the sign blank:
// "3", "30.5", ".5".
std::string printedSingle(float value) {
  std::array<char, 32> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.7g", static_cast<double>(value));
  std::string text(buffer.data());
  if (text.starts_with("0.")) text.erase(0, 1);
  if (text.starts_with("-0.")) text.erase(1, 1);
  return text;
}

}  // namespace

void readTimeDataSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  ctx.console.setColour(5);
  logLine(ctx, "> *** Reflecting Time Data ***");
  const std::optional<std::string> sent = readTimeData(in);
  if (!sent || !fitsOnOneLine(*sent)) return;
  steps.step([&] {
    File file = ctx.fs.open(ctx.gameFile("date.net"), OpenMode::Append, Share::Exclusive);
    file.append(signedText(block.origin) + " \r\n" + *sent + "\r\n");
  });
}

void readReturnedTimeDataSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  const std::optional<std::string> sent = readTimeData(in);
  if (!sent) return;
  const float days = daysBetween(std::string_view(*sent).substr(0, 10), ctx.clock.date());
  steps.step([&] {
    File file = ctx.fs.open(ctx.gameFile("ibbs\\dates.net"), OpenMode::Binary, Share::DenyNone);
    const auto offset = static_cast<std::uint64_t>(2 * block.origin - 1);
    std::array<std::uint8_t, 2> cell{};
    file.readAt(offset, cell);
    float value = cell[1] == kCellSet ? static_cast<float>(cell[0] / 5 * 4) + days : days * 5.0f;
    value = std::clamp(value, 5.0f, 255.0f);
    cell = {static_cast<std::uint8_t>(std::nearbyint(value)), kCellSet};
    file.writeAt(offset, cell);
  });
  ctx.console.setColour(6);
  logLine(ctx, "> *** Returned Time Data *** (" + printedSingle(days) + " days)");
}

}  // namespace km2
