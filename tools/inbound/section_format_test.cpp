/*
 * Feeds hand-built byte strings to the section readers and to PacketReader, then checks both what
 * comes out and which byte is read next. The second check counts as much as the first, since a
 * reader that stops a byte early or late would have whatever follows read from the wrong place.
 * The wrappers around collect turn the readers' callbacks into vectors, and marker bytes such as X
 * behind a list show where it stopped. Player lists are both read and walked, by different code,
 * so there a reader that keeps every entry sets the position that readers keeping fewer must
 * reach.
 */
#include "tools/inbound/section_format.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"
#include "tests/support/packet_builder.h"

namespace km2 {
namespace {

namespace pb = packet_builder;

// The reader keeps the last two bytes of a file as its signature.
PacketReader readerOf(const std::string& bytes) { return PacketReader(bytes + "SS"); }

// The records a reader hands over, in order.
template <class Record, class Reader>
std::vector<Record> collect(Reader read) {
  std::vector<Record> records;
  // The record is copied because the reader passes a reference to an object that lives for one
  // turn of its loop.
  read([&records](const Record& r) { records.push_back(r); });
  return records;
}
std::vector<ListRecord> listRecords(PacketReader& in, std::size_t fixedSize) {
  return collect<ListRecord>([&](auto each) { readListRecords(in, fixedSize, each); });
}
std::vector<NoticeRecord> noticeRecords(PacketReader& in) {
  return collect<NoticeRecord>([&](auto each) { readNoticeRecords(in, each); });
}
// The default keep is larger than the lists it is used on, so readPlayerList returns from its own
// loop and never starts the walk. A smaller keep brings the walk in.
std::vector<PlayerListEntry> playerList(PacketReader& in, std::size_t keep = 100) {
  return collect<PlayerListEntry>([&](auto each) { readPlayerList(in, keep, each); });
}
std::vector<CastleListEntry> castleList(PacketReader& in) {
  return collect<CastleListEntry>([&](auto each) { readCastleList(in, each); });
}

TEST(PacketReader, NeverReadsTheSignatureBytes) {
  // The literal is split after \xc8 because a hex escape takes in every hex digit that follows,
  // and the c and d of the text are hex digits. Of the seven bytes the last two are the signature,
  // which leaves ab, the separator and cd.
  PacketReader in(
      "ab\xc8"
      "cdSS");
  EXPECT_EQ(in.readField(200, 255).text, "ab");
  const PacketReader::Field rest = in.readField(200, 255);
  EXPECT_EQ(rest.text, "cd");
  EXPECT_FALSE(rest.ender.has_value());
  EXPECT_TRUE(in.atEnd());
  EXPECT_FALSE(in.readByte().has_value());
  EXPECT_EQ(in.readBytes(5), "");
}

TEST(PacketReader, AFileOfTwoBytesOrLessHoldsNoData) {
  // Lengths 0 and 1 are those where taking two signature bytes off an unsigned length would wrap
  // to a huge count; length 2 leaves exactly no data.
  for (const std::string bytes : {"", "a", "ab"}) {
    PacketReader in(bytes);
    EXPECT_TRUE(in.atEnd()) << bytes;
  }
}

TEST(ListRecords, ReadsRecordsUpToTheListEndWithOneLookAheadByte) {
  // After the first record's four fixed bytes the look-ahead takes the B of the second Brom, which
  // must be put back in front of "rom". After the second record the look-ahead is the list end
  // itself, so nothing of NEXT is consumed.
  PacketReader in = readerOf(pb::goldRecord("Aelin", "Brom", 250) + pb::goldRecord("Brom", "Kel", -120) +
                             "\xff"
                             "NEXT");
  const std::vector<ListRecord> records = listRecords(in, kGoldFixedPart);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].first, "Aelin");
  EXPECT_EQ(records[0].second, "Brom");
  EXPECT_EQ(records[0].fixed, pb::int32(250));
  EXPECT_EQ(records[1].first, "Brom");
  EXPECT_EQ(records[1].fixed, pb::int32(-120));
  EXPECT_EQ(in.readBytes(4), "NEXT");
}

TEST(ListRecords, FixedPartsAreReadAsTheyAreEvenWhenTheyHoldTheListEndByte) {
  // The amount -1 is stored as four 0xff bytes, the same value as the list end. They are taken by
  // count and not searched, so the fifth 0xff is the one that ends the list and 0xcd (205) comes
  // next.
  PacketReader in = readerOf(pb::goldRecord("Aelin", "Brom", -1) + "\xff\xcd\xff");
  const std::vector<ListRecord> records = listRecords(in, kGoldFixedPart);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].fixed, "\xff\xff\xff\xff");
  EXPECT_EQ(in.readByte(), 205);
}

