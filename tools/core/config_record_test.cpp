/*
 * Checks the configuration record as bytes and as a file. The record tests decode a sample with
 * known fields and non-zero reserved bytes, encode it again and compare; the helpers for tag,
 * mailer and path run through tables of padded text. The file tests use a game directory of their
 * own to cover missing, empty, short and longer files.
 */
#include "tools/core/config_record.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_game.h"

namespace km2 {
namespace {

using testing::TestGame;
using O = ConfigRecord::Offset;
using Record = std::array<std::uint8_t, ConfigRecord::kSize>;

// Records are compared as strings, which hold zero bytes as well, so one comparison covers the
// whole record.
std::string asText(const Record& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Writes the characters without padding, so the caller supplies the blanks or zero bytes up to the
// field's width.
void putText(Record& r, std::size_t off, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) r[off + i] = static_cast<std::uint8_t>(text[i]);
}

void put16(Record& r, std::size_t off, int v) { encodeFixed16(Bytes(r), off, v); }

// A record with every field set and every reserved byte non-zero.
Record sampleRecord() {
  Record r{};
  // The pattern gives a zero at one offset only, 219, where 219 * 7 + 3 = 1536 is a multiple of
  // 256. That byte lies in gamePath and is overwritten below, so the reserved bytes are all
  // non-zero.
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i * 7 + 3);
  putText(r, O::sysopName, "Ada Sysop" + std::string(41, ' '));
  putText(r, O::bbsName, "The Moor BBS" + std::string(38, ' '));
  putText(r, O::inboundPath, "C:\\IN" + std::string(45, ' '));
  putText(r, O::outboundMailPath, "C:\\MAIL\\" + std::string(42, ' '));
  // This path mixes leading blanks, a trailing blank and zero bytes, to show that decoding returns
  // a field as stored and trims nothing.
  putText(r, O::gamePath, "  C:\\KM2 " + std::string(41, '\0'));
  // Two neighbouring one-byte fields are set at once: N for seasonsFollowDate and S for hemisphere
  // in the byte after it.
  putText(r, O::seasonsFollowDate, "NS");
  put16(r, O::maxTimePerCharacter, 120);
  putText(r, O::leagueTag, "KM");
  putText(r, O::bbsAddress, "1:234/56.7" + std::string(10, ' '));
  put16(r, O::dropFileType, 1);
  put16(r, O::turnsPerCharacter, 9999);
  // A negative value checks that the 16 bits are read back with their sign.
  put16(r, O::inactivityDays, -1);
  putText(r, O::deadPlayersWait, "N");
  put16(r, O::joustsPerDay, 255);
  put16(r, O::distanceBetweenCastles, 300);
  putText(r, O::mailerType, "Binkley" + std::string(13, ' '));
  put16(r, O::duelsPerDay, 7);
  return r;
}

TEST(ConfigRecordTest, DecodesEveryField) {
  const ConfigRecord c = decodeConfig(sampleRecord());
  EXPECT_EQ(c.sysopName, "Ada Sysop" + std::string(41, ' '));
  EXPECT_EQ(c.bbsName, "The Moor BBS" + std::string(38, ' '));
  EXPECT_EQ(c.inboundPath, "C:\\IN" + std::string(45, ' '));
  EXPECT_EQ(c.outboundMailPath, "C:\\MAIL\\" + std::string(42, ' '));
  EXPECT_EQ(c.gamePath, "  C:\\KM2 " + std::string(41, '\0'));
  EXPECT_EQ(c.seasonsFollowDate, 'N');
  EXPECT_EQ(c.hemisphere, 'S');
  EXPECT_EQ(c.maxTimePerCharacter, 120);
  EXPECT_EQ(c.leagueTag, "KM");
  EXPECT_EQ(c.bbsAddress, "1:234/56.7" + std::string(10, ' '));
  EXPECT_EQ(c.dropFileType, 1);
  EXPECT_EQ(c.turnsPerCharacter, 9999);
  EXPECT_EQ(c.inactivityDays, -1);
  EXPECT_EQ(c.deadPlayersWait, 'N');
  EXPECT_EQ(c.joustsPerDay, 255);
  EXPECT_EQ(c.distanceBetweenCastles, 300);
  EXPECT_EQ(c.mailerType, "Binkley" + std::string(13, ' '));
  EXPECT_EQ(c.duelsPerDay, 7);
  EXPECT_TRUE(isBinkley(c));
  EXPECT_FALSE(leagueTagMissing(c));
}

// Unchanged fields must come back byte for byte, including the zero bytes after gamePath, which
// blank padding would turn into spaces.
TEST(ConfigRecordTest, RoundTripKeepsEveryByte) {
  const Record original = sampleRecord();
  EXPECT_EQ(asText(encodeConfig(decodeConfig(original))), asText(original));
}

TEST(ConfigRecordTest, ChangedFieldsKeepTheReservedBytes) {
  const Record original = sampleRecord();
  ConfigRecord c = decodeConfig(original);
  c.sysopName = "Bo";
  c.leagueTag = "ZZ";
  c.turnsPerCharacter = 42;
  c.duelsPerDay = 3;
  const Record encoded = encodeConfig(c);

  // The reserved bytes are the gap from the end of gamePath at 250 to seasonsFollowDate at 310,
  // and the single byte 340 between turnsPerCharacter and inactivityDays. Their non-zero pattern
  // would show an encoder that starts from an empty record.
  for (std::size_t off = 250; off < 310; ++off) EXPECT_EQ(encoded[off], original[off]) << off;
  EXPECT_EQ(encoded[340], original[340]);
  const std::string text = asText(encoded);
  EXPECT_EQ(text.substr(O::sysopName, 50), "Bo" + std::string(48, ' '));
  EXPECT_EQ(text.substr(O::leagueTag, 2), "ZZ");
  EXPECT_EQ(decodeFixed16(ConstBytes(encoded), O::turnsPerCharacter), 42);
  EXPECT_EQ(decodeFixed16(ConstBytes(encoded), O::duelsPerDay), 3);
  EXPECT_EQ(text.substr(O::bbsName, 50), asText(original).substr(O::bbsName, 50));
}

TEST(ConfigRecordTest, DefaultsForSetup) {
  const ConfigRecord c = defaultConfig();
  // Starts from zero bytes, which is also what the text fields and dropFileType are expected to
  // hold, so those are not set below.
  Record expected{};
  expected[O::seasonsFollowDate] = 'Y';
  expected[O::hemisphere] = 'N';
  put16(expected, O::maxTimePerCharacter, 60);
  put16(expected, O::turnsPerCharacter, 1500);
  put16(expected, O::inactivityDays, 40);
  expected[O::deadPlayersWait] = 'Y';
  put16(expected, O::joustsPerDay, 6);
  put16(expected, O::distanceBetweenCastles, 20);
  put16(expected, O::duelsPerDay, 3);

  EXPECT_EQ(asText(encodeConfig(c)), asText(expected));
  EXPECT_EQ(c.seasonsFollowDate, 'Y');
  EXPECT_EQ(c.maxTimePerCharacter, 60);
  EXPECT_EQ(c.duelsPerDay, 3);
  EXPECT_EQ(c.gamePath, std::string(50, '\0'));
  EXPECT_TRUE(leagueTagMissing(c));
  EXPECT_FALSE(isBinkley(c));
}

// Assigning one text field pads that field with blanks, while its untouched neighbour keeps its
// zero bytes.
TEST(ConfigRecordTest, SetFieldOfAFreshRecordIsBlankPadded) {
  ConfigRecord c = defaultConfig();
  c.bbsName = "New BBS";
  const std::string text = asText(encodeConfig(c));
  EXPECT_EQ(text.substr(O::bbsName, 50), "New BBS" + std::string(43, ' '));
  EXPECT_EQ(text.substr(O::sysopName, 50), std::string(50, '\0'));
}

TEST(ConfigRecordTest, LeagueTagOfBlanksOrZeroBytesIsMissing) {
  // The length is given for texts with a zero byte inside, because a plain literal would end at
  // that byte. One real character in either position is enough for the tag to count as present.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"  ", true},  {std::string(2, '\0'), true},   {std::string(" \0", 2), true}, {"KM", false},
      {" K", false}, {std::string("K\0", 2), false},
  };
  for (const auto& [tag, missing] : cases) {
    ConfigRecord c = defaultConfig();
    c.leagueTag = tag;
    EXPECT_EQ(leagueTagMissing(c), missing) << '[' << tag << ']';
  }
}

