// The bytes of a packet as they travel, shared by the writer (OUTBOUND) and
// the reader (INBOUND), so that both always agree on the layout.
//
// A packet file is one or more blocks followed by the two-byte signature. A
// block is a header line, CR, LF and one byte 255 that carries nothing; then
// its sections, each a code byte and a body; the list request; and the block
// end code with its tail. Numbers in a body are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km2 {

enum class SectionCode : std::uint8_t {
  PlayerList = 202,
  Nodelist = 203,
  Assassins = 204,
  ListRequest = 205,
  Notices = 206,
  Gold = 207,
  ConfigData = 208,
  Spells = 209,
  CastleList = 210,
  CastleCommands = 211,
  TimeData = 212,
  ReturnedTimeData = 213,
  Bounty = 214,
  Army = 215,
  BlockEnd = 255,  // no section: kBlockEndTail bytes follow and the block is over
};

inline constexpr std::uint8_t kFieldSeparator = 200;  // ends a text of a record
inline constexpr std::uint8_t kNoticeEnd = 201;       // ends the text of a notice
inline constexpr std::uint8_t kListEnd = 255;         // ends the records or the text of a section

// What follows the two texts of a list record.
inline constexpr std::size_t kAssassinFixedPart = 2;
inline constexpr std::size_t kGoldFixedPart = 4;
inline constexpr std::size_t kSpellFixedPart = 1;
inline constexpr std::size_t kBountyFixedPart = 4;
inline constexpr std::size_t kArmyFixedPart = 16;

inline constexpr std::size_t kPlayerDataSize = 43;  // after the name of a player-list entry
inline constexpr std::size_t kCastleBodySize = 70;  // after the owner of a castle-list entry
inline constexpr std::size_t kTimeDataSize = 18;    // date and time, no list end
inline constexpr std::size_t kConfigDataSize = 11;  // the game options with their list end
inline constexpr std::size_t kBlockEndTail = 5;     // 255, 255, 255, CR, LF after the end code

// The writer builds packets as text.
inline constexpr char asChar(std::uint8_t byte) { return static_cast<char>(byte); }
inline constexpr char sectionByte(SectionCode code) { return static_cast<char>(code); }

}  // namespace km2
