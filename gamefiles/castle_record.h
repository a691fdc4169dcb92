// Structures on the league's shared map: the 115-byte record of castles2.kmr
// and ibbs\castles.net in 128-byte slots, the slot tests, the lookup by map
// position, and the castle-list entry in which a system sends its structures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gamefiles/player_names.h"
#include "platform/coding.h"
#include "platform/file_system.h"
#include "platform/slot_file.h"

namespace km2 {

struct CastleRecord {
  static constexpr std::size_t kSize = 115;
  static constexpr std::size_t kSlotSize = 128;
  static constexpr std::size_t kNameWidth = 20;
  static constexpr std::size_t kFlagWidth = 10;
  static constexpr std::size_t kOwnerWidth = 17;

  struct Offset {
    static constexpr std::size_t name = 0;
    static constexpr std::size_t x = 20;
    static constexpr std::size_t y = 22;
    static constexpr std::size_t ownerPlayer = 24;
    static constexpr std::size_t damage = 26;
    static constexpr std::size_t flag = 28;
    static constexpr std::size_t flagCode = 38;
    static constexpr std::size_t construction2 = 40;
    static constexpr std::size_t constructionValue = 42;
    static constexpr std::size_t treasury = 44;
    static constexpr std::size_t treasuryGuard = 48;
    static constexpr std::size_t emplacements = 50;
    static constexpr std::size_t kind = 52;
    static constexpr std::size_t construction3 = 54;
    static constexpr std::size_t ownerSystem = 56;
    static constexpr std::size_t guards = 58;
    static constexpr std::size_t commanders = 62;
    static constexpr std::size_t bowmen = 66;
    static constexpr std::size_t gameWordA = 70;
    static constexpr std::size_t construction1 = 72;
    static constexpr std::size_t construction9 = 74;
    static constexpr std::size_t catapults = 76;
    static constexpr std::size_t reserve = 80;
    static constexpr std::size_t ownerCharacter = 84;
    static constexpr std::size_t gameWordB = 101;
    static constexpr std::size_t gameWordC = 103;
    static constexpr std::size_t gameWordD = 105;
    static constexpr std::size_t gameWordE = 107;
    static constexpr std::size_t gameWordF = 109;
    static constexpr std::size_t gameWordG = 111;
    static constexpr std::size_t sourceSlot = 113;
  };

  // Text fields hold their stored bytes; one never assigned is zero bytes.
  std::string name = std::string(kNameWidth, '\0');
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t ownerPlayer = 0;
  std::int16_t damage = 0;
  std::string flag = std::string(kFlagWidth, '\0');
  std::int16_t flagCode = 0;
  std::int16_t construction2 = 0;
  std::int16_t constructionValue = 0;
  std::int32_t treasury = 0;
  std::int16_t treasuryGuard = 0;
  std::int16_t emplacements = 0;
  std::int16_t kind = 0;  // 0 outpost, 1 fort, 2 castle, 3 approved outpost not yet built
  std::int16_t construction3 = 0;
  std::int16_t ownerSystem = 0;
  std::int32_t guards = 0;
  std::int32_t commanders = 0;
  std::int32_t bowmen = 0;
  std::int16_t gameWordA = 0;
  std::int16_t construction1 = 0;
  std::int16_t construction9 = 0;
  std::int32_t catapults = 0;
  std::int32_t reserve = 0;
  std::string ownerCharacter = std::string(kOwnerWidth, '\0');
  std::int16_t gameWordB = 0;
  std::int16_t gameWordC = 0;
  std::int16_t gameWordD = 0;
  std::int16_t gameWordE = 0;
  std::int16_t gameWordF = 0;
  std::int16_t gameWordG = 0;
  std::int16_t sourceSlot = 0;

