/*
 * Pins the byte layout and rules of castle records from outside, by building raw bytes and
 * comparing them with what decoding, encoding, slot access and lookup give. The record tests start
 * from one sample of 115 bytes whose numbers and texts are known by offset. The lookup tests edit
 * an image of castles2.kmr in memory and write it to a temporary game before each search. The list
 * tests encode a structure as a castle-list entry, cut the entry at byte 200 and decode its body
 * as a receiving system would. A change of offset, padding or bound therefore shows up as a
 * differing byte.
 */
#include "gamefiles/castle_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/errors.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {

using Raw = std::array<std::uint8_t, CastleRecord::kSize>;

// Fills a record so that no two bytes are alike: 11 is odd, so i * 11 + 5 modulo 256 does not
// repeat within 115 bytes. A field read or written at the wrong place then gives a visibly
// different value, which zeros would hide.
Raw patterned() {
  Raw raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 11 + 5);
  return raw;
}

// Copies the text alone, with neither padding nor a terminator, so callers spell out the blanks
// that belong to a field. The text must fit between at and the end of the array, as no bound is
// checked.
template <std::size_t N>
void putText(std::array<std::uint8_t, N>& raw, std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) raw[at + i] = static_cast<std::uint8_t>(text[i]);
}

// One number in the stored record: its offset, its width of 2 or 4 bytes and the value expected
// there.
struct Word {
  std::size_t at;
  int width;
  std::int32_t value;
};

// The numeric fields at the offsets of the file layout, each with its own value.
const std::vector<Word> kWords{
    {20, 2, 412},    {22, 2, 87},    {24, 2, 3},     {26, 2, 45},    {38, 2, 6},     {40, 2, 101},   {42, 2, 77},
    {44, 4, 123456}, {48, 2, 4},     {50, 2, 2},     {52, 2, 1},     {54, 2, 103},   {56, 2, 8},     {58, 4, 1500},
    {62, 4, 15},     {66, 4, 600},   {70, 2, 1234},  {72, 2, 102},   {74, 2, 109},   {76, 4, 40},    {80, 4, 9000},
    {101, 2, 2001},  {103, 2, 2002}, {105, 2, 2003}, {107, 2, 2004}, {109, 2, 2005}, {111, 2, 2006}, {113, 2, 33}};

// The three texts take 47 bytes and the 28 numbers 68, which together cover all 115 bytes, so
// nothing of the pattern remains here. A new field needs a row in kWords and a place in
// numericFields as well.
Raw sampleBytes() {
  Raw raw = patterned();
  putText(raw, 0, "Stonewatch          ");
  putText(raw, 28, "<-QX->    ");
  putText(raw, 84, "Brom             ");
  for (const Word& w : kWords) {
    // A width other than 2 is written as four bytes, so a wrong width in the table would spill
    // into the next field.
    if (w.width == 2) {
      encodeFixed16(raw, w.at, w.value);
    } else {
      encodeFixed32(raw, w.at, w.value);
    }
  }
  return raw;
}

// In the order of kWords.
std::vector<std::int32_t> numericFields(const CastleRecord& r) {
  // The order has to match kWords row by row, because the decoding test pairs the two lists by
  // index. The 16-bit fields widen to 32 bits with their sign kept.
  std::vector<std::int32_t> v{r.x, r.y, r.ownerPlayer, r.damage, r.flagCode, r.construction2, r.constructionValue};
  v.insert(v.end(), {r.treasury, r.treasuryGuard, r.emplacements, r.kind, r.construction3, r.ownerSystem});
  v.insert(v.end(), {r.guards, r.commanders, r.bowmen, r.gameWordA, r.construction1, r.construction9});
  v.insert(v.end(), {r.catapults, r.reserve, r.gameWordB, r.gameWordC, r.gameWordD, r.gameWordE, r.gameWordF});
  v.insert(v.end(), {r.gameWordG, r.sourceSlot});
  return v;
}

