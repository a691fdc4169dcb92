// net.plr: the player lists the other systems of the league sent, one block
// of 6400 bytes per system: the date of the list, then 64-byte entries up to
// one whose first byte is 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coding.h"

namespace km2 {

struct NetPlayerFile {
  static constexpr std::size_t kBlockSize = 6400;
  static constexpr std::size_t kBlocks = 100;
  static constexpr std::size_t kDateWidth = 10;
  static constexpr std::size_t kEntrySize = 64;
  static constexpr std::size_t kNameWidth = 17;
  // Entries behind the date, the end entry included.
  static constexpr std::size_t kEntriesPerBlock = 99;

  // Within an entry; the rest of the 43 data bytes belong to the sending game.
  struct Offset {
    static constexpr std::size_t name = 0;
    static constexpr std::size_t experience = 18;
    static constexpr std::size_t classCode = 22;
    static constexpr std::size_t joustGold = 23;
    static constexpr std::size_t bounty = 40;
    static constexpr std::size_t turnsTotal = 44;
    static constexpr std::size_t duelGold = 48;
  };

  static std::uint64_t blockOffset(int system) { return static_cast<std::uint64_t>(system - 1) * kBlockSize; }
};

// Each field ends at or before the next one begins.
static_assert(NetPlayerFile::Offset::name + NetPlayerFile::kNameWidth <= NetPlayerFile::Offset::experience);
static_assert(NetPlayerFile::Offset::experience + 4 <= NetPlayerFile::Offset::classCode);
static_assert(NetPlayerFile::Offset::classCode + 1 <= NetPlayerFile::Offset::joustGold);
static_assert(NetPlayerFile::Offset::joustGold + 4 <= NetPlayerFile::Offset::bounty);
static_assert(NetPlayerFile::Offset::bounty + 4 <= NetPlayerFile::Offset::turnsTotal);
static_assert(NetPlayerFile::Offset::turnsTotal + 4 <= NetPlayerFile::Offset::duelGold);
static_assert(NetPlayerFile::Offset::duelGold + 4 <= NetPlayerFile::kEntrySize);

// A name as stored, held in place: a league's lists hold ten thousand names.
using NetPlayerName = std::array<char, NetPlayerFile::kNameWidth>;
inline std::string_view nameText(const NetPlayerName& name) { return {name.data(), name.size()}; }

struct NetPlayerEntry {
  NetPlayerName name{};
  std::int32_t experience = 0;
  std::uint8_t classCode = 0;
  std::int32_t joustGold = 0;
  std::int32_t bounty = 0;
  std::int32_t turnsTotal = 0;
  std::int32_t duelGold = 0;
};

using NetPlayerBlock = std::array<std::uint8_t, NetPlayerFile::kBlockSize>;

// The block of a system out of the whole file's bytes; bytes past the end of
// the file read as zero.
NetPlayerBlock netPlayerBlock(ConstBytes file, int system);
std::string netPlayerDate(const NetPlayerBlock& block);
NetPlayerEntry decodeNetPlayerEntry(ConstBytes entry);  // entry.size() >= 64
// Entries 1, 2, ... up to the first whose first byte is 0, at most 99.
std::vector<NetPlayerEntry> netPlayerEntries(const NetPlayerBlock& block);

}  // namespace km2