TEST(ListRecords, AnEmptyListReadsOnlyItsEndByte) {
  PacketReader in = readerOf("\xff\xcd");
  EXPECT_TRUE(listRecords(in, kSpellFixedPart).empty());
  EXPECT_EQ(in.readByte(), 205);
}

TEST(ListRecords, ARecordCutShortIsNotReturned) {
  const std::string whole = pb::armyRecord("Aelin", "Brom", 1, 2, 3, 4);
  // The cuts fall in both names and in the fixed part. At cut 1 the look-ahead has already taken
  // the A, and the field read after it finds no data. Cut 0 is left out because it leaves no
  // partial record, and the full size because it would give a second whole one.
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    PacketReader in = readerOf(pb::armyRecord("Brom", "Kel", 5, 6, 7, 8) + whole.substr(0, cut));
    const std::vector<ListRecord> records = listRecords(in, kArmyFixedPart);
    ASSERT_EQ(records.size(), 1u) << "cut at " << cut;
    EXPECT_EQ(records[0].first, "Brom");
    EXPECT_TRUE(in.atEnd());
  }
}

TEST(ListRecords, AListEndInsideARecordEndsTheList) {
  // The look-ahead takes K, then the first field gives "el" ended by 255 instead of the separator.
  // The partial record is dropped but its end byte is consumed, so reading goes on at AFTER.
  PacketReader in = readerOf(pb::spellRecord("Aelin", "Brom", 4) +
                             "Kel\xff"
                             "AFTER");
  const std::vector<ListRecord> records = listRecords(in, kSpellFixedPart);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(in.readBytes(5), "AFTER");
}

TEST(NoticeRecords, EndTheirTextWithByte201AndTheListWith255) {
  PacketReader in = readerOf(pb::noticeRecord("Aelin", "Hi\r", 4) + pb::noticeRecord("#ALL", "All\r", 4) +
                             "\xff"
                             "X");
  const std::vector<NoticeRecord> records = noticeRecords(in);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target, "Aelin");
  // The reader hands the text over still scrambled. Scrambling it again with the same number, 4,
  // gives the plain text back.
  EXPECT_EQ(scrambleText(records[0].scrambledText, 4), "Hi\r");
  EXPECT_EQ(records[1].target, "#ALL");
  EXPECT_EQ(in.readByte(), 'X');
}

TEST(NoticeRecords, ATextEndedByTheListEndStillCountsAndEndsTheList) {
  // Here 255 has already been consumed as the end of the text, so no look-ahead may be read after
  // it; one more byte would swallow the X.
  PacketReader in = readerOf(std::string("Aelin\xc8") +
                             "text\xff"
                             "X");
  const std::vector<NoticeRecord> records = noticeRecords(in);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].scrambledText, "text");
  EXPECT_EQ(in.readByte(), 'X');
}

TEST(PlayerList, DeletedPlayersCarryNoDataAndLongNamesKeepTheirData) {
  const std::string longName(20, 'L');
  // The leading # alone decides whether 43 data bytes follow, not the length of the name. Reading
  // data after #Gone would eat into the entry of the long name and shift all that follows.
  PacketReader in = readerOf(pb::playerEntry("Brom") + pb::playerEntry("#Gone") + pb::playerEntry(longName) +
                             pb::playerEntry("Aelin", 'a') +
                             "\xff"
                             "X");
  const std::vector<PlayerListEntry> entries = playerList(in);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].data, std::string(43, 'd'));
  EXPECT_EQ(entries[1].name, "#Gone");
  EXPECT_TRUE(entries[1].data.empty());
  EXPECT_EQ(entries[2].name, longName);
  EXPECT_EQ(entries[2].data, std::string(43, 'd'));
  EXPECT_EQ(entries[3].name, "Aelin");
  EXPECT_EQ(entries[3].data, std::string(43, 'a'));
  EXPECT_EQ(in.readByte(), 'X');
}