TEST(CastleRecordTest, DecodesEveryFieldAtItsOffset) {
  const CastleRecord r = decodeCastle(sampleBytes());
  EXPECT_EQ(r.name, "Stonewatch          ");
  EXPECT_EQ(r.flag, "<-QX->    ");
  EXPECT_EQ(r.ownerCharacter, "Brom             ");
  const auto fields = numericFields(r);
  // Stops the test when the lists differ in length, since the loop below would otherwise index
  // past the shorter one.
  ASSERT_EQ(fields.size(), kWords.size());
  for (std::size_t i = 0; i < kWords.size(); ++i) EXPECT_EQ(fields[i], kWords[i].value) << "offset " << kWords[i].at;
}

TEST(CastleRecordTest, UnchangedRecordEncodesToItsBytes) {
  Raw bytes = sampleBytes();
  // Offsets 88 to 100 follow the four letters of "Brom" at 84. Zeros there must come back as
  // zeros: a decoder that trimmed the name, or an encoder that turned its zeros into blanks, would
  // alter a record nobody changed.
  for (std::size_t i = 88; i < 101; ++i) bytes[i] = 0;  // owner name never padded
  EXPECT_EQ(encodeCastle(decodeCastle(bytes)), bytes);
}

// Short texts are padded with blanks to their field's width, so "spare" gains 15, "none" 13 and
// "*" 9. The fields left alone must still show the pattern.
TEST(CastleRecordTest, EncodingWritesChangedFieldsOverTheRecordAsRead) {
  CastleRecord r = decodeCastle(patterned());
  r.name = "spare";
  r.ownerCharacter = "none";
  r.flag = "*";
  r.treasury = -2;
  r.sourceSlot = 199;
  Raw expected = patterned();
  putText(expected, 0, "spare               ");
  putText(expected, 84, "none             ");
  putText(expected, 28, "*         ");
  encodeFixed32(expected, 44, -2);
  encodeFixed16(expected, 113, 199);
  EXPECT_EQ(encodeCastle(r), expected);
}

// An assigned text is padded with blanks, while flag and ownerCharacter keep their full-width zero
// strings and are stored as zeros. The two fillings must not be mixed up, or a new record would
// differ from the expected bytes.
TEST(CastleRecordTest, NewRecordKeepsUnassignedTextsAsZeroBytes) {
  CastleRecord r;
  r.name = "Unknown";
  const Raw bytes = encodeCastle(r);
  Raw expected{};
  putText(expected, 0, "Unknown             ");
  EXPECT_EQ(bytes, expected);
}

TEST(CastleRecordTest, SlotsAre128BytesApartAndKeepTheUnusedTail) {
  testing::TestGame game;
  // The filler 0xee makes any byte written by mistake stand out, including one in the 13 bytes
  // behind each record.
  game.write("castles2.kmr", std::string(4 * 128, '\xee'));
  File file = game.fs.open("castles2.kmr", OpenMode::Binary, Share::Exclusive);
  CastleRecord third = readCastle(file, 3);
  EXPECT_EQ(third.x, static_cast<std::int16_t>(0xeeee));
  third.x = 1;
  writeCastle(file, 3, third);
  // Slot 9 lies past the four slots in the file and reads as zeros without making the file longer,
  // which the comparison at the end confirms. Slots count from 1, so slot 0 is an error and not an
  // empty record.
  EXPECT_EQ(readCastle(file, 9).raw, Raw{});
  EXPECT_THROW(readCastle(file, 0), DosError);
  // Closed before the bytes are compared, because the file was opened for exclusive use.
  file.close();

  std::string expected(4 * 128, '\xee');
  // Slot 3 starts at (3 - 1) * 128 = 256 and x lies 20 bytes into it, so bytes 276 and 277 are the
  // whole difference. The low byte comes first.
  expected.replace(256 + 20, 2, std::string("\x01\x00", 2));
  EXPECT_EQ(game.read("castles2.kmr"), expected);
}

