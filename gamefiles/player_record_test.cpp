/*
 * Pins down the byte layout of the player record and how records lie in players.kmr. The codec
 * tests fill a byte array, pass it through decodePlayer, in some cases change fields, and compare
 * the result of encodePlayer with an array built separately. The later tests work on whole files,
 * reading and writing slots by number, counted from 1. The layout tests write offsets as plain
 * numbers, so a wrong offset constant in the record cannot shift the expectation along with it.
 */
#include "gamefiles/player_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/errors.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {

using Raw = std::array<std::uint8_t, PlayerRecord::kSize>;

// Every byte differs from its neighbours, so a field written one byte off shows.
Raw patterned() {
  // Seven shares no factor with 256, so the values repeat only after 256 bytes: raw[0] and
  // raw[256] are both 3, while raw[1] is 10.
  Raw raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return raw;
}

// Writes just the characters given, without padding or a bounds check, so the caller supplies the
// blanks and keeps at + text.size() within the record.
void putText(Raw& raw, std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) raw[at + i] = static_cast<std::uint8_t>(text[i]);
}

// The fields of a record at the offsets of the file layout, each with its own value.
Raw sampleBytes() {
  // The pattern goes in first, so that bytes no field covers are not simply zero. The flags of the
  // four members lie 49 bytes apart, at 223, 272, 321 and 370, each with its experience 12 bytes
  // further on.
  Raw raw = patterned();
  putText(raw, 0, std::string("Sysop Jones") + std::string(19, ' '));
  encodeFixed32(raw, 30, 123456);
  encodeFixed32(raw, 34, -7);
  encodeFixed32(raw, 38, 1001);
  encodeFixed32(raw, 42, 1002);
  encodeFixed32(raw, 46, 1003);
  encodeFixed32(raw, 50, 1004);
  encodeFixed16(raw, 58, 311);
  encodeFixed16(raw, 60, 312);
  encodeFixed16(raw, 62, 313);
  encodeFixed16(raw, 64, 314);
  encodeFixed16(raw, 66, 315);
  encodeFixed16(raw, 68, 316);
  encodeFixed16(raw, 72, 45);
  encodeFixed16(raw, 74, 9000);
  encodeFixed16(raw, 86, 2);
  encodeFixed32(raw, 104, 77777);
  encodeFixed32(raw, 124, 5000);
  encodeFixed32(raw, 136, 6000);
  encodeFixed32(raw, 156, 7000);
  encodeFixed16(raw, 192, 11111);
  encodeFixed16(raw, 194, 22222);
  encodeFixed16(raw, 196, 32000);
  putText(raw, 200, std::string("Brom") + std::string(13, ' '));
  // A negative value, like the -7 at 34, shows whether the sign survives: -300 is stored as D4 FE.
  encodeFixed16(raw, 217, -300);
  encodeFixed16(raw, 219, 4);
  encodeFixed16(raw, 223, 0x0101);
  encodeFixed32(raw, 235, 900001);
  encodeFixed16(raw, 272, 0x0202);
  encodeFixed32(raw, 284, 900002);
  encodeFixed16(raw, 321, 0x0303);
  encodeFixed32(raw, 333, 900003);
  encodeFixed16(raw, 370, 0x0404);
  encodeFixed32(raw, 382, 900004);
  encodeFixed16(raw, 636, 3);
  return raw;
}

TEST(PlayerRecordTest, DecodesEveryFieldAtItsOffset) {
  const PlayerRecord r = decodePlayer(sampleBytes());
  EXPECT_EQ(r.ownerName, std::string("Sysop Jones") + std::string(19, ' '));
  EXPECT_EQ(r.gold, 123456);
  EXPECT_EQ(r.bankGold, -7);
  EXPECT_EQ(r.guards, 1001);
  EXPECT_EQ(r.commanders, 1002);
  EXPECT_EQ(r.bowmen, 1003);
  EXPECT_EQ(r.catapults, 1004);
  EXPECT_EQ(r.mapX, 311);
  EXPECT_EQ(r.mapY, 312);
  EXPECT_EQ(r.frigateX, 313);
  EXPECT_EQ(r.frigateY, 314);
  EXPECT_EQ(r.altX, 315);
  EXPECT_EQ(r.altY, 316);
  EXPECT_EQ(r.minutesLeft, 45);
  EXPECT_EQ(r.turnsLeft, 9000);
  EXPECT_EQ(r.locationStatus, 2);
  EXPECT_EQ(r.turnsTotal, 77777);
  EXPECT_EQ(r.bounty, 5000);
  EXPECT_EQ(r.joustGold, 6000);
  EXPECT_EQ(r.duelGold, 7000);
  EXPECT_EQ(r.check1, 11111);
  EXPECT_EQ(r.check2, 22222);
  EXPECT_EQ(r.check3, 32000);
  EXPECT_EQ(r.characterName, std::string("Brom") + std::string(13, ' '));
  EXPECT_EQ(r.groupTwoValue, -300);
  EXPECT_EQ(r.classId, 4);
  for (int k = 0; k < 4; ++k) {
    // Mirrors the values laid down by sampleBytes: for k = 2 the flags are 0x0303, from offset
    // 321, and the experience is 900003, from offset 333.
    EXPECT_EQ(r.members[static_cast<std::size_t>(k)].spellFlags, 0x0101 * (k + 1)) << k;
    EXPECT_EQ(r.members[static_cast<std::size_t>(k)].experience, 900001 + k) << k;
  }
  EXPECT_EQ(r.keys, 3);
  EXPECT_FALSE(r.isDeleted());
}

