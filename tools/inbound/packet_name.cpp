/*
 * Recognises inbound packet files by the text of their listing lines, without opening them.
 * listedPacket cuts out the name, reads both systems through packetNameNumber and returns nothing
 * unless prefix, league tag and sender fit. hasMailerSuffix separately compares two names.
 */
#include "tools/inbound/packet_name.h"

#include <algorithm>

#include "platform/text_util.h"

namespace km2 {

namespace {

// substr throws when pos lies past the end; a short line gives an empty view instead.
std::string_view mid(std::string_view text, std::size_t pos, std::size_t length) {
  return pos < text.size() ? text.substr(pos, length) : std::string_view{};
}

}  // namespace

std::string cutListedName(std::string_view line) {
  if (mid(line, 0, 9).find('.') != std::string_view::npos) return trimRight(mid(line, 0, 12));
  return trimRight(mid(line, 0, 8)) + "." + std::string(mid(line, 9, 3));
}

bool hasMailerSuffix(std::string_view fileName, std::string_view packetName) {
  if (!fileName.starts_with(packetName)) return false;
  const std::string_view suffix = fileName.substr(packetName.size());
  return suffix.size() >= 2 && suffix[0] == '.' &&
         std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int packetNameNumber(std::string_view text) {
  // Signs and blanks are no part of a name the tools make, and would let
  // " 3" or "+3" pass for system 3.
  constexpr int kBeyondEverySystem = 1000000;
  int number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    // Capped at each digit, so a long run cannot overflow: the largest value computed is 1000000 *
    // 10 + 9.
    number = std::min(number * 10 + (c - '0'), kBeyondEverySystem);
  }
  return number;
}

std::optional<ListedPacket> listedPacket(std::string_view line, std::string_view leagueTag) {
  if (!line.starts_with("K2")) return std::nullopt;
  ListedPacket packet;
  packet.name = cutListedName(line);
  packet.fileName = std::string(line);
  packet.sender = packetNameNumber(mid(line, 4, 2));
  packet.destinationText = std::string(mid(line, 6, 2));
  packet.destination = packetNameNumber(packet.destinationText);
  // A sender field such as "XX" reads as 0 and is refused here; a destination of 0 is kept.
  if (mid(packet.name, 2, 2) != leagueTag || packet.sender == 0) return std::nullopt;
  return packet;
}

}  // namespace km2