// The slot is (system - 1) * 100 + k: system 5, entry 3 gives 403. System 99 with entry 100 ends
// at 9900, directly below where a block 100 would start.
TEST(CastleRecordTest, LeagueBlocksAreHundredSlotsPerSystem) {
  EXPECT_EQ(leagueCastleSlot(1, 1), 1);
  EXPECT_EQ(leagueCastleSlot(5, 1), 401);
  EXPECT_EQ(leagueCastleSlot(5, 3), 403);
  EXPECT_EQ(leagueCastleSlot(99, 100), 9900);
}

// Kind 3, the approved outpost not yet built, has no name of its own and gives the empty text, as
// a negative kind does.
TEST(CastleRecordTest, KindNamesAndStructureText) {
  EXPECT_EQ(kindName(0), "Outpost");
  EXPECT_EQ(kindName(1), "Fort");
  EXPECT_EQ(kindName(2), "Castle");
  EXPECT_EQ(kindName(3), "");
  EXPECT_EQ(kindName(-1), "");
  CastleRecord r;
  r.kind = 1;
  r.name = "Stonewatch          ";
  EXPECT_EQ(structureText(r), "Fort Stonewatch");
  r.kind = 2;
  r.name = "Grey Tower";
  EXPECT_EQ(structureText(r), "Castle Grey Tower");
}

// A player from 1 to playerCount or a system from 1 to 99 makes a structure owned, and either is
// enough. In each case here free is the exact opposite of owned, so a slot is never both or
// neither. With 10 players, owner 11 counts as nobody and the slot can be reused.
TEST(CastleRecordTest, OwnedAndFreeFollowOwnerPlayerAndSystem) {
  struct Case {
    std::int16_t ownerPlayer, ownerSystem;
    bool owned, free;
  };
  const int playerCount = 10;
  for (const Case& c :
       {Case{0, 0, false, true}, Case{1, 0, true, false}, Case{10, 0, true, false}, Case{11, 0, false, true},
        Case{-1, 0, false, true}, Case{0, 5, true, false}, Case{0, 1, true, false}, Case{0, 99, true, false},
        Case{0, 100, false, true}, Case{0, -1, false, true}, Case{3, 7, true, false}}) {
    CastleRecord r;
    r.ownerPlayer = c.ownerPlayer;
    r.ownerSystem = c.ownerSystem;
    EXPECT_EQ(isOwned(r, playerCount), c.owned) << c.ownerPlayer << "/" << c.ownerSystem;
    EXPECT_EQ(isFree(r, playerCount), c.free) << c.ownerPlayer << "/" << c.ownerSystem;
  }
}

// A castles2.kmr of 100 slots; every slot not set holds player 1's structure elsewhere.
class CastleLookupTest : public ::testing::Test {
 protected:
  static constexpr int kPlayers = 10;

  // Every slot starts out owned, so a slot is free only where a test makes it so. The position
  // 500, 500 is one that no test searches for, which keeps these fillers out of the results.
  CastleLookupTest() : bytes_(100 * 128, '\0') {
    for (int slot = 1; slot <= 100; ++slot) set(slot, structureAt(500, 500, 1, 0));
  }

  static CastleRecord structureAt(std::int16_t x, std::int16_t y, std::int16_t player, std::int16_t system) {
    CastleRecord r;
    r.x = x;
    r.y = y;
    r.ownerPlayer = player;
    r.ownerSystem = system;
    return r;
  }
  // Replaces the 115 record bytes and leaves the slot's tail as it was. The slot's start must lie
  // within bytes_, or std::string::replace throws, so a test that shortens the image may set only
  // slots that remain.
  void set(int slot, const CastleRecord& r) {
    const auto raw = encodeCastle(r);
    bytes_.replace(static_cast<std::size_t>(slot - 1) * 128, raw.size(), asString(raw));
  }
  void truncateTo(int slots) { bytes_.resize(static_cast<std::size_t>(slots) * 128); }
  // Writes the image out anew on each call, so changes made to bytes_ between two lookups take
  // effect.
  CastleSlots lookup(int x, int y) {
    game_.write("castles2.kmr", bytes_);
    return castleLookup(game_.fs, "castles2.kmr", x, y, kPlayers);
  }