TEST(ConfigRecordTest, MailerTypeBinkley) {
  // The first two rows hold the same name padded in the two possible ways; a field of zero bytes
  // must not match.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Binkley" + std::string(13, ' '), true}, {"Binkley" + std::string(13, '\0'), true},
      {"Frontdoor/D'Bridge  ", false},          {"[None]" + std::string(14, ' '), false},
      {std::string(20, '\0'), false},
  };
  for (const auto& [mailer, binkley] : cases) {
    ConfigRecord c = defaultConfig();
    c.mailerType = mailer;
    EXPECT_EQ(isBinkley(c), binkley) << mailer;
  }
}

TEST(ConfigRecordTest, ConfiguredPathsEndInExactlyOneBackslash) {
  // Blanks may stand on both sides or after a final backslash, and zero padding must be cut before
  // the backslash is added. A final slash is kept as a separator, and an unset field stays empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" C:\\KM2 ", "C:\\KM2\\"},
      {"C:\\KM2\\", "C:\\KM2\\"},
      {"  C:\\KM2\\   ", "C:\\KM2\\"},
      {"C:\\KM2" + std::string(44, '\0'), "C:\\KM2\\"},
      {"C:\\KM2" + std::string(44, ' '), "C:\\KM2\\"},
      {"game/", "game/"},
      {"", ""},
      {std::string(50, '\0'), ""},
  };
  for (const auto& [field, path] : cases) EXPECT_EQ(normalizeConfiguredPath(field), path) << '[' << field << ']';
}