TEST(PlayerRecordTest, UnchangedRecordEncodesToTheBytesItWasReadFrom) {
  // The name field covers bytes 200 to 216, so zeroing from 205 leaves Brom, one blank and twelve
  // zero bytes. The round trip holds only if neither decoding nor encoding swaps one filler for
  // the other.
  Raw bytes = sampleBytes();
  // Never-set name bytes stay zero bytes, not blanks.
  for (std::size_t i = 205; i < 217; ++i) bytes[i] = 0;
  EXPECT_EQ(encodePlayer(decodePlayer(bytes)), bytes);
}

TEST(PlayerRecordTest, EncodingWritesFieldsAndKeepsEveryReservedByte) {
  // Decoding the pattern gives the record a raw copy full of known bytes, so whatever encoding
  // leaves alone must still show the pattern.
  PlayerRecord r = decodePlayer(patterned());
  r.ownerName = "New Owner";
  r.gold = 1;
  r.bankGold = 2;
  r.guards = 3;
  r.commanders = 4;
  r.bowmen = 5;
  r.catapults = 6;
  r.mapX = 7;
  r.mapY = 8;
  r.frigateX = 9;
  r.frigateY = 10;
  r.altX = 11;
  r.altY = 12;
  r.minutesLeft = 199;
  r.turnsLeft = 9999;
  r.locationStatus = 1;
  r.turnsTotal = 13;
  r.bounty = 14;
  r.joustGold = 15;
  r.duelGold = 16;
  r.check1 = 17;
  r.check2 = 18;
  r.check3 = 19;
  r.characterName = "Vala";
  r.groupTwoValue = 20;
  r.classId = 21;
  for (int k = 0; k < 4; ++k) {
    r.members[static_cast<std::size_t>(k)].spellFlags = static_cast<std::int16_t>(30 + k);
    r.members[static_cast<std::size_t>(k)].experience = 40 + k;
  }
  r.keys = 22;

  // Built without encodePlayer: the same pattern with the new values laid over it. A byte changed
  // outside these fields would differ here.
  Raw expected = patterned();
  // New Owner has nine characters, so 21 blanks fill the 30-byte field; no byte of the longer old
  // name may remain.
  putText(expected, 0, std::string("New Owner") + std::string(21, ' '));
  const std::vector<std::pair<std::size_t, int>> int32s{{30, 1},   {34, 2},   {38, 3},   {42, 4},   {46, 5},
                                                        {50, 6},   {104, 13}, {124, 14}, {136, 15}, {156, 16},
                                                        {235, 40}, {284, 41}, {333, 42}, {382, 43}};
  const std::vector<std::pair<std::size_t, int>> int16s{
      {58, 7},   {60, 8},   {62, 9},   {64, 10},  {66, 11},  {68, 12},  {72, 199}, {74, 9999}, {86, 1},  {192, 17},
      {194, 18}, {196, 19}, {217, 20}, {219, 21}, {223, 30}, {272, 31}, {321, 32}, {370, 33},  {636, 22}};
  for (auto [at, v] : int32s) encodeFixed32(expected, at, v);
  for (auto [at, v] : int16s) encodeFixed16(expected, at, v);
  putText(expected, 200, std::string("Vala") + std::string(13, ' '));
  EXPECT_EQ(encodePlayer(r), expected);
}

TEST(PlayerRecordTest, ShortInputIsRefused) {
  // The largest input that is still too short, so a size check that is off by one would show.
  const std::vector<std::uint8_t> bytes(PlayerRecord::kSize - 1);
  EXPECT_THROW(decodePlayer(bytes), DosError);
}

TEST(PlayerRecordTest, DeletionChangesOnlyPositionAndName) {
  PlayerRecord r = decodePlayer(sampleBytes());
  markDeleted(r);
  EXPECT_TRUE(r.isDeleted());

  // Deletion zeroes mapX and mapY, at 58 and 60, and replaces the name with # and blanks; gold,
  // owner and the other fields keep their sample values.
  Raw expected = sampleBytes();
  encodeFixed16(expected, 58, 0);
  encodeFixed16(expected, 60, 0);
  putText(expected, 200, "#                ");
  EXPECT_EQ(encodePlayer(r), expected);
}