  testing::TestGame game_;
  std::string bytes_;
};

TEST_F(CastleLookupTest, ReportsHighestOwnedMatchAndLowestFreeSlot) {
  set(4, structureAt(10, 20, 3, 0));
  set(9, structureAt(10, 20, 0, 5));    // captured by system 5: owned
  set(12, structureAt(10, 20, 0, 0));   // no owner: free, never found
  set(30, structureAt(10, 20, 11, 0));  // player above the count: free, never found
  set(40, structureAt(10, 21, 2, 0));
  EXPECT_EQ(lookup(10, 20).found, 9);
  // The free slot does not depend on the position: slots 12 and 30 are both free and the lower one
  // is reported. Of the owned matches, 4 and 9, the higher one wins.
  EXPECT_EQ(lookup(10, 20).free, 12);
  EXPECT_EQ(lookup(10, 21).found, 40);
  EXPECT_EQ(lookup(11, 20).found, 0);
}

TEST_F(CastleLookupTest, PlayerAboveTheCountIsNeitherFoundNorInUse) {
  set(7, structureAt(10, 20, kPlayers + 1, 0));
  // The structure matches the position, yet player 11 of 10 does not own it, so its slot is
  // offered as free.
  const CastleSlots slots = lookup(10, 20);
  EXPECT_EQ(slots.found, 0);
  EXPECT_EQ(slots.free, 7);
}

TEST_F(CastleLookupTest, SlotHundredIsNeverReturned) {
  set(100, structureAt(10, 20, 0, 0));
  // Slots 1 to 99 are all in use, so an ownerless slot 100 must give 0 rather than 100. With an
  // owner and a matching position, as set next, it must not be found either.
  EXPECT_EQ(lookup(10, 20).free, 0);
  set(100, structureAt(10, 20, 3, 0));
  EXPECT_EQ(lookup(10, 20).found, 0);
}

TEST_F(CastleLookupTest, SlotsPastTheEndOfTheFileAreFree) {
  truncateTo(6);
  set(2, structureAt(10, 20, 3, 0));
  const CastleSlots slots = lookup(10, 20);
  EXPECT_EQ(slots.found, 2);
  // The six slots in the file are owned, so the first one beyond its end is the lowest free slot.
  EXPECT_EQ(slots.free, 7);
}

TEST_F(CastleLookupTest, ALastSlotCutShortReadsItsMissingBytesAsZero) {
  set(3, structureAt(10, 20, 0, 4));
  // ownerSystem sits at offsets 56 and 57. With 57 bytes left its low byte 4 survives and the high
  // byte reads as zero, which still makes system 4.
  bytes_.resize(2 * 128 + 57);  // slot 3 ends after the low byte of ownerSystem
  EXPECT_EQ(lookup(10, 20).found, 3);
  // One byte less and ownerSystem reads as 0. As ownerPlayer is 0 too, the slot turns from found
  // to free.
  bytes_.resize(2 * 128 + 56);  // ownerSystem gone: nobody owns it
  const CastleSlots slots = lookup(10, 20);
  EXPECT_EQ(slots.found, 0);
  EXPECT_EQ(slots.free, 3);
}

PlayerNameTable namesOf(std::vector<std::string> names) { return PlayerNameTable(std::move(names)); }

// Player numbers count from 1, so player 2 takes the second name, without its trailing blanks. The
// stored owner name keeps its blanks, which makes the length of a list entry depend on where the
// name came from.
TEST(CastleListTest, OwnerDisplayNameComesFromThePlayerOrTheRecord) {
  const auto names = namesOf({"Vala             ", "Brom             "});
  CastleRecord r;
  r.ownerCharacter = "Someone Else     ";
  r.ownerPlayer = 2;
  EXPECT_EQ(ownerDisplayName(r, names), "Brom");
  r.ownerPlayer = 0;
  r.ownerCharacter = "Someone Else     ";
  EXPECT_EQ(ownerDisplayName(r, names), "Someone Else     ");
}