  // The record as read; encoding writes the fields over it.
  std::array<std::uint8_t, kSize> raw{};
};

// Each field ends at or before the next one begins.
static_assert(CastleRecord::Offset::name + CastleRecord::kNameWidth <= CastleRecord::Offset::x);
static_assert(CastleRecord::Offset::x + sizeof(CastleRecord::x) <= CastleRecord::Offset::y);
static_assert(CastleRecord::Offset::y + sizeof(CastleRecord::y) <= CastleRecord::Offset::ownerPlayer);
static_assert(CastleRecord::Offset::ownerPlayer + sizeof(CastleRecord::ownerPlayer) <= CastleRecord::Offset::damage);
static_assert(CastleRecord::Offset::damage + sizeof(CastleRecord::damage) <= CastleRecord::Offset::flag);
static_assert(CastleRecord::Offset::flag + CastleRecord::kFlagWidth <= CastleRecord::Offset::flagCode);
static_assert(CastleRecord::Offset::flagCode + sizeof(CastleRecord::flagCode) <= CastleRecord::Offset::construction2);
static_assert(CastleRecord::Offset::construction2 + sizeof(CastleRecord::construction2) <=
              CastleRecord::Offset::constructionValue);
static_assert(CastleRecord::Offset::constructionValue + sizeof(CastleRecord::constructionValue) <=
              CastleRecord::Offset::treasury);
static_assert(CastleRecord::Offset::treasury + sizeof(CastleRecord::treasury) <= CastleRecord::Offset::treasuryGuard);
static_assert(CastleRecord::Offset::treasuryGuard + sizeof(CastleRecord::treasuryGuard) <=
              CastleRecord::Offset::emplacements);
static_assert(CastleRecord::Offset::emplacements + sizeof(CastleRecord::emplacements) <= CastleRecord::Offset::kind);
static_assert(CastleRecord::Offset::kind + sizeof(CastleRecord::kind) <= CastleRecord::Offset::construction3);
static_assert(CastleRecord::Offset::construction3 + sizeof(CastleRecord::construction3) <=
              CastleRecord::Offset::ownerSystem);
static_assert(CastleRecord::Offset::ownerSystem + sizeof(CastleRecord::ownerSystem) <= CastleRecord::Offset::guards);
static_assert(CastleRecord::Offset::guards + sizeof(CastleRecord::guards) <= CastleRecord::Offset::commanders);
static_assert(CastleRecord::Offset::commanders + sizeof(CastleRecord::commanders) <= CastleRecord::Offset::bowmen);
static_assert(CastleRecord::Offset::bowmen + sizeof(CastleRecord::bowmen) <= CastleRecord::Offset::gameWordA);
static_assert(CastleRecord::Offset::gameWordA + sizeof(CastleRecord::gameWordA) <= CastleRecord::Offset::construction1);
static_assert(CastleRecord::Offset::construction1 + sizeof(CastleRecord::construction1) <=
              CastleRecord::Offset::construction9);
static_assert(CastleRecord::Offset::construction9 + sizeof(CastleRecord::construction9) <=
              CastleRecord::Offset::catapults);
static_assert(CastleRecord::Offset::catapults + sizeof(CastleRecord::catapults) <= CastleRecord::Offset::reserve);
static_assert(CastleRecord::Offset::reserve + sizeof(CastleRecord::reserve) <= CastleRecord::Offset::ownerCharacter);
static_assert(CastleRecord::Offset::ownerCharacter + CastleRecord::kOwnerWidth <= CastleRecord::Offset::gameWordB);
static_assert(CastleRecord::Offset::gameWordB + sizeof(CastleRecord::gameWordB) <= CastleRecord::Offset::gameWordC);
static_assert(CastleRecord::Offset::gameWordC + sizeof(CastleRecord::gameWordC) <= CastleRecord::Offset::gameWordD);
static_assert(CastleRecord::Offset::gameWordD + sizeof(CastleRecord::gameWordD) <= CastleRecord::Offset::gameWordE);
static_assert(CastleRecord::Offset::gameWordE + sizeof(CastleRecord::gameWordE) <= CastleRecord::Offset::gameWordF);
static_assert(CastleRecord::Offset::gameWordF + sizeof(CastleRecord::gameWordF) <= CastleRecord::Offset::gameWordG);
static_assert(CastleRecord::Offset::gameWordG + sizeof(CastleRecord::gameWordG) <= CastleRecord::Offset::sourceSlot);
static_assert(CastleRecord::Offset::sourceSlot + sizeof(CastleRecord::sourceSlot) <= CastleRecord::kSize);

using CastleSlotFile = SlotFile<CastleRecord::kSize, CastleRecord::kSlotSize>;

// The kind of an outpost that the coordinator approved and that its owner's
// system has not listed yet.
inline constexpr std::int16_t kPendingOutpost = 3;

// Slots 1 to 99 of castles2.kmr hold structures; slot 100 is the game's own.
inline constexpr int kStructureSlots = 99;
// Written by game creation only and never looked up, changed or listed.
inline constexpr int kGameSlot = 100;
// ibbs\castles.net gives each league system a block of this many slots.
inline constexpr int kLeagueBlockSlots = 100;

CastleRecord decodeCastle(ConstBytes bytes);  // bytes.size() >= kSize
std::array<std::uint8_t, CastleRecord::kSize> encodeCastle(const CastleRecord& record);

// Who owns a structure, and of what kind it is, read straight from the
// record's bytes without copying them: for scans over a whole league file.
struct CastleOwnership {
  std::int16_t kind = 0;
  std::int16_t ownerPlayer = 0;
  std::int16_t ownerSystem = 0;
  std::string_view ownerCharacter;  // 17 bytes within the scanned bytes
};
CastleOwnership decodeCastleOwnership(ConstBytes bytes);  // bytes.size() >= kSize

// Whether a slot of a system's block in ibbs\castles.net ends its list: a
// slot without an owner system, or with an empty or blank owner name. An
// owner such as "[Guild]", "@Rook" or one with a code page 437 letter first
// is no end.
bool endsLeagueList(const CastleOwnership& record);

// Slot n of an open castle file; a slot past the end reads as zero bytes.
CastleRecord readCastle(File& file, int slot);
void writeCastle(File& file, int slot, const CastleRecord& record);
// As writeCastle, with the slot's 13 unused bytes written as zero, so that a
// new file holds whole 128-byte slots as the game's own writes leave it.
void writeWholeCastleSlot(File& file, int slot, const CastleRecord& record);

// The slot of ibbs\castles.net that holds entry k (from 1) of system s's list.
int leagueCastleSlot(int system, int k);

// "Outpost", "Fort", "Castle"; "" for any other kind.
std::string_view kindName(int kind);
// Kind name, blank and name, trailing blanks removed: "Fort Stonewatch".
std::string structureText(const CastleRecord& record);

bool isOwned(const CastleRecord& record, int playerCount);
bool isFree(const CastleRecord& record, int playerCount);

struct CastleSlots {
  int found = 0;  // highest owned slot at the position, 0 when none
  int free = 0;   // lowest free slot, 0 when slots 1 to 99 are all in use
};

// Looks the position up over slots 1 to 99 of castles2.kmr, read once and
// shared; slot 100 never counts, slots past the end of the file are free.
CastleSlots castleLookup(FileSystem& fs, std::string_view castlesDosPath, int x, int y, int playerCount);

// The name a structure is listed under: the owning player's name when a local
// player owns it, else the stored owner name with its blanks.
std::string ownerDisplayName(const CastleRecord& record, const PlayerNameTable& names);

inline constexpr std::size_t kCastleListBodySize = 70;
inline constexpr char kCastleListNameEnd = '\xc8';  // byte 200

// Owner display name, byte 200 and the 70-byte body of the structure in slot.
// A one-byte field is its value modulo its bound, a value below 0 sent as 0.
std::string encodeCastleListEntry(const CastleRecord& record, int slot, const PlayerNameTable& names);
// The record a received body describes (body.size() >= 70); an owner system
// of 0 in the body means the listing system, originSystem.
CastleRecord decodeCastleListBody(ConstBytes body, std::string_view ownerName, int originSystem);

// The castle log of a slot, relative to the game path: "playdng\castle7.log".
std::string castleLogFile(int slot);

}  // namespace km2