// Entries past the ones kept are walked by other code; it must end where the
// reader of every entry ends, whatever the entries hold.
TEST(PlayerList, EntriesPastTheOnesKeptAreWalkedToTheSamePlace) {
  // Both strings are 43 bytes long, the size of a player's data. One has a separator as its last
  // byte and the other a list end as its first, right beside the places where a walk off by one
  // would look for a name's end.
  const std::string separatorInData = std::string(42, 'd') + "\xc8";
  const std::string listEndInData = "\xff" + std::string(42, 'd');
  const std::string entries = pb::playerEntry("Brom") + pb::playerEntry("#Gone") + pb::playerEntry("") + "#\xc8" +
                              std::string("Kel\xc8") + separatorInData + "Ash\xc8" + listEndInData +
                              pb::playerEntry(std::string(20, 'L'));
  struct Case {
    const char* what;
    std::string list;
    std::optional<std::uint8_t> next;  // the byte read after the list
  };
  const Case cases[] = {
      {"ended by the list end", entries + "\xff" + "X", 'X'},
      {"a name cut by the data end", entries + "Half", std::nullopt},
      {"data cut by the data end", entries + "Half\xc8" + std::string(42, 'd'), std::nullopt},
      {"a list end in a name", entries + "Ha\xff" + "X", 'X'},
  };
  for (const Case& c : cases) {
    PacketReader all = readerOf(c.list);
    // All seven entries are kept here, so this reader never walks and its final position can serve
    // as the reference.
    const std::vector<PlayerListEntry> every = playerList(all);
    ASSERT_EQ(every.size(), 7u) << c.what;
    EXPECT_EQ(every[5].data, listEndInData) << c.what;
    const std::optional<std::uint8_t> next = all.readByte();
    EXPECT_EQ(next, c.next) << c.what;
    // The change from reading to walking is tried before each entry and after the last. With 0 all
    // entries are walked; with 7 only the list's ending is left to the walk.
    for (const std::size_t keep : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
      PacketReader in = readerOf(c.list);
      const std::vector<PlayerListEntry> kept = playerList(in, keep);
      ASSERT_EQ(kept.size(), keep) << c.what << ", keeping " << keep;
      for (std::size_t i = 0; i < keep; ++i) EXPECT_EQ(kept[i].name, every[i].name) << c.what << ", entry " << i;
      // The reference reader has already read the byte after the list, so one is taken off its
      // position, except where the data had ended and that read moved nothing.
      EXPECT_EQ(in.position(), all.position() - (next ? 1 : 0)) << c.what << ", keeping " << keep;
      EXPECT_EQ(in.readByte(), c.next) << c.what << ", keeping " << keep;
    }
  }
}