// A structure that survives the trip through the list. The construction fields are 0 or 1 because
// each travels as a single bit, and the one-byte fields stay below their bounds. Owner system 0
// lets the receiver put in the listing system.
CastleRecord listedCastle() {
  CastleRecord r = decodeCastle(sampleBytes());
  r.ownerPlayer = 2;
  r.ownerSystem = 0;
  r.kind = 2;
  r.emplacements = 3;
  r.construction1 = 1;
  r.construction2 = 0;
  r.construction3 = 1;
  r.construction9 = 1;
  r.damage = 45;
  r.flagCode = 6;
  r.constructionValue = 77;
  r.treasuryGuard = 4;
  return r;
}

TEST(CastleListTest, EntryIsOwnerNameMarkAndBodyAtItsPositions) {
  const auto names = namesOf({"Vala             ", "Brom             "});
  const std::string entry = encodeCastleListEntry(listedCastle(), 7, names);
  // The player's name is sent without blanks, so the entry is 4 + 1 + 70 = 75 bytes long. The body
  // has a fixed size, but where it starts varies with the name.
  ASSERT_EQ(entry.size(), 4 + 1 + 70u);
  EXPECT_EQ(entry.substr(0, 5), "Brom\xc8");
  const std::string body = entry.substr(5);
  std::string expected;
  expected += "Stonewatch          ";  // 1-20
  expected += '\x02';                  // 21 kind
  appendFixed32(expected, 1500);       // 22-25
  appendFixed32(expected, 15);         // 26-29
  appendFixed32(expected, 600);        // 30-33
  expected += '\x03';                  // 34 emplacements
  // construction1 adds 1, construction2 adds 2, construction3 adds 4 and construction9 adds 8.
  // With construction2 at 0 that makes 13.
  expected += '\x0d';                  // 35 features 1 + 4 + 8
  expected += '\x00';                  // 36 owner system
  expected += '\x2d';                  // 37 damage 45
  expected += "<-QX->    ";            // 38-47
  expected += '\x06';                  // 48 flag code
  appendFixed16(expected, 412);        // 49-50
  appendFixed16(expected, 87);         // 51-52
  appendFixed32(expected, 123456);     // 53-56
  expected += '\x4d';                  // 57 construction value 77
  expected += '\x04';                  // 58 treasury guard
  appendFixed16(expected, 2006);       // 59-60
  appendFixed32(expected, 9000);       // 61-64
  expected += '\x07';                  // 65 slot
  expected += "     ";                 // 66-70
  EXPECT_EQ(body, expected);
}

