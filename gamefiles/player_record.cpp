/*
 * Converts player records between their 932 stored bytes and a struct, and reads or writes them by
 * player number in an open file. Decoding keeps a copy of all the bytes, and encoding lays the
 * known fields over that copy, so a read, change and write leaves the other bytes alone. The two
 * field lists must stay in step: a field that is only decoded would lose its changes when written.
 */
#include "gamefiles/player_record.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/slot_file.h"

namespace km2 {

namespace {

using PlayerSlots = SlotFile<PlayerRecord::kSize, PlayerRecord::kSlotSize>;
using Off = PlayerRecord::Offset;

// Members are interleaved: each one's fields lie together and the next member's follow 49 bytes
// on. Member 3's experience is at 235 + 3 * 49 = 382.
std::size_t memberOffset(std::size_t entry0Offset, int k) {
  return entry0Offset + PlayerRecord::kMemberStride * static_cast<std::size_t>(k);
}

// Slot 0 or below would land before the file's start.
std::uint64_t slotOf(int player) {
  // The test must precede the cast, which would turn -1 into a huge unsigned slot number.
  if (player < 1) throw DosError(kIllegalFunctionCall, "player number " + std::to_string(player));
  return static_cast<std::uint64_t>(player);
}

}  // namespace

// Decoding zero bytes, instead of default-making a record, gives the names the text that zero
// bytes stand for.
PlayerRecord PlayerRecord::blank() { return decodePlayer(std::array<std::uint8_t, kSize>{}); }

PlayerRecord decodePlayer(ConstBytes bytes) {
  // Must come before the copy, which takes 932 bytes unconditionally. Longer input is accepted and
  // its tail ignored, so a whole slot can be passed.
  if (bytes.size() < PlayerRecord::kSize) {
    throw DosError(kInternalError, "player record of " + std::to_string(bytes.size()) + " bytes");
  }
  PlayerRecord r;
  std::copy_n(bytes.begin(), PlayerRecord::kSize, r.raw.begin());
  // The view looks at the record's own copy, so it is valid only as long as r is.
  const ConstBytes b(r.raw);
  r.ownerName = decodeText(b, Off::ownerName, 30);
  r.gold = decodeFixed32(b, Off::gold);
  r.bankGold = decodeFixed32(b, Off::bankGold);
  r.guards = decodeFixed32(b, Off::guards);
  r.commanders = decodeFixed32(b, Off::commanders);
  r.bowmen = decodeFixed32(b, Off::bowmen);
  r.catapults = decodeFixed32(b, Off::catapults);
  r.mapX = decodeFixed16(b, Off::mapX);
  r.mapY = decodeFixed16(b, Off::mapY);
  r.frigateX = decodeFixed16(b, Off::frigateX);
  r.frigateY = decodeFixed16(b, Off::frigateY);
  r.altX = decodeFixed16(b, Off::altX);
  r.altY = decodeFixed16(b, Off::altY);
  r.minutesLeft = decodeFixed16(b, Off::minutesLeft);
  r.turnsLeft = decodeFixed16(b, Off::turnsLeft);
  r.locationStatus = decodeFixed16(b, Off::locationStatus);
  r.turnsTotal = decodeFixed32(b, Off::turnsTotal);
  r.bounty = decodeFixed32(b, Off::bounty);
  r.joustGold = decodeFixed32(b, Off::joustGold);
  r.duelGold = decodeFixed32(b, Off::duelGold);
  r.check1 = decodeFixed16(b, Off::check1);
  r.check2 = decodeFixed16(b, Off::check2);
  r.check3 = decodeFixed16(b, Off::check3);
  r.characterName = decodeText(b, Off::characterName, PlayerRecord::kNameWidth);
  r.groupTwoValue = decodeFixed16(b, Off::groupTwoValue);
  r.classId = decodeFixed16(b, Off::classId);
  for (int k = 0; k < PlayerRecord::kMembers; ++k) {
    auto& m = r.members[static_cast<std::size_t>(k)];
    m.spellFlags = decodeFixed16(b, memberOffset(Off::spellFlags, k));
    m.experience = decodeFixed32(b, memberOffset(Off::experience, k));
  }
  r.keys = decodeFixed16(b, Off::keys);
  return r;
}

std::array<std::uint8_t, PlayerRecord::kSize> encodePlayer(const PlayerRecord& r) {
  // Starting from raw carries over the bytes no field covers; in a default-made record these are
  // zeros.
  auto out = r.raw;
  const Bytes b(out);
  encodeText(b, Off::ownerName, 30, r.ownerName);
  encodeFixed32(b, Off::gold, r.gold);
  encodeFixed32(b, Off::bankGold, r.bankGold);
  encodeFixed32(b, Off::guards, r.guards);
  encodeFixed32(b, Off::commanders, r.commanders);
  encodeFixed32(b, Off::bowmen, r.bowmen);
  encodeFixed32(b, Off::catapults, r.catapults);
  encodeFixed16(b, Off::mapX, r.mapX);
  encodeFixed16(b, Off::mapY, r.mapY);
  encodeFixed16(b, Off::frigateX, r.frigateX);
  encodeFixed16(b, Off::frigateY, r.frigateY);
  encodeFixed16(b, Off::altX, r.altX);
  encodeFixed16(b, Off::altY, r.altY);
  encodeFixed16(b, Off::minutesLeft, r.minutesLeft);
  encodeFixed16(b, Off::turnsLeft, r.turnsLeft);
  encodeFixed16(b, Off::locationStatus, r.locationStatus);
  encodeFixed32(b, Off::turnsTotal, r.turnsTotal);
  encodeFixed32(b, Off::bounty, r.bounty);
  encodeFixed32(b, Off::joustGold, r.joustGold);
  encodeFixed32(b, Off::duelGold, r.duelGold);
  encodeFixed16(b, Off::check1, r.check1);
  encodeFixed16(b, Off::check2, r.check2);
  encodeFixed16(b, Off::check3, r.check3);
  encodeText(b, Off::characterName, PlayerRecord::kNameWidth, r.characterName);
  encodeFixed16(b, Off::groupTwoValue, r.groupTwoValue);
  encodeFixed16(b, Off::classId, r.classId);
  for (int k = 0; k < PlayerRecord::kMembers; ++k) {
    const auto& m = r.members[static_cast<std::size_t>(k)];
    encodeFixed16(b, memberOffset(Off::spellFlags, k), m.spellFlags);
    encodeFixed32(b, memberOffset(Off::experience, k), m.experience);
  }
  encodeFixed16(b, Off::keys, r.keys);
  return out;
}

std::string encodePlayersFile(const std::vector<PlayerRecord>& records) {
  std::string file;
  for (const PlayerRecord& record : records) {
    file += asString(encodePlayer(record));
    // Adds 68 zero bytes after each record, the last included, so n records give exactly n * 1000
    // bytes.
    file.append(PlayerRecord::kSlotSize - PlayerRecord::kSize, '\0');
  }
  return file;
}

PlayerRecord readPlayer(File& file, int player) {
  const auto bytes = PlayerSlots(file).read(slotOf(player));
  return decodePlayer(bytes);
}

void writePlayer(File& file, int player, const PlayerRecord& record) {
  // Check values are written as they stand in the record. After changing a guarded field, call
  // storeCheckValue for its group first.
  PlayerSlots(file).write(slotOf(player), encodePlayer(record));
}

void markDeleted(PlayerRecord& record) {
  record.mapX = 0;
  record.mapY = 0;
  // The mark and 16 blanks fill the whole name field. Neither the name nor the map position
  // belongs to a check group, so the check values still hold. Only the record in memory changes;
  // the caller has to write it.
  record.characterName = "#" + std::string(PlayerRecord::kNameWidth - 1, ' ');
}

std::uint64_t playerCountForFileSize(std::uint64_t fileSize) {
  // The division truncates toward zero, so a file shorter than one record
  // still counts one player (whose read then finds the end of the file).
  if (fileSize < PlayerRecord::kSize) return 1;
  // Sizes are unsigned, so the case above must catch small files before this subtraction wraps. A
  // size of 1931 gives 999 / 1000 + 1 = 1, while 1932, where the second record is complete, gives
  // 2; a padded file of 2000 bytes also gives 2.
  return (fileSize - PlayerRecord::kSize) / PlayerRecord::kSlotSize + 1;
}

}  // namespace km2