// Reading creates the file as a side effect but leaves it empty, so a second read still reports no
// configuration.
TEST(ConfigFileTest, MissingFileIsAbsentAndLeftEmpty) {
  TestGame game;
  EXPECT_FALSE(readConfigFile(game.fs, "km2.cfg").has_value());
  EXPECT_TRUE(game.exists("km2.cfg"));
  EXPECT_EQ(game.read("km2.cfg"), "");
}

TEST(ConfigFileTest, EmptyFileIsAbsent) {
  TestGame game;
  game.write("km2.cfg", "");
  EXPECT_FALSE(readConfigFile(game.fs, "km2.cfg").has_value());
}

TEST(ConfigFileTest, ShortFileReadsAsFarAsItGoes) {
  TestGame game;
  const Record full = sampleRecord();
  // Offset 316 plus 4 gives a file of 320 bytes. Of the address 1:234/56.7 only 1:23 is present,
  // and the fields after it lie wholly past the end.
  const std::size_t length = O::bbsAddress + 4;  // ends inside the BBS address
  game.write("km2.cfg", asText(full).substr(0, length));

  const std::optional<ConfigRecord> c = readConfigFile(game.fs, "km2.cfg");

  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->sysopName, "Ada Sysop" + std::string(41, ' '));
  EXPECT_EQ(c->leagueTag, "KM");
  EXPECT_EQ(c->bbsAddress, "1:23" + std::string(16, '\0'));
  EXPECT_EQ(c->turnsPerCharacter, 0);
  EXPECT_EQ(c->duelsPerDay, 0);
  // The bytes kept in raw are filled up with zeros too, so a later encode gives a record of full
  // size.
  EXPECT_EQ(asText(c->raw), asText(full).substr(0, length) + std::string(ConfigRecord::kSize - length, '\0'));
}

// One byte is the shortest file that counts as a configuration; only an empty one is reported as
// absent.
TEST(ConfigFileTest, OneByteFileIsARecordOfZeros) {
  TestGame game;
  game.write("km2.cfg", "A");
  const std::optional<ConfigRecord> c = readConfigFile(game.fs, "km2.cfg");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->sysopName, "A" + std::string(49, '\0'));
  EXPECT_EQ(c->maxTimePerCharacter, 0);
}

TEST(ConfigFileTest, FileFoundWhateverItsCase) {
  TestGame game;
  // Written in capitals and read in small letters: the lookup must ignore case, as DOS does.
  game.write("KM2.CFG", asText(sampleRecord()));
  const std::optional<ConfigRecord> c = readConfigFile(game.fs, "km2.cfg");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->leagueTag, "KM");
}

// Covers each relation between the old file's length and the record size. Bytes inside the first
// 370 are replaced, and only those behind them are kept.
TEST(ConfigFileTest, WriteReplacesTheRecordAndKeepsWhatFollowsIt) {
  const std::string tail = "SETUP data after the record..";
  struct Case {
    const char* what;
    std::optional<std::string> before;
    std::string after;  // kept behind the new record
  };
  // The last row has 29 characters and a final byte 0x1a, the DOS end-of-file mark, which has to
  // be copied like any other byte. The old file is 400 bytes long, and so is the new one.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, ""},
      {"empty", "", ""},
      {"short", std::string(100, 'x'), ""},
      {"exactly the record", std::string(ConfigRecord::kSize, 'x'), ""},
      {"30 bytes after the record", std::string(ConfigRecord::kSize, 'x') + tail + "\x1a", tail + "\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestGame game;
    if (c.before) game.write("km2.cfg", *c.before);
    // One field differs from the sample, so the written record comes from the fields and is not
    // just the old bytes copied through.
    ConfigRecord config = decodeConfig(sampleRecord());
    config.duelsPerDay = 3;

    writeConfigFile(game.fs, "km2.cfg", config);

    EXPECT_EQ(game.read("km2.cfg"), asText(encodeConfig(config)) + c.after);
    // No second file may remain in the directory, which shows that the temporary file is gone
    // after the rewrite.
    EXPECT_EQ(game.files(""), std::vector<std::string>{"km2.cfg"});
    const std::optional<ConfigRecord> back = readConfigFile(game.fs, "km2.cfg");
    ASSERT_TRUE(back.has_value());
    // The kept bytes behind the record must not disturb reading it back.
    EXPECT_EQ(asText(encodeConfig(*back)), asText(encodeConfig(config)));
  }
}

}  // namespace
}  // namespace km2