// The slot is taken modulo 200, owner system and damage modulo 100, and the other one-byte fields
// here modulo 256, so flag code 300 is sent as 44. Negative values must become 0 before the
// remainder is taken: owner system -1 would otherwise name a real system such as 99.
TEST(CastleListTest, OneByteFieldsTravelModuloTheirBoundAndBelowZeroAsZero) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*set)(CastleRecord&);
    int slot;
    std::size_t position;  // 1-based in the body
    std::uint8_t byte;
  };
  const Case cases[] = {
      {"slot 250 mod 200", [](CastleRecord&) {}, 250, 65, 50},
      {"slot 200 mod 200", [](CastleRecord&) {}, 200, 65, 0},
      {"owner system 105 mod 100", [](CastleRecord& r) { r.ownerSystem = 105; }, 1, 36, 5},
      {"owner system -1 is no system 99", [](CastleRecord& r) { r.ownerSystem = -1; }, 1, 36, 0},
      {"owner system 300 mod 100 is the listing system", [](CastleRecord& r) { r.ownerSystem = 300; }, 1, 36, 0},
      {"owner system 355 mod 100", [](CastleRecord& r) { r.ownerSystem = 355; }, 1, 36, 55},
      {"damage 100 mod 100", [](CastleRecord& r) { r.damage = 100; }, 1, 37, 0},
      {"damage -5", [](CastleRecord& r) { r.damage = -5; }, 1, 37, 0},
      {"kind 258", [](CastleRecord& r) { r.kind = 258; }, 1, 21, 2},
      {"kind -1", [](CastleRecord& r) { r.kind = -1; }, 1, 21, 0},
      {"emplacements -1", [](CastleRecord& r) { r.emplacements = -1; }, 1, 34, 0},
      {"flag code 300", [](CastleRecord& r) { r.flagCode = 300; }, 1, 48, 44},
      {"construction value 1000", [](CastleRecord& r) { r.constructionValue = 1000; }, 1, 57, 232},
      {"construction value -77", [](CastleRecord& r) { r.constructionValue = -77; }, 1, 57, 0},
      {"treasury guard 255", [](CastleRecord& r) { r.treasuryGuard = 255; }, 1, 58, 255},
      {"treasury guard 256", [](CastleRecord& r) { r.treasuryGuard = 256; }, 1, 58, 0},
      {"emplacements 32767", [](CastleRecord& r) { r.emplacements = 32767; }, 1, 34, 255},
      {"damage 250 mod 100", [](CastleRecord& r) { r.damage = 250; }, 1, 37, 50},
  };
  const PlayerNameTable names;
  for (const Case& c : cases) {
    CastleRecord r = listedCastle();
    // Without a local owner the name comes from the record with all 17 bytes, which gives every
    // case the same entry length and a fixed start for the body.
    r.ownerPlayer = 0;
    r.ownerCharacter = "Brom             ";
    c.set(r);
    const std::string entry = encodeCastleListEntry(r, c.slot, names);
    ASSERT_EQ(entry.size(), 17 + 1 + 70u) << c.what;
    // The body begins at index 18, after 17 name bytes and the mark. Position 36, the owner
    // system, is therefore index 18 + 36 - 1 = 53.
    EXPECT_EQ(static_cast<std::uint8_t>(entry[18 + c.position - 1]), c.byte) << c.what;
  }
}

// The single-feature rows tie each field to its own bit, and the row with 15 checks that the bits
// do not disturb one another. Just one bit per field is sent, so what comes back is 0 or 1 even
// when the sender held a larger or negative number.
TEST(CastleListTest, FeatureBitsGoAndComeBack) {
  struct Case {
    std::int16_t c1, c2, c3, c9;
    std::uint8_t bits;
    std::int16_t back1, back2, back3, back9;
  };
  const PlayerNameTable names;
  for (const Case& c :
       {Case{0, 0, 0, 0, 0, 0, 0, 0, 0}, Case{1, 0, 0, 0, 1, 1, 0, 0, 0}, Case{0, 1, 0, 0, 2, 0, 1, 0, 0},
        Case{0, 0, 1, 0, 4, 0, 0, 1, 0}, Case{0, 0, 0, 1, 8, 0, 0, 0, 1}, Case{1, 1, 1, 1, 15, 1, 1, 1, 1},
        Case{3, 2, -1, 3, 1, 1, 0, 0, 0}, Case{300, 301, 0, 0, 2, 0, 1, 0, 0}}) {
    CastleRecord r;
    r.construction1 = c.c1;
    r.construction2 = c.c2;
    r.construction3 = c.c3;
    r.construction9 = c.c9;
    r.ownerCharacter = "Brom";
    const std::string entry = encodeCastleListEntry(r, 1, names);
    // The first byte 200 is the mark, since "Brom" contains none. A search from the end could stop
    // inside the body, where numbers may hold that value.
    const std::string body = entry.substr(entry.find('\xc8') + 1);
    EXPECT_EQ(static_cast<std::uint8_t>(body[34]), c.bits) << int(c.bits);
    const CastleRecord back = decodeCastleListBody(asBytes(body), "Brom", 3);
    EXPECT_EQ(back.construction1, c.back1) << int(c.bits);
    EXPECT_EQ(back.construction2, c.back2) << int(c.bits);
    EXPECT_EQ(back.construction3, c.back3) << int(c.bits);
    EXPECT_EQ(back.construction9, c.back9) << int(c.bits);
  }
}

