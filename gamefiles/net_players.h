// net.plr: the player lists the other systems of the league sent, one block
// of 6400 bytes per system: the date of the list, then 64-byte entries up to
// one whose first byte is 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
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
    static constexpr std::size_t name = 0, experience = 18, classCode = 22, joustGold = 23, bounty = 40,
                                 turnsTotal = 44, duelGold = 48;
  };

  static std::uint64_t blockOffset(int system) { return static_cast<std::uint64_t>(system - 1) * kBlockSize; }
};

struct NetPlayerEntry {
  std::string name;  // 17 bytes as stored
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
