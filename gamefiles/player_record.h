// players.kmr: one 932-byte record per player character in 1000-byte slots.
// Fields that the tools do not interpret are carried in raw unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "platform/file_system.h"

namespace km2 {

struct PlayerRecord {
  static constexpr std::size_t kSize = 932;
  static constexpr std::size_t kSlotSize = 1000;
  static constexpr std::size_t kNameWidth = 17;
  static constexpr std::size_t kMemberStride = 49;
  static constexpr int kMembers = 4;

  struct Offset {
    static constexpr std::size_t ownerName = 0, gold = 30, bankGold = 34, guards = 38, commanders = 42, bowmen = 46,
                                 catapults = 50, mapX = 58, mapY = 60, frigateX = 62, frigateY = 64, altX = 66,
                                 altY = 68, minutesLeft = 72, turnsLeft = 74, locationStatus = 86, turnsTotal = 104,
                                 bounty = 124, joustGold = 136, duelGold = 156, check1 = 192, check2 = 194,
                                 check3 = 196, characterName = 200, groupTwoValue = 217, classId = 219,
                                 spellFlags = 223,  // member entry k at + 49k
        experience = 235,                           // member entry k at + 49k
        keys = 636;
  };

  struct Member {
    std::int16_t spellFlags = 0;
    std::int32_t experience = 0;
  };

  std::string ownerName;  // 30
  std::int32_t gold = 0;
  std::int32_t bankGold = 0;
  std::int32_t guards = 0;
  std::int32_t commanders = 0;
  std::int32_t bowmen = 0;
  std::int32_t catapults = 0;
  std::int16_t mapX = 0;
  std::int16_t mapY = 0;
  std::int16_t frigateX = 0;
  std::int16_t frigateY = 0;
  std::int16_t altX = 0;
  std::int16_t altY = 0;
  std::int16_t minutesLeft = 0;
  std::int16_t turnsLeft = 0;
  std::int16_t locationStatus = 0;
  std::int32_t turnsTotal = 0;
  std::int32_t bounty = 0;
  std::int32_t joustGold = 0;
  std::int32_t duelGold = 0;
  std::int16_t check1 = 0;
  std::int16_t check2 = 0;
  std::int16_t check3 = 0;
  std::string characterName;  // 17; "#" first marks a deleted record
  std::int16_t groupTwoValue = 0;
  std::int16_t classId = 0;
  std::array<Member, kMembers> members{};
  std::int16_t keys = 0;

  // The record as read; encoding writes the fields over it.
  std::array<std::uint8_t, kSize> raw{};

  bool isDeleted() const { return !characterName.empty() && characterName[0] == '#'; }

  // A record of zero bytes, as a fresh slot reads. A default-made record
  // differs: its empty names encode as blanks.
  static PlayerRecord blank();
};

PlayerRecord decodePlayer(ConstBytes bytes);  // bytes.size() >= kSize
std::array<std::uint8_t, PlayerRecord::kSize> encodePlayer(const PlayerRecord& record);
// A whole players.kmr: record n in slot n, every slot padded with zero bytes.
std::string encodePlayersFile(const std::vector<PlayerRecord>& records);

// Player n of an open players.kmr; a slot past the end reads as zero bytes.
PlayerRecord readPlayer(File& file, int player);
void writePlayer(File& file, int player, const PlayerRecord& record);

// The editor's deletion: the slot keeps its number, only the map position and
// the name change.
void markDeleted(PlayerRecord& record);

// The editor's player count: records that start inside the file, the last one
// possibly ending right after its record bytes.
std::uint64_t playerCountForFileSize(std::uint64_t fileSize);

}  // namespace km2