// The walk takes an entry first as one whose name is as long as the last
// one's; each entry here looks so at the byte where that name would end.
TEST(PlayerList, EntriesThatOnlySeemAsLongAsTheLastAreWalkedToTheSamePlace) {
  // The first Brom walked sets the remembered name length to 4, so each later entry is tried as 4
  // + 1 + 43 = 48 bytes long.
  std::string run;
  for (int n = 0; n < 5; ++n) run += pb::playerEntry("Brom");
  struct Case {
    const char* what;
    std::string tail;
    std::optional<std::uint8_t> next;  // the byte read after the list
  };
  // In the first case byte 4 is a separator, but the search of the four bytes before it finds one
  // at 2, so the guess is refused. In the second the # refuses it, and the 60 X bytes make sure
  // that 48 bytes are there to jump over. In the last only 47 bytes remain, one too few for the
  // guess.
  const Case cases[] = {
      {"a shorter name, a separator in its data", "Br\xc8" + std::string("d\xc8") + std::string(41, 'd') + "\xff" + "X",
       'X'},
      {"a deleted player", std::string("#Gon\xc8") + "\xff" + std::string(60, 'X'), 'X'},
      {"a list end in the name", std::string("Br\xff\xc8") + "X", '\xc8'},
      {"a separator where it would end, data cut", std::string("Brom\xc8") + std::string(42, 'd'), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string list = run + c.tail;
    PacketReader all = readerOf(list);
    const std::size_t entries = playerList(all).size();
    const std::optional<std::uint8_t> next = all.readByte();
    EXPECT_EQ(next, c.next) << c.what;
    for (std::size_t keep = 0; keep <= entries; ++keep) {
      PacketReader in = readerOf(list);
      EXPECT_EQ(playerList(in, keep).size(), keep) << c.what << ", keeping " << keep;
      EXPECT_EQ(in.position(), all.position() - (next ? 1 : 0)) << c.what << ", keeping " << keep;
      EXPECT_EQ(in.readByte(), c.next) << c.what << ", keeping " << keep;
    }
  }
}

// A list read from its file comes in pieces; entries cut by a piece's end,
// at every point of an entry, must be walked as the whole list in memory is.
TEST(PlayerList, AListReadInPiecesIsWalkedAsInOne) {
  std::string entries;
  for (int n = 0; n < 2500; ++n) {
    const std::string name = (n % 7 == 3 ? "#" : "") + std::string(static_cast<std::size_t>(n % 19), 'a' + n % 26);
    // The data consist wholly of separators or wholly of list ends, so a walk that loses its place
    // by a single byte meets a false ender at once.
    entries += pb::playerEntry(name, static_cast<char>(n % 2 == 0 ? '\xc8' : '\xff'));
  }
  const std::string list = entries + "\xff" + "X";
  MemoryFileSystem fs("/game");
  // The bytes put in front shift every entry against the ends of the pieces, so the cuts fall at
  // other points of the entries for each lead.
  for (const std::size_t lead : {0u, 1u, 17u, 30u, 57u}) {
    const std::string bytes = std::string(lead, 'p') + list + "SS";
    PacketReader whole(bytes);
    whole.readBytes(lead);
    const std::vector<PlayerListEntry> every = playerList(whole, 3000);
    ASSERT_EQ(every.size(), 2500u) << lead;
    File file = fs.open("list.bin", OpenMode::Output, Share::DenyNone);
    file.append(bytes);
    for (const std::size_t keep : {0u, 98u, 2500u}) {
      PacketReader in(file);
      in.readBytes(lead);
      const std::vector<PlayerListEntry> kept = playerList(in, keep);
      ASSERT_EQ(kept.size(), std::min<std::size_t>(keep, every.size())) << lead << ", keeping " << keep;
      EXPECT_EQ(kept.empty() ? "" : kept.back().data, kept.empty() ? "" : every[kept.size() - 1].data) << lead;
      // No byte is taken off here as in the tests above, because the whole reader has not yet read
      // past the list.
      EXPECT_EQ(in.position(), whole.position()) << lead << ", keeping " << keep;
      EXPECT_EQ(in.readByte(), 'X') << lead << ", keeping " << keep;
    }
  }
}

// The search goes a word at a time and takes the tail as the last word
// again; bytes one bit off an ender, or with the high bit, tempt its marks.
TEST(PacketReader, FirstOfEitherFindsTheFirstEnderAtEveryPlace) {
  const std::uint8_t a = 200;
  const std::uint8_t b = 255;
  const std::string others = "\xc9\xc0\xfe\x7f\x01\x80x";
  const std::string enders = "\xc8\xff";
  for (std::size_t length = 0; length <= 25; ++length) {
    // When first equals length no ender is put in, and the expected answer is the length, which
    // stands for not found.
    for (std::size_t first = 0; first <= length; ++first) {
      std::string bytes;
      for (std::size_t i = 0; i < length; ++i) {
        // Before first come harmless bytes, at first an ender, and after it a mix that may hold
        // another ender, so a search that reports a later one fails. With length 2 and first 1 the
        // picks are 5 and 10, which give 0x80 and 0xc8, and the answer is 1.
        const std::size_t pick = i * 5 + first * 3 + length;
        bytes += i < first ? others[pick % others.size()] : i == first ? enders[pick % 2] : (others + enders)[pick % 8];
      }
      EXPECT_EQ(firstOfEither(bytes, a, b), first) << length << " bytes, the first ender at " << first;
    }
  }
}

TEST(PacketReader, SkipsPassOverWhatReadsWouldRead) {
  const std::string data = std::string("name\xc8") + std::string(100, 'x') + "tail";
  // After the name 104 bytes remain. A count of 100 stops at the t of tail, while 200 runs out of
  // data, where both ways must report 104 and stand at the end.
  for (const std::size_t n : {0u, 3u, 100u, 200u}) {
    PacketReader read = readerOf(data);
    PacketReader skip = readerOf(data);
    EXPECT_EQ(read.readField(200, 255).ender, skip.skipField(200, 255)) << n;
    EXPECT_EQ(read.readBytes(n).size(), skip.skipBytes(n)) << n;
    EXPECT_EQ(read.position(), skip.position()) << n;
    EXPECT_EQ(read.readByte(), skip.readByte()) << n;
  }
}

TEST(CastleList, OwnersWithHashCarryNoBodyAndACutBodyIsDropped) {
  const std::string body(70, 'b');
  // The last body is one byte short of 70. Its entry is not handed over, yet its 69 bytes are
  // consumed, which leaves the reader at the end.
  PacketReader in = readerOf(std::string("Brom\xc8") + body + "#none\xc8" + "Kel\xc8" + body.substr(0, 69));
  const std::vector<CastleListEntry> entries = castleList(in);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].body, body);
  EXPECT_EQ(entries[1].owner, "#none");
  EXPECT_TRUE(entries[1].body.empty());
  EXPECT_TRUE(in.atEnd());
}

TEST(ConfigData, ReadsElevenBytesAndOnToA255WhenTheEleventhIsNot) {
  // The builder's first byte is not part of the data that readConfigData expects, so it is cut
  // off.
  PacketReader exact = readerOf(pb::configData(1500, 6, 'Y', 3, 20).substr(1) + "X");
  EXPECT_TRUE(readConfigData(exact).has_value());
  EXPECT_EQ(exact.readByte(), 'X');

  // The eleventh byte is Z, not 255, so the reader goes on through "junk" to the 255. Those extra
  // bytes are consumed but not returned, which is why the size stays 11.
  PacketReader longer = readerOf(std::string("\xdc\x05\x06Y\x03\x14    Zjunk\xff") + "X");
  const std::optional<std::string> data = readConfigData(longer);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size(), 11u);
  EXPECT_EQ(longer.readByte(), 'X');
}

}  // namespace
}  // namespace km2
