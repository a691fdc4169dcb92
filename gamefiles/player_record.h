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
    static constexpr std::size_t ownerName = 0;
    static constexpr std::size_t gold = 30;
    static constexpr std::size_t bankGold = 34;
    static constexpr std::size_t guards = 38;
    static constexpr std::size_t commanders = 42;
    static constexpr std::size_t bowmen = 46;
    static constexpr std::size_t catapults = 50;
    static constexpr std::size_t mapX = 58;
    static constexpr std::size_t mapY = 60;
    static constexpr std::size_t frigateX = 62;
    static constexpr std::size_t frigateY = 64;
    static constexpr std::size_t altX = 66;
    static constexpr std::size_t altY = 68;
    static constexpr std::size_t minutesLeft = 72;
    static constexpr std::size_t turnsLeft = 74;
    static constexpr std::size_t locationStatus = 86;
    static constexpr std::size_t turnsTotal = 104;
    static constexpr std::size_t bounty = 124;
    static constexpr std::size_t joustGold = 136;
    static constexpr std::size_t duelGold = 156;
    static constexpr std::size_t check1 = 192;
    static constexpr std::size_t check2 = 194;
    static constexpr std::size_t check3 = 196;
    static constexpr std::size_t characterName = 200;
    static constexpr std::size_t groupTwoValue = 217;
    static constexpr std::size_t classId = 219;
    static constexpr std::size_t spellFlags = 223;
    static constexpr std::size_t experience = 235;
    static constexpr std::size_t keys = 636;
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

// Each field ends at or before the next one begins.
static_assert(PlayerRecord::Offset::ownerName + 30 <= PlayerRecord::Offset::gold);
static_assert(PlayerRecord::Offset::gold + sizeof(PlayerRecord::gold) <= PlayerRecord::Offset::bankGold);
static_assert(PlayerRecord::Offset::bankGold + sizeof(PlayerRecord::bankGold) <= PlayerRecord::Offset::guards);
static_assert(PlayerRecord::Offset::guards + sizeof(PlayerRecord::guards) <= PlayerRecord::Offset::commanders);
static_assert(PlayerRecord::Offset::commanders + sizeof(PlayerRecord::commanders) <= PlayerRecord::Offset::bowmen);
static_assert(PlayerRecord::Offset::bowmen + sizeof(PlayerRecord::bowmen) <= PlayerRecord::Offset::catapults);
static_assert(PlayerRecord::Offset::catapults + sizeof(PlayerRecord::catapults) <= PlayerRecord::Offset::mapX);
static_assert(PlayerRecord::Offset::mapX + sizeof(PlayerRecord::mapX) <= PlayerRecord::Offset::mapY);
static_assert(PlayerRecord::Offset::mapY + sizeof(PlayerRecord::mapY) <= PlayerRecord::Offset::frigateX);
static_assert(PlayerRecord::Offset::frigateX + sizeof(PlayerRecord::frigateX) <= PlayerRecord::Offset::frigateY);
static_assert(PlayerRecord::Offset::frigateY + sizeof(PlayerRecord::frigateY) <= PlayerRecord::Offset::altX);
static_assert(PlayerRecord::Offset::altX + sizeof(PlayerRecord::altX) <= PlayerRecord::Offset::altY);
static_assert(PlayerRecord::Offset::altY + sizeof(PlayerRecord::altY) <= PlayerRecord::Offset::minutesLeft);
static_assert(PlayerRecord::Offset::minutesLeft + sizeof(PlayerRecord::minutesLeft) <= PlayerRecord::Offset::turnsLeft);
static_assert(PlayerRecord::Offset::turnsLeft + sizeof(PlayerRecord::turnsLeft) <=
              PlayerRecord::Offset::locationStatus);
static_assert(PlayerRecord::Offset::locationStatus + sizeof(PlayerRecord::locationStatus) <=
              PlayerRecord::Offset::turnsTotal);
static_assert(PlayerRecord::Offset::turnsTotal + sizeof(PlayerRecord::turnsTotal) <= PlayerRecord::Offset::bounty);
static_assert(PlayerRecord::Offset::bounty + sizeof(PlayerRecord::bounty) <= PlayerRecord::Offset::joustGold);
static_assert(PlayerRecord::Offset::joustGold + sizeof(PlayerRecord::joustGold) <= PlayerRecord::Offset::duelGold);
static_assert(PlayerRecord::Offset::duelGold + sizeof(PlayerRecord::duelGold) <= PlayerRecord::Offset::check1);
static_assert(PlayerRecord::Offset::check1 + sizeof(PlayerRecord::check1) <= PlayerRecord::Offset::check2);
static_assert(PlayerRecord::Offset::check2 + sizeof(PlayerRecord::check2) <= PlayerRecord::Offset::check3);
static_assert(PlayerRecord::Offset::check3 + sizeof(PlayerRecord::check3) <= PlayerRecord::Offset::characterName);
static_assert(PlayerRecord::Offset::characterName + PlayerRecord::kNameWidth <= PlayerRecord::Offset::groupTwoValue);
static_assert(PlayerRecord::Offset::groupTwoValue + sizeof(PlayerRecord::groupTwoValue) <=
              PlayerRecord::Offset::classId);
static_assert(PlayerRecord::Offset::classId + sizeof(PlayerRecord::classId) <= PlayerRecord::Offset::spellFlags);
static_assert(PlayerRecord::Offset::spellFlags + 2 <= PlayerRecord::Offset::experience);
static_assert(PlayerRecord::Offset::experience + 4 + (PlayerRecord::kMembers - 1) * PlayerRecord::kMemberStride <=
              PlayerRecord::Offset::keys);
static_assert(PlayerRecord::Offset::keys + sizeof(PlayerRecord::keys) <= PlayerRecord::kSize);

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
