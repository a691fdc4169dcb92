/*
 * Splits a header line by counting from both ends: the date is the first ten characters, and
 * status, origin and destination are the last five. What lies between is the version, which may
 * therefore have any length. "10-10-2026V2.1610502" has 20 characters, so the version takes 20 -
 * 15 = 5, "V2.16", followed by status 1, origin 5 and destination 2.
 */
#include "tools/inbound/block_header.h"

#include <cmath>

#include "platform/text_input.h"

namespace km2 {

namespace {

constexpr std::size_t kShortestHeader = 15;
constexpr std::size_t kDateWidth = 10;
constexpr std::uint8_t kCr = 13;

// Two characters as a number; nothing longer can overflow.
int twoDigitNumber(std::string_view text) { return static_cast<int>(std::nearbyint(parseLeadingNumber(text))); }

}  // namespace

BlockHeader decodeBlockHeader(std::string text) {
  BlockHeader h;
  h.text = std::move(text);
  const std::string fields = h.text.size() < kShortestHeader ? std::string(kShortestHeader, 'X') : h.text;
  const std::size_t length = fields.size();
  h.date = fields.substr(0, kDateWidth);
  h.version = fields.substr(kDateWidth, length - kShortestHeader);
  const char status = fields[length - 5];
  h.status = status >= '0' && status <= '9' ? status - '0' : 0;
  h.origin = twoDigitNumber(std::string_view(fields).substr(length - 4, 2));
  h.destination = twoDigitNumber(std::string_view(fields).substr(length - 2, 2));
  return h;
}

std::optional<BlockHeader> readBlockHeader(PacketReader& in) {
  PacketReader::Field line = in.readField(kCr, kCr);
  if (!line.ender) return std::nullopt;
  in.readByte();  // LF
  return decodeBlockHeader(std::move(line.text));
}

}  // namespace km2