TEST(CastleListTest, ReceivedBodyGivesTheRecordTheCastleListReaderStores) {
  const auto names = namesOf({"Vala             ", "Brom             "});
  const CastleRecord sent = listedCastle();
  const std::string entry = encodeCastleListEntry(sent, 7, names);
  const std::string owner = entry.substr(0, entry.find('\xc8'));
  // The receiver gets the name and the body separately. The view points into entry, which has to
  // outlive the call.
  const CastleRecord got = decodeCastleListBody(asBytes(entry).subspan(owner.size() + 1), owner, 4);

  EXPECT_EQ(got.name, sent.name);
  EXPECT_EQ(got.kind, sent.kind);
  EXPECT_EQ(got.guards, sent.guards);
  EXPECT_EQ(got.commanders, sent.commanders);
  EXPECT_EQ(got.bowmen, sent.bowmen);
  EXPECT_EQ(got.emplacements, sent.emplacements);
  EXPECT_EQ(got.damage, sent.damage);
  EXPECT_EQ(got.flag, sent.flag);
  EXPECT_EQ(got.flagCode, sent.flagCode);
  EXPECT_EQ(got.x, sent.x);
  EXPECT_EQ(got.y, sent.y);
  EXPECT_EQ(got.treasury, sent.treasury);
  EXPECT_EQ(got.constructionValue, sent.constructionValue);
  EXPECT_EQ(got.treasuryGuard, sent.treasuryGuard);
  EXPECT_EQ(got.gameWordG, sent.gameWordG);
  EXPECT_EQ(got.reserve, sent.reserve);
  EXPECT_EQ(got.construction1, 1);
  EXPECT_EQ(got.construction2, 0);
  EXPECT_EQ(got.construction3, 1);
  EXPECT_EQ(got.construction9, 1);
  // What the list does not carry, and what the receiver sets itself.
  EXPECT_EQ(got.ownerSystem, 4);  // 0 in the body: the listing system
  // The sender's player number 2 is not part of the body, so the receiver's record names its owner
  // by system and character name.
  EXPECT_EQ(got.ownerPlayer, 0);
  // "Brom" arrives without blanks and is padded to the 17 bytes of the stored field.
  EXPECT_EQ(got.ownerCharacter, "Brom             ");
  // The slot in the sender's own file, taken from body position 65.
  EXPECT_EQ(got.sourceSlot, 7);
  // The sender had 40 catapults, but the body has no place for them.
  EXPECT_EQ(got.catapults, 0);
  for (auto w : {got.gameWordA, got.gameWordB, got.gameWordC, got.gameWordD, got.gameWordE, got.gameWordF}) {
    EXPECT_EQ(w, 0);
  }
  // The decoded record also fills raw to match its fields, so raw can be compared or written
  // without encoding it first.
  EXPECT_EQ(got.raw, encodeCastle(got));
}

TEST(CastleListTest, OwnerSystemInTheBodyIsKeptAndLongOwnerNamesAreCut) {
  CastleRecord r;
  r.ownerSystem = 9;
  r.ownerCharacter = "Brom";
  const std::string entry = encodeCastleListEntry(r, 1, PlayerNameTable{});
  const std::string body = entry.substr(entry.find('\xc8') + 1);
  const CastleRecord got = decodeCastleListBody(asBytes(body), "A Name Of Twenty Chars", 4);
  EXPECT_EQ(got.ownerSystem, 9);
  // The name has 22 characters and is cut after 17, which leaves the blank behind "Twenty" as the
  // last one.
  EXPECT_EQ(got.ownerCharacter, "A Name Of Twenty ");
  // A body one byte short is refused as a whole instead of being filled up with zeros, unlike a
  // castle slot cut off by the end of its file.
  EXPECT_THROW(decodeCastleListBody(asBytes(body).first(69), "Brom", 4), DosError);
}

// The slot number is written without leading zeros, so the length of the file name varies.
TEST(CastleRecordTest, CastleLogFileNamesTheSlot) {
  EXPECT_EQ(castleLogFile(7), "playdng\\castle7.log");
  EXPECT_EQ(castleLogFile(99), "playdng\\castle99.log");
}

}  // namespace
}  // namespace km2
