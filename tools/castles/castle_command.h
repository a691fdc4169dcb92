// One entry of a castle-commands section: a player's act on a structure of
// this system, or one of the commands the systems send each other about
// structures (outpost building, attacks and their acknowledgement).
#pragma once

#include <cstdint>
#include <string>

#include "platform/coding.h"

namespace km2 {

struct CastleCommand {
  static constexpr std::size_t kFlagWidth = 10;
  static constexpr std::size_t kPayloadWidth = 12;
  static constexpr char kExtended = 'X';
  static constexpr char kFlagLetter = 'F';

  std::string player;  // the acting player's character name, as received
  char letter = 0;     // for an extended entry, the letter after the "X"
  bool extended = false;
  std::string flag;  // the 10 flag bytes after an "F"
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::string payload = std::string(kPayloadWidth, '\0');  // P1, P2, P3, or a text
  std::int32_t e1 = 0;
  std::int32_t e2 = 0;

  std::int32_t p1() const { return decodeFixed32(asBytes(payload), 0); }
  std::int32_t p2() const { return decodeFixed32(asBytes(payload), 4); }
  std::int32_t p3() const { return decodeFixed32(asBytes(payload), 8); }
  std::uint8_t firstPayloadByte() const { return static_cast<std::uint8_t>(payload[0]); }
};

}  // namespace km2