TEST(PlayerRecordTest, EditorCountsPlayersFromTheFileSize) {
  // The sizes sit on both sides of each step. A further player counts once 932 bytes of its
  // 1000-byte slot exist: 1931 gives 1, and 1932 gives (1932 - 932) / 1000 + 1 = 2. Smaller sizes,
  // an empty file included, count as one player.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases{
      {0, 1}, {931, 1}, {932, 1}, {1000, 1}, {1931, 1}, {1932, 2}, {2000, 2}, {2931, 2}, {2932, 3}, {100000, 100}};
  for (auto [size, players] : cases) EXPECT_EQ(playerCountForFileSize(size), players) << size;
}

TEST(PlayerRecordTest, SlotsAreThousandBytesApartAndKeepTheSlotTail) {
  testing::TestGame game;
  game.write("players.kmr", std::string(2000, '\x55'));
  File file = game.fs.open("players.kmr", OpenMode::Binary, Share::Exclusive);

  PlayerRecord second = readPlayer(file, 2);
  EXPECT_EQ(second.gold, 0x55555555);
  second.gold = 250;
  writePlayer(file, 2, second);
  file.close();

  std::string expected(2000, '\x55');
  // Slot 2 begins at byte 1000 and gold lies 30 bytes into it, hence 1030; 250 is FA 00 00 00. The
  // length is passed because the literal would otherwise end at its first zero byte.
  expected.replace(1030, 4, std::string("\xfa\x00\x00\x00", 4));
  EXPECT_EQ(game.read("players.kmr"), expected);
}

TEST(PlayerRecordTest, ABlankRecordIsZeroBytesWhereADefaultOneHasBlankNames) {
  // The two are not interchangeable: a blank record encodes to the same zero bytes that a slot
  // past the end of the file reads as.
  EXPECT_EQ(encodePlayer(PlayerRecord::blank()), Raw{});
  const Raw defaultMade = encodePlayer(PlayerRecord{});
  EXPECT_EQ(defaultMade[PlayerRecord::Offset::ownerName], ' ');
  EXPECT_EQ(defaultMade[PlayerRecord::Offset::characterName], ' ');
}

TEST(PlayerRecordTest, AWholeFileHoldsEachRecordInItsSlotPaddedWithZeroBytes) {
  EXPECT_EQ(encodePlayersFile({}), "");
  PlayerRecord first = decodePlayer(sampleBytes());
  PlayerRecord second = PlayerRecord::blank();
  second.characterName = "Aelin";
  second.bankGold = 2000;
  const std::string file = encodePlayersFile({first, second});
  ASSERT_EQ(file.size(), 2 * PlayerRecord::kSlotSize);
  const std::string padding(PlayerRecord::kSlotSize - PlayerRecord::kSize, '\0');
  EXPECT_EQ(file.substr(0, PlayerRecord::kSize), asString(sampleBytes()));
  EXPECT_EQ(file.substr(PlayerRecord::kSize, padding.size()), padding);
  // Without a length, substr runs to the end of the file, so this also shows that the last slot is
  // padded to its full size.
  EXPECT_EQ(file.substr(PlayerRecord::kSlotSize + PlayerRecord::kSize), padding);

  testing::TestGame game;
  game.write("players.kmr", file);
  File players = game.fs.open("players.kmr", OpenMode::Binary, Share::DenyNone);
  const PlayerRecord read = readPlayer(players, 2);
  // The five letters of Aelin come back with twelve blanks, up to the field's 17 bytes, while
  // ownerName, untouched since blank(), comes back as zero bytes.
  EXPECT_EQ(read.characterName, "Aelin" + std::string(12, ' '));
  EXPECT_EQ(read.bankGold, 2000);
  EXPECT_EQ(read.gold, 0);
  EXPECT_EQ(read.ownerName, std::string(30, '\0'));
}

TEST(PlayerRecordTest, SlotPastTheEndReadsAsZeroBytesAndSlotZeroIsRefused) {
  testing::TestGame game;
  game.write("players.kmr", std::string(932, 'A'));
  File file = game.fs.open("players.kmr", OpenMode::Binary, Share::DenyNone);
  // The file ends before slot 2, and slot 3 would begin at byte 2000; reading there gives zeros,
  // not an error.
  EXPECT_EQ(readPlayer(file, 3).raw, Raw{});
  EXPECT_THROW(readPlayer(file, 0), DosError);
  EXPECT_THROW(writePlayer(file, 0, PlayerRecord{}), DosError);
}

}  // namespace
}  // namespace km2
