/*
 * Converts castle records between three forms: fixed slots in a castle file, CastleRecord in
 * memory, and the shorter entries that systems exchange in castle lists. Slot access goes through
 * slotOf, which refuses slots below 1, and then through decodeCastle or encodeCastle; these two
 * carry the undecoded bytes along in raw. A castle-list entry is built from a record by
 * encodeCastleListEntry, and its body becomes a record again in decodeCastleListBody, with some
 * fields narrowed to one byte or left out. One pair of ownership rules, held and free, serves both
 * whole records and the quick lookup by map position.
 */
#include "gamefiles/castle_record.h"

#include <algorithm>
#include <vector>

#include "platform/errors.h"
#include "platform/text_util.h"

namespace km2 {

namespace {

using Off = CastleRecord::Offset;

// Slot 0 or below would land before the file's start.
std::uint64_t slotOf(int slot) {
  if (slot < 1) throw DosError(kIllegalFunctionCall, "castle slot " + std::to_string(slot));
  return static_cast<std::uint64_t>(slot);
}

// Zero and negative numbers name no system. The upper bound of 99 matches the modulo 100 that an
// owner system goes through in a castle list.
bool isSystemNumber(int n) { return n >= 1 && n <= 99; }

// Positions in the castle-list body, from 0.
namespace Body {
// The body has its own field order, unrelated to CastleRecord::Offset. Encoder and decoder both
// use these positions, so moving one changes the format exchanged with other systems. Four-byte
// values take four positions (guards 21 to 24), and the blanks run from 65 to the end of the body.
constexpr std::size_t name = 0, kind = 20, guards = 21, commanders = 25, bowmen = 29, emplacements = 33, features = 34,
                      ownerSystem = 35, damage = 36, flag = 37, flagCode = 47, x = 48, y = 50, treasury = 52,
                      constructionValue = 56, treasuryGuard = 57, gameWordG = 58, reserve = 60, slot = 64, blanks = 65;
}  // namespace Body

// Each value is a separate bit, so the four construction fields share the single byte at
// Body::features.
enum Feature : std::uint8_t { kConstruction1 = 1, kConstruction2 = 2, kConstruction3 = 4, kConstruction9 = 8 };

// A one-byte field travels as its value modulo m, a value below 0 as 0:
// wrapped, an owner system of -1 would reach every peer as system 99, and an
// emplacement count of -1 as 255.
std::uint8_t listByte(long long value, int m) { return static_cast<std::uint8_t>(value < 0 ? 0 : value % m); }

// The first three fields count by their parity, construction9 only when it is exactly 1. With
// construction1 = 1, construction2 = 0, construction3 = 3 and construction9 = 1 the sum is 1 + 0 +
// 4 + 8 = 13; a construction2 of 2 would add nothing.
std::uint8_t featureBits(const CastleRecord& r) {
  return static_cast<std::uint8_t>(
      listByte(r.construction1, 2) * kConstruction1 + listByte(r.construction2, 2) * kConstruction2 +
      listByte(r.construction3, 2) * kConstruction3 + (r.construction9 == 1 ? kConstruction9 : 0));
}

// Reads back what featureBits packed: from 13, kConstruction3 gives 1 and kConstruction2 gives 0.
// The result is 1 rather than the mask's own value, so a set kConstruction9 does not come back as
// 8.
std::int16_t bit(std::uint8_t bits, Feature f) { return (bits & f) != 0 ? 1 : 0; }

// Either a player of this system, numbered 1 to playerCount, or a valid owner system is enough.
bool ownerIsHeld(std::int16_t ownerPlayer, std::int16_t ownerSystem, int playerCount) {
  return (ownerPlayer >= 1 && ownerPlayer <= playerCount) || isSystemNumber(ownerSystem);
}

// Not the plain negation of ownerIsHeld: an owner player below 0 or above playerCount makes a slot
// free whatever its owner system. With two players, owner player 3 and owner system 5 is both held
// and free; owner player 0 with system 5 is held only.
bool ownerIsFree(std::int16_t ownerPlayer, std::int16_t ownerSystem, int playerCount) {
  return ownerPlayer < 0 || (ownerPlayer == 0 && !isSystemNumber(ownerSystem)) || ownerPlayer > playerCount;
}

// Over the file's bytes from its start; bytes past their end read as zero.
// Only the position and the owner are decoded: a lookup runs for every
// castle command, over every slot.
CastleSlots lookupInBytes(ConstBytes fileBytes, int x, int y, int playerCount) {
  // A zero in free means that no free slot has been seen yet, which works because slots count from
  // 1. Slots past the end of the bytes decode as owner player 0 and owner system 0, so a short or
  // empty file still offers them as free.
  CastleSlots result;
  for (int i = 1; i <= kStructureSlots; ++i) {
    const auto record = CastleSlotFile::recordIn(fileBytes, static_cast<std::uint64_t>(i));
    const ConstBytes b(record);
    const std::int16_t ownerPlayer = decodeFixed16(b, Off::ownerPlayer);
    const std::int16_t ownerSystem = decodeFixed16(b, Off::ownerSystem);
    if (decodeFixed16(b, Off::x) == x && decodeFixed16(b, Off::y) == y &&
        ownerIsHeld(ownerPlayer, ownerSystem, playerCount)) {
      // The loop goes on after a match, so the last matching slot wins: if 3 and 7 both match,
      // found is 7. The free slot is the opposite, the lowest one.
      result.found = i;
    }
    if (result.free == 0 && ownerIsFree(ownerPlayer, ownerSystem, playerCount)) result.free = i;
  }
  return result;
}

}  // namespace

// Decodes just the four fields that ownership questions need. The owner name is a view into the
// caller's bytes, padding included, so the result must not outlive them.
CastleOwnership decodeCastleOwnership(ConstBytes bytes) {
  if (bytes.size() < CastleRecord::kSize) {
    throw DosError(kInternalError, "castle record of " + std::to_string(bytes.size()) + " bytes");
  }
  return {
      decodeFixed16(bytes, Off::kind), decodeFixed16(bytes, Off::ownerPlayer), decodeFixed16(bytes, Off::ownerSystem),
      std::string_view(reinterpret_cast<const char*>(bytes.data() + Off::ownerCharacter), CastleRecord::kOwnerWidth)};
}

// Either sign ends the list: no positive owner system, or an owner name that starts with a zero
// byte or a blank. The name must have at least one character, which decodeCastleOwnership provides
// by viewing the full field width.
bool endsLeagueList(const CastleOwnership& record) {
  if (record.ownerSystem <= 0) return true;
  const char first = record.ownerCharacter[0];
  return first == '\0' || first == ' ';
}

CastleRecord decodeCastle(ConstBytes bytes) {
  if (bytes.size() < CastleRecord::kSize) {
    throw DosError(kInternalError, "castle record of " + std::to_string(bytes.size()) + " bytes");
  }
  CastleRecord r;
  // Keeps the whole record as read, so that encodeCastle can return bytes that no field covers
  // unchanged.
  std::copy_n(bytes.begin(), CastleRecord::kSize, r.raw.begin());
  const ConstBytes b(r.raw);
  r.name = decodeText(b, Off::name, CastleRecord::kNameWidth);
  r.x = decodeFixed16(b, Off::x);
  r.y = decodeFixed16(b, Off::y);
  r.ownerPlayer = decodeFixed16(b, Off::ownerPlayer);
  r.damage = decodeFixed16(b, Off::damage);
  r.flag = decodeText(b, Off::flag, CastleRecord::kFlagWidth);
  r.flagCode = decodeFixed16(b, Off::flagCode);
  r.construction2 = decodeFixed16(b, Off::construction2);
  r.constructionValue = decodeFixed16(b, Off::constructionValue);
  r.treasury = decodeFixed32(b, Off::treasury);
  r.treasuryGuard = decodeFixed16(b, Off::treasuryGuard);
  r.emplacements = decodeFixed16(b, Off::emplacements);
  r.kind = decodeFixed16(b, Off::kind);
  r.construction3 = decodeFixed16(b, Off::construction3);
  r.ownerSystem = decodeFixed16(b, Off::ownerSystem);
  r.guards = decodeFixed32(b, Off::guards);
  r.commanders = decodeFixed32(b, Off::commanders);
  r.bowmen = decodeFixed32(b, Off::bowmen);
  r.gameWordA = decodeFixed16(b, Off::gameWordA);
  r.construction1 = decodeFixed16(b, Off::construction1);
  r.construction9 = decodeFixed16(b, Off::construction9);
  r.catapults = decodeFixed32(b, Off::catapults);
  r.reserve = decodeFixed32(b, Off::reserve);
  r.ownerCharacter = decodeText(b, Off::ownerCharacter, CastleRecord::kOwnerWidth);
  r.gameWordB = decodeFixed16(b, Off::gameWordB);
  r.gameWordC = decodeFixed16(b, Off::gameWordC);
  r.gameWordD = decodeFixed16(b, Off::gameWordD);
  r.gameWordE = decodeFixed16(b, Off::gameWordE);
  r.gameWordF = decodeFixed16(b, Off::gameWordF);
  r.gameWordG = decodeFixed16(b, Off::gameWordG);
  r.sourceSlot = decodeFixed16(b, Off::sourceSlot);
  return r;
}

// Lays the fields over a copy of raw, so a changed field wins and other bytes keep their values.
// The field list must stay in step with decodeCastle: a field missing here would silently be
// written with its old value from raw.
std::array<std::uint8_t, CastleRecord::kSize> encodeCastle(const CastleRecord& r) {
  auto out = r.raw;
  const Bytes b(out);
  encodeText(b, Off::name, CastleRecord::kNameWidth, r.name);
  encodeFixed16(b, Off::x, r.x);
  encodeFixed16(b, Off::y, r.y);
  encodeFixed16(b, Off::ownerPlayer, r.ownerPlayer);
  encodeFixed16(b, Off::damage, r.damage);
  encodeText(b, Off::flag, CastleRecord::kFlagWidth, r.flag);
  encodeFixed16(b, Off::flagCode, r.flagCode);
  encodeFixed16(b, Off::construction2, r.construction2);
  encodeFixed16(b, Off::constructionValue, r.constructionValue);
  encodeFixed32(b, Off::treasury, r.treasury);
  encodeFixed16(b, Off::treasuryGuard, r.treasuryGuard);
  encodeFixed16(b, Off::emplacements, r.emplacements);
  encodeFixed16(b, Off::kind, r.kind);
  encodeFixed16(b, Off::construction3, r.construction3);
  encodeFixed16(b, Off::ownerSystem, r.ownerSystem);
  encodeFixed32(b, Off::guards, r.guards);
  encodeFixed32(b, Off::commanders, r.commanders);
  encodeFixed32(b, Off::bowmen, r.bowmen);
  encodeFixed16(b, Off::gameWordA, r.gameWordA);
  encodeFixed16(b, Off::construction1, r.construction1);
  encodeFixed16(b, Off::construction9, r.construction9);
  encodeFixed32(b, Off::catapults, r.catapults);
  encodeFixed32(b, Off::reserve, r.reserve);
  encodeText(b, Off::ownerCharacter, CastleRecord::kOwnerWidth, r.ownerCharacter);
  encodeFixed16(b, Off::gameWordB, r.gameWordB);
  encodeFixed16(b, Off::gameWordC, r.gameWordC);
  encodeFixed16(b, Off::gameWordD, r.gameWordD);
  encodeFixed16(b, Off::gameWordE, r.gameWordE);
  encodeFixed16(b, Off::gameWordF, r.gameWordF);
  encodeFixed16(b, Off::gameWordG, r.gameWordG);
  encodeFixed16(b, Off::sourceSlot, r.sourceSlot);
  return out;
}

CastleRecord readCastle(File& file, int slot) { return decodeCastle(CastleSlotFile(file).read(slotOf(slot))); }

// Hands over only the kSize bytes of the record, unlike writeWholeCastleSlot, which also writes
// the rest of the slot.
void writeCastle(File& file, int slot, const CastleRecord& record) {
  CastleSlotFile(file).write(slotOf(slot), encodeCastle(record));
}

void writeWholeCastleSlot(File& file, int slot, const CastleRecord& record) {
  // Starts as zeros at full slot size, so the bytes behind the record are overwritten with zeros
  // instead of keeping what an earlier use left there.
  std::array<std::uint8_t, CastleRecord::kSlotSize> bytes{};
  const auto encoded = encodeCastle(record);
  std::copy(encoded.begin(), encoded.end(), bytes.begin());
  file.writeAt(CastleSlotFile::offsetOf(slotOf(slot)), bytes);
}

// Each system has a block of kLeagueBlockSlots slots, and k counts from 1 within it: system 1 with
// k = 1 is slot 1, and system 2 starts right after the first block. Neither argument is checked; a
// k above the block size falls into the next system's block.
int leagueCastleSlot(int system, int k) { return (system - 1) * kLeagueBlockSlots + k; }

// A kind outside 0 to 2 gives an empty text rather than an error.
std::string_view kindName(int kind) {
  static constexpr std::array<std::string_view, 3> kNames{"Outpost", "Fort", "Castle"};
  return kind >= 0 && kind < static_cast<int>(kNames.size()) ? kNames[static_cast<std::size_t>(kind)] : "";
}

std::string structureText(const CastleRecord& record) {
  return trimRight(std::string(kindName(record.kind)) + " " + record.name);
}

bool isOwned(const CastleRecord& r, int playerCount) { return ownerIsHeld(r.ownerPlayer, r.ownerSystem, playerCount); }

bool isFree(const CastleRecord& r, int playerCount) { return ownerIsFree(r.ownerPlayer, r.ownerSystem, playerCount); }

CastleSlots castleLookup(FileSystem& fs, std::string_view castlesDosPath, int x, int y, int playerCount) {
  std::vector<std::uint8_t> bytes;
  {
    // The inner block ends the File object's life before the search starts. All slots come in one
    // read, and DenyNone lets other programs keep using the file meanwhile.
    File file = fs.open(castlesDosPath, OpenMode::Binary, Share::DenyNone);
    bytes = CastleSlotFile(file).readSlots(1, kStructureSlots);
  }
  return lookupInBytes(bytes, x, y, playerCount);
}

// A positive owner player takes the current name from the table, cut to the field's width and
// trimmed. Otherwise the stored ownerCharacter is returned as it stands, with any padding.
std::string ownerDisplayName(const CastleRecord& record, const PlayerNameTable& names) {
  if (record.ownerPlayer > 0) {
    return trimRight(std::string_view(names.name(record.ownerPlayer)).substr(0, CastleRecord::kOwnerWidth));
  }
  return record.ownerCharacter;
}

// The owner's name goes first at its natural length, closed by kCastleListNameEnd, and the
// fixed-size body follows. Catapults and gameWordA to gameWordF have no place in the body and do
// not travel.
std::string encodeCastleListEntry(const CastleRecord& r, int slot, const PlayerNameTable& names) {
  std::array<std::uint8_t, kCastleListBodySize> body{};
  const Bytes b(body);
  encodeText(b, Body::name, CastleRecord::kNameWidth, r.name);
  b[Body::kind] = listByte(r.kind, 256);
  encodeFixed32(b, Body::guards, r.guards);
  encodeFixed32(b, Body::commanders, r.commanders);
  encodeFixed32(b, Body::bowmen, r.bowmen);
  b[Body::emplacements] = listByte(r.emplacements, 256);
  b[Body::features] = featureBits(r);
  // An owner system of 0 or below goes out as 0, which the receiver replaces with the number of
  // the system the list came from.
  b[Body::ownerSystem] = listByte(r.ownerSystem, 100);
  b[Body::damage] = listByte(r.damage, 100);
  encodeText(b, Body::flag, CastleRecord::kFlagWidth, r.flag);
  b[Body::flagCode] = listByte(r.flagCode, 256);
  encodeFixed16(b, Body::x, r.x);
  encodeFixed16(b, Body::y, r.y);
  encodeFixed32(b, Body::treasury, r.treasury);
  b[Body::constructionValue] = listByte(r.constructionValue, 256);
  b[Body::treasuryGuard] = listByte(r.treasuryGuard, 256);
  encodeFixed16(b, Body::gameWordG, r.gameWordG);
  encodeFixed32(b, Body::reserve, r.reserve);
  // Slots 1 to 199 travel as themselves; 200 would arrive as 0 and 201 as 1.
  b[Body::slot] = listByte(slot, 200);
  encodeText(b, Body::blanks, kCastleListBodySize - Body::blanks, "");
  return ownerDisplayName(r, names) + kCastleListNameEnd +
         std::string(reinterpret_cast<const char*>(body.data()), body.size());
}

// The owner's name is passed separately because it stands before the body in an entry. Fields that
// the body lacks keep the defaults of a new CastleRecord.
CastleRecord decodeCastleListBody(ConstBytes b, std::string_view ownerName, int originSystem) {
  if (b.size() < kCastleListBodySize) {
    throw DosError(kInternalError, "castle-list body of " + std::to_string(b.size()) + " bytes");
  }
  CastleRecord r;
  r.name = decodeText(b, Body::name, CastleRecord::kNameWidth);
  r.kind = b[Body::kind];
  r.guards = decodeFixed32(b, Body::guards);
  r.commanders = decodeFixed32(b, Body::commanders);
  r.bowmen = decodeFixed32(b, Body::bowmen);
  r.emplacements = b[Body::emplacements];
  const std::uint8_t features = b[Body::features];
  r.construction1 = bit(features, kConstruction1);
  r.construction2 = bit(features, kConstruction2);
  r.construction3 = bit(features, kConstruction3);
  r.construction9 = bit(features, kConstruction9);
  // In a list from system 5, a stored 0 becomes owner system 5, while a stored 7 stays 7.
  r.ownerSystem = b[Body::ownerSystem] == 0 ? static_cast<std::int16_t>(originSystem) : b[Body::ownerSystem];
  r.damage = b[Body::damage];
  r.flag = decodeText(b, Body::flag, CastleRecord::kFlagWidth);
  r.flagCode = b[Body::flagCode];
  r.x = decodeFixed16(b, Body::x);
  r.y = decodeFixed16(b, Body::y);
  r.treasury = decodeFixed32(b, Body::treasury);
  r.constructionValue = b[Body::constructionValue];
  r.treasuryGuard = b[Body::treasuryGuard];
  r.gameWordG = decodeFixed16(b, Body::gameWordG);
  r.reserve = decodeFixed32(b, Body::reserve);
  r.sourceSlot = b[Body::slot];
  r.ownerCharacter = padRight(ownerName, CastleRecord::kOwnerWidth);
  // Has to come last: raw then agrees with all the fields set above, as it does in a record read
  // by decodeCastle.
  r.raw = encodeCastle(r);
  return r;
}

// Slot 12 gives playdng\castle12.log, a relative DOS path with no zero padding of the number.
std::string castleLogFile(int slot) { return "playdng\\castle" + std::to_string(slot) + ".log"; }

}  // namespace km2
