/*
 * Checks how the sort functions split a game file into records and what each destination gets.
 * Most tests pass literal file text to one of them and hand the result to expectOnly, which joins
 * the records with byDestination and compares every system's bytes and the drop reasons. The cut
 * test looks at the records themselves instead, at their offsets and the cut flag. In the expected
 * bytes of gold, spells, bounties, armies and assassins, a byte 200 ends each text.
 */
#include "tools/outbound/outgoing_records.h"

#include <gtest/gtest.h>

#include "platform/coding.h"

namespace km2 {
namespace {

std::string i16(int v) {
  std::string s;
  appendFixed16(s, v);
  return s;
}
std::string i32(long long v) {
  std::string s;
  appendFixed32(s, v);
  return s;
}

// Only the destinations named hold records, and none was dropped unless named.
void expectOnly(const SortedRecords& sorted, const std::vector<std::pair<int, std::string>>& expected,
                const std::vector<std::string>& dropped = {}) {
  // A destination may stand only once in expected, with its records joined into one string: on a
  // repeat the later entry replaces the earlier. Systems not listed must come out empty.
  const RecordsByDestination records = byDestination(sorted);
  for (int d = 0; d <= kMaxSystem; ++d) {
    std::string want;
    for (const auto& [destination, packed] : expected) {
      if (destination == d) want = packed;
    }
    EXPECT_EQ(records[static_cast<std::size_t>(d)], want) << "destination " << d;
  }
  std::vector<std::string> why;
  for (const OutgoingRecord& record : sorted) {
    if (!record.dropped.empty()) why.push_back(record.dropped);
  }
  EXPECT_EQ(why, dropped);
}

TEST(SortGoldTest, RecordsGoToTheirDestinationInFileOrder) {
  // The two records for 5 are joined although one for 7 stands between them. The destination may
  // have blanks around it, and the amount is rounded: 42.6 is sent as 43.
  const auto sorted = sortGold(
      "Ann\r\nFrom Bob\r\n100\r\n5\r\n"
      "Cid\r\nRefund\r\n-250\r\n 7 \r\n"
      "Dee\r\nAward\r\n42.6\r\n5\r\n");
  expectOnly(sorted, {{5,
                       "Ann\xc8"
                       "From Bob\xc8" +
                           i32(100) +
                           "Dee\xc8"
                           "Award\xc8" +
                           i32(43)},
                      {7, "Cid\xc8Refund\xc8" + i32(-250)}});
}

TEST(SortGoldTest, UnsendableRecordsAreDropped) {
  struct Case {
    const char* why;
    std::string record;
    bool sent;
  };
  // The amounts stand on both sides of the two limits: 1999999 and -5000 still reach slot 12,
  // while 2000000 and -5001 do not.
  const std::vector<Case> cases = {
      {"long destination line", "Ann\r\nX\r\n10\r\n0005\r\n", false},
      {"printed-number destination of two digits", "Ann\r\nX\r\n10\r\n 12 \r\n", true},
      {"amount 2000000", "Ann\r\nX\r\n2000000\r\n12\r\n", false},
      {"amount 1999999", "Ann\r\nX\r\n1999999\r\n12\r\n", true},
      {"amount -5000", "Ann\r\nX\r\n-5000\r\n12\r\n", true},
      {"amount -5001", "Ann\r\nX\r\n-5001\r\n12\r\n", false},
      {"amount beyond 32 bits", "Ann\r\nX\r\n99999999999\r\n12\r\n", false},
      {"destination not a system", "Ann\r\nX\r\n10\r\n0\r\n", false},
  };
  for (const Case& c : cases) {
    const auto sorted = sortGold(c.record);
    EXPECT_EQ(!byDestination(sorted)[12].empty(), c.sent) << c.why;
  }
}

TEST(SortGoldTest, FileEndingInsideARecordReadsEmptyLines) {
  // Bob's destination reads as an empty text, which names no system, so no slot gets the record;
  // it gives no drop reason either.
  const auto sorted = sortGold("Ann\r\nX\r\n10\r\n3\r\nBob\r\n");
  expectOnly(sorted, {{3, "Ann\xc8X\xc8" + i32(10)}});
}

TEST(SortAssassinsTest, RecordLayout) {
  // The destination is the second line here, not the last as in gold. Blanks after the victim are
  // trimmed, and 250 becomes the single byte fa.
  const auto sorted = sortAssassins("Killer\r\n4\r\nVictim   \r\n3\r\n250\r\n");
  expectOnly(sorted, {{4, "Killer\xc8Victim\xc8\x03\xfa"}});
}

// The game may still be writing the record the file ends inside: a line, or
// the LF of its last line end, still missing. Only whole records come before.
TEST(SortRecordsTest, TheRecordTheFileEndsInsideIsCut) {
  struct Case {
    const char* kind;
    SortedRecords (*sort)(std::string_view);
    std::string whole;  // one whole record
    std::string cut;    // the start of the next one
  };
  const std::vector<Case> cases = {
      {"assassins, four of five lines", sortAssassins, "Killer\r\n4\r\nVictim\r\n3\r\n250\r\n",
       "Killer\r\n4\r\nVictim\r\n3\r\n"},
      {"gold, its last line end not yet written", sortGold, "Ann\r\nX\r\n10\r\n3\r\n", "Bob\r\nY\r\n5\r\n3"},
      {"gold, the CR of the last line end only", sortGold, "Ann\r\nX\r\n10\r\n3\r\n", "Bob\r\nY\r\n5\r\n3\r"},
      {"spells", sortSpells, "Mage\r\nT\r\n7\r\n9\r\n", "Mage\r\n"},
      {"bounties", sortBounties, "Ann\r\nBob\r\n5\r\n2\r\n", "Ann\r\nBob\r\n"},
      {"armies", sortArmies, "A\r\nB\r\n1\r\n2\r\n3\r\n4\r\n6\r\n", "A\r\nB\r\n1\r\n2\r\n3\r\n4\r\n"},
      {"dates", sortReturnedDates, " 3 \r\n12-20-202601:02:03\r\n", " 3 \r\n"},
      {"castle commands, a value missing", sortCastleCommands, " 4 \r\nAnn\r\nR\r\n 9  0  0  0  0\r\n",
       " 4 \r\nAnn\r\nR\r\n 9  0  0  0\r\n"},
      {"castle commands, the last value maybe not whole", sortCastleCommands, " 4 \r\nAnn\r\nR\r\n 9  0  0  0  0\r\n",
       " 4 \r\nAnn\r\nR\r\n 9  0  0  0  1"},
      {"notices, no end byte yet", sortNotices, "\xc8\x03hi\xc9", "\xc8\x03ho"},
      {"notices, two bytes", sortNotices, "\xc8\x03hi\xc9", "\xc8\x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The joined text is a temporary, but the records hold offsets and strings of their own and
    // outlive it. The first must end exactly where the cut one begins, with its last line end or
    // end byte included.
    const SortedRecords sorted = c.sort(c.whole + c.cut);
    ASSERT_EQ(sorted.size(), 2U);
    EXPECT_FALSE(sorted[0].cut);
    EXPECT_EQ(sorted[0].end, c.whole.size());
    EXPECT_TRUE(sorted[1].cut);
    EXPECT_EQ(sorted[1].begin, c.whole.size());
    EXPECT_EQ(sorted[1].end, c.whole.size() + c.cut.size());
    EXPECT_FALSE(c.sort(c.whole).back().cut);
  }
}

TEST(SortAssassinsTest, RecordWithAValueBeyondOneByteIsDroppedAlone) {
  struct Case {
    const char* a;
    const char* b;
    const char* why;
  };
  // Rounding comes before the range check, so 255.5 fails as 256. With 40000 and -7 in one record
  // only the first bad value is named.
  for (const Case& c :
       {Case{"300", "1", "value 300 does not fit one byte"}, Case{"1", "-1", "value -1 does not fit one byte"},
        Case{"255.5", "2", "value 256 does not fit one byte"},  // halves round to even
        Case{"40000", "-7", "value 40000 does not fit one byte"}}) {
    SCOPED_TRACE(c.why);
    // The bad record stands between two good ones, which shows that reading goes on at the right
    // line. In Bob's record 254.5 becomes 254, byte fe. The explicit length 8 is needed because
    // Ann's value 0 is a zero byte, which would end a plain literal.
    expectOnly(sortAssassins("Ann\r\n4\r\nX\r\n0\r\n255\r\n"
                             "Killer\r\n4\r\nVictim\r\n" +
                             std::string(c.a) + "\r\n" + c.b +
                             "\r\n"
                             "Bob\r\n5\r\nY\r\n254.5\r\n1\r\n"),
               {{4, std::string("Ann\xc8X\xc8\0\xff", 8)}, {5, "Bob\xc8Y\xc8\xfe\x01"}}, {c.why});
  }
}

TEST(SortNoticesTest, CopiesTheNoticeBytesOfEachDestination) {
  // Literals are split where a letter a to f follows a hex escape, since the compiler would read
  // it as part of the escape.
  const std::string content = std::string("\xc8\x03") +
                              "Ann\xc8"
                              "abc\xc9" +
                              "\xc8\x05"
                              "Bob\xc8"
                              "de\xc9" +
                              "\xc8\x03"
                              "\x14"
                              "daily.log\xc8"
                              "xyz";  // the last without its 201
  const auto sorted = sortNotices(content);
  // The opening 200 and the destination byte are left out, while a 200 inside a notice is kept.
  // The last notice gets the 201 it lacks in the file.
  expectOnly(sorted, {{3,
                       "Ann\xc8"
                       "abc\xc9\x14"
                       "daily.log\xc8"
                       "xyz\xc9"},
                      {5,
                       "Bob\xc8"
                       "de\xc9"}});
}

TEST(SortNoticesTest, FewerThanThreeBytesLeftEndTheFile) {
  // The length 6 covers c8 03 61 c9 and the two bytes left over, which add nothing to destination
  // 3.
  const auto sorted =
      sortNotices(std::string("\xc8\x03"
                              "a\xc9"
                              "\xc8\x03",
                              6));
  expectOnly(sorted, {{3, "a\xc9"}});
}

TEST(SortSpellsTest, RecordLayout) {
  const auto sorted = sortSpells("Mage\r\nTarget\r\n7\r\n9\r\n");
  expectOnly(sorted, {{9, "Mage\xc8Target\xc8\x07"}});
}

TEST(SortSpellsTest, SpellNumberBeyondOneByteDropsThatRecordOnly) {
  // 255 is the highest spell number that fits. The reasons keep file order although the dropped
  // records name different systems.
  const auto sorted = sortSpells(
      "Mage\r\nAnn\r\n256\r\n9\r\n"
      "Mage\r\nBob\r\n255\r\n9\r\n"
      "Seer\r\nCid\r\n-1\r\n3\r\n");
  expectOnly(sorted,
             {{9,
               "Mage\xc8"
               "Bob\xc8\xff"}},
             {"value 256 does not fit one byte", "value -1 does not fit one byte"});
}

TEST(SortBountiesTest, RecordLayout) {
  const auto sorted = sortBounties("Ann\r\nBob\r\n5000\r\n2\r\n");
  expectOnly(sorted, {{2,
                       "Ann\xc8"
                       "Bob\xc8" +
                           i32(5000)}});
}

TEST(SortArmiesTest, RecordLayout) {
  const auto sorted = sortArmies("Ann\r\nBob\r\n10\r\n2\r\n-3\r\n400000\r\n6\r\n");
  expectOnly(sorted, {{6,
                       "Ann\xc8"
                       "Bob\xc8" +
                           i32(10) + i32(2) + i32(-3) + i32(400000)}});
}

TEST(SortCastleCommandsTest, TailsByCommandCode) {
  // The code picks the tail. N has two 16-bit values and a name of 12 characters: "Dragonkeep
  // Castle" is cut to "Dragonkeep C" and "Tor" is filled with blanks. XK has two 16-bit and five
  // 32-bit values, read on across a line end; R has two and three.
  const auto sorted = sortCastleCommands(
      " 4 \r\nAnn\r\nN\r\n 10 , 20, Dragonkeep Castle\r\n"
      " 4 \r\nBob\r\nXK\r\n 1  2  3  4\r\n 5  6  7\r\n"
      " 5 \r\nCid\r\nR\r\n 9  0  0  0  0\r\n"
      " 4 \r\nDee\r\nN\r\n 1  2  Tor\r\n");
  expectOnly(sorted, {{4, "Ann\xc8N" + i16(10) + i16(20) + "Dragonkeep C" + "Bob\xc8XK" + i16(1) + i16(2) + i32(3) +
                              i32(4) + i32(5) + i32(6) + i32(7) + "Dee\xc8N" + i16(1) + i16(2) + "Tor         "},
                      {5, "Cid\xc8R" + i16(9) + i16(0) + i32(0) + i32(0) + i32(0)}});
}

TEST(SortCastleCommandsTest, MissingCodeLineReadsAsOneBlank) {
  const auto sorted = sortCastleCommands(" 4 \r\nAnn\r\n");
  expectOnly(sorted, {{4, "Ann\xc8 " + i16(0) + i16(0) + i32(0) + i32(0) + i32(0)}});
}

TEST(SortCastleCommandsTest, ValuesMissingBeforeTrailingLineEndsReadAsZero) {
  const std::string zeros = i16(0) + i16(0) + i32(0) + i32(0) + i32(0);
  // Values not found by the end of the content become 0, so 1 and 2 are followed by three zeros;
  // the missing name of N becomes 12 blanks.
  expectOnly(sortCastleCommands(" 4 \r\nAnn\r\nA\r\n\r\n"), {{4,
                                                              "Ann\xc8"
                                                              "A" +
                                                                  zeros}});
  expectOnly(sortCastleCommands(" 4 \r\nAnn\r\nA\r\n 1  2 \r\n  \r\n"),
             {{4,
               "Ann\xc8"
               "A" +
                   i16(1) + i16(2) + i32(0) + i32(0) + i32(0)}});
  expectOnly(sortCastleCommands(" 4 \r\nAnn\r\nN\r\n 1  2 \r\n\r\n"),
             {{4, "Ann\xc8N" + i16(1) + i16(2) + std::string(12, ' ')}});
}

TEST(SortReturnedDatesTest, OnlyTheFirstRecordPerDestination) {
  const auto sorted = sortReturnedDates(
      " 3 \r\n12-20-202601:02:03\r\n"
      " 5 \r\n12-21-202604:05:06\r\n"
      " 3 \r\n12-21-202607:08:09\r\n");
  // The later record for 3 is left out without a drop reason.
  expectOnly(sorted, {{3, "12-20-202601:02:03"}, {5, "12-21-202604:05:06"}});
}

}  // namespace
}  // namespace km2
