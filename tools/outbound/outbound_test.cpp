/*
 * Runs the outbound tool against a throwaway league on disk and checks the packets, mail messages,
 * log, screen colours and leftover files it produces. Each test writes the input files a run would
 * find, starts the run with testing::outboundRun or through newRun and runOutbound, then compares
 * packet bodies with blocks built independently by expectedBlock and the small helpers here.
 * Several tests run more than once on the same league, because held records, work copies, packet
 * counters and the date of the last send pass between runs only through files. Calling
 * listsSentToday first keeps the daily lists out of the way, so that only the data under test can
 * cause a packet.
 */
#include "tools/outbound/outbound.h"

#include <gtest/gtest.h>

#include "gamefiles/castle_record.h"
#include "platform/coding.h"
#include "platform/errors.h"
#include "tests/support/outbound_league.h"

namespace km2 {
namespace {

using testing::expectedBlock;
using testing::listSections;
using testing::TestLeague;

// Takes long long so that plain literals can be passed; the encoding is the same appendFixed32 the
// sorters use for amounts.
std::string i32(long long v) {
  std::string s;
  appendFixed32(s, v);
  return s;
}

// The packed form sortGold produces: both texts closed by the separator 0xC8, then the amount in
// 32 bits. The destination is left out because it selects the block and is not part of the record.
std::string goldRecord(const std::string& text1, const std::string& text2, long long amount) {
  return text1 + "\xc8" + text2 + "\xc8" + i32(amount);
}

// Gold is a list section, so it opens with its code 0xCF and closes with 255, however many records
// stand between. Pass the records for one destination already joined.
std::string goldSection(const std::string& records) { return "\xcf" + records + "\xff"; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// System 2 of a league of systems 1 to 3.
class SmallLeagueTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test starts with its own league
  // and no files from another.
  TestLeague league{2, {{1, "2:250/1"}, {2, "2:250/2"}, {3, "2:250/3"}}};
};

// With no send date on disk the run counts as the first of the day, so both other members get the
// user list and the castle list without asking. System 2 itself gets neither a packet nor a screen
// line.
TEST_F(SmallLeagueTest, FirstRunOfTheDaySendsTheListsToEveryMember) {
  league.write("kmusers.net", "USERS");
  league.setPlayers({"Vala"});
  CastleRecord keep;
  keep.name = "Stonewatch";
  keep.x = 10;
  keep.y = 20;
  keep.ownerPlayer = 1;
  keep.kind = 2;
  // The castle goes in as a raw record of the game's castle file; the run has to turn it into the
  // list entry checked below.
  const auto raw = encodeCastle(keep);
  league.write("castles2.kmr", std::string(raw.begin(), raw.end()));
  // A stale list on purpose: if the run sent castles.net without refreshing it first, this text
  // would turn up in the packets.
  league.write("castles.net", "the list of the last run");
  testing::outboundRun(league);
  // A packet name carries the sender and the receiving hop in two digits each, then a counter as
  // its extension: 02 to 03, packet 000.
  EXPECT_EQ(league.packetFiles(), (std::vector<std::string>{"K2AB0201.000", "K2AB0203.000"}));
  EXPECT_EQ(league.mailFiles(), (std::vector<std::string>{"2.msg", "3.msg"}));
  // The list that this run's refresh made.
  const std::string castles = encodeCastleListEntry(keep, 1, PlayerNameTable({"Vala             "}));
  EXPECT_EQ(league.read("castles.net"), castles);
  for (int d : {1, 3}) {
    EXPECT_EQ(league.packetBody("K2AB020" + std::to_string(d) + ".000"),
              expectedBlock(2, d, listSections("USERS", castles)));
  }
  EXPECT_EQ(league.read("interbbs.dat"), "12-22-2026\r\n");
  // Byte n - 1 belongs to system n, so the zero in the middle is system 2 itself. The explicit
  // length is needed because a plain literal would end at that zero.
  EXPECT_EQ(league.read("sendplay.lst"), std::string(".\0.", 3));
  const std::string log = league.log();
  for (const char* line :
       {"+ Userlist\r\n", "+ Castle Data\r\n", "+ Send Date\r\n", "> Adding * Security * to mail packets\r\n"}) {
    EXPECT_TRUE(contains(log, line)) << line;
  }
  EXPECT_EQ(league.screen.colourOf("  Data for Keep 3"), 3);
  EXPECT_EQ(league.screen.colourOf("\xfe Running outbound routine"), 12);
  EXPECT_EQ(league.screen.colourOf("+ Send Date"), 6);
  EXPECT_FALSE(contains(league.screen.text(), "Data for Keep 2"));
}

// The send date is already today's, so only the '*' for system 3 asks for lists and system 1 gets
// no packet. Empty lists still go out as sections, which lets the receiver tell an empty list from
// none.
TEST_F(SmallLeagueTest, EmptyPlayerListGivesTwoBytes) {
  league.write("sendplay.lst", std::string(".\0*", 3));
  league.write("interbbs.dat", "12-22-2026\r\n");
  testing::outboundRun(league);
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0203.000"});
  EXPECT_EQ(league.packetBody("K2AB0203.000"), expectedBlock(2, 3, listSections("", "")));
  EXPECT_EQ(league.read("kmusers.net"), "");
}

// The first run sends to both members and records the date, so the second sends only where '*' was
// set again. The mark must be back to '.' afterwards, or system 3 would get the lists on every
// run.
TEST_F(SmallLeagueTest, LaterRunsOfTheDaySendTheListsOnlyToAskingSystems) {
  league.write("kmusers.net", "U");
  testing::outboundRun(league);
  // Stops the test here if the first run did not send both packets, since the names expected below
  // build on them.
  ASSERT_EQ(league.packetFiles().size(), 2u);
  league.write("sendplay.lst", std::string(".\0*", 3));  // 3 asked again
  testing::outboundRun(league);
  EXPECT_EQ(league.packetFiles(), (std::vector<std::string>{"K2AB0201.000", "K2AB0203.000", "K2AB0203.001"}));
  EXPECT_EQ(league.packetBody("K2AB0203.001"), expectedBlock(2, 3, listSections("U", "")));
  EXPECT_EQ(league.read("sendplay.lst"), std::string(".\0.", 3));
}

// The two gold records name system 9, which is not in the league, and system 2, the sender.
// Neither can go into a packet, yet both count as consumed: the work copy gold.out must go as
// well, or the next run would read them again.
TEST_F(SmallLeagueTest, NothingToDoStillDeletesWhatWasRead) {
  league.listsSentToday();
  league.write("gold.net", "Ann\r\nX\r\n10\r\n9\r\nBob\r\nY\r\n10\r\n2\r\n");  // for a non-member and for us
  testing::outboundRun(league);
  EXPECT_TRUE(contains(league.log(), "> Nothing to do!\r\n"));
  EXPECT_EQ(league.screen.colourOf("> Nothing to do!"), 14);
  EXPECT_TRUE(league.packetFiles().empty());
  EXPECT_TRUE(league.mailFiles().empty());
  EXPECT_FALSE(league.exists("gold.net"));
  EXPECT_FALSE(league.exists("gold.out"));
}

// Blocks passed on from other systems are copied unchanged. With no new data for system 3 a block
// without sections still follows them, and the "Data for Keep 3" line stays away because nothing
// of our own is sent.
TEST_F(SmallLeagueTest, ForwardedBlocksGoInFrontOfTheNewBlock) {
  league.listsSentToday();
  league.write("outbound/outbound.3", "FORWARDED BLOCK\r\n");
  testing::outboundRun(league);
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0203.000"});
  EXPECT_EQ(league.packetBody("K2AB0203.000"), "FORWARDED BLOCK\r\n" + expectedBlock(2, 3, ""));
  EXPECT_TRUE(contains(league.log(), "+ Existing Data\r\n"));
  EXPECT_EQ(league.screen.colourOf("+ Existing Data"), 9);
  EXPECT_FALSE(contains(league.screen.text(), "Data for Keep 3"));
}

// Gives every outgoing file one record for system 3. The sections must follow the order of
// outgoingFileKinds, after the lists and behind the forwarded bytes.
TEST_F(SmallLeagueTest, EverySectionInItsOrder) {
  league.write("interbbs.dat", "12-22-2026\r\n");
  league.write("sendplay.lst", std::string(".\0*", 3));
  league.write("kmusers.net", "U");
  league.write("outbound/outbound.3", "FWD");
  // The destination is the second line here, between the two names, while the gold and spell files
  // carry it last.
  league.write("assass.net", "Killer\r\n3\r\nVictim\r\n1\r\n2\r\n");
  // A notice has no lines: one leading byte, the destination as a single byte (3), then the text
  // up to and including 0xC9.
  league.write("notices.net", "\xc8\x03Zed\xc8note\xc9");
  league.write("gold.net", "Ann\r\nGift\r\n5\r\n3\r\n");
  league.write("spell.net", "Mage\r\nZed\r\n4\r\n3\r\n");
  // The five numbers share one line because the castle file is read by items and not by lines.
  league.write("castcom.net", " 3 \r\nAnn\r\nA\r\n 1  2  3  4  5 \r\n");
  league.write("date.net", " 3 \r\n12-21-202611:00:00\r\n");
  league.write("outbount.net", "Ann\r\nZed\r\n700\r\n3\r\n");
  league.write("ibbs/army.net", "Ann\r\nZed\r\n1\r\n2\r\n3\r\n4\r\n3\r\n");
  testing::outboundRun(league);

  // The literal is split because A is a hex digit: written together, the compiler would read \xc8A
  // as one escape. The same holds for the date after \xd5 further down.
  std::string castleCommand =
      "Ann\xc8"
      "A";
  // The first two numbers take 16 bits each, the other three 32 bits, as for any code that is not
  // "N" and does not start with X.
  appendFixed16(castleCommand, 1);
  appendFixed16(castleCommand, 2);
  castleCommand += i32(3) + i32(4) + i32(5);
  // Every section here ends with 0xFF except the reflected date (0xD5), which holds exactly one
  // record and so needs no end mark.
  const std::string sections = listSections("U", "") +
                               "\xcc"
                               "Killer\xc8Victim\xc8\x01\x02\xff" +
                               "\xce"
                               "Zed\xc8note\xc9\xff" +
                               goldSection(goldRecord("Ann", "Gift", 5)) +
                               "\xd1"
                               "Mage\xc8Zed\xc8\x04\xff" +
                               "\xd3" + castleCommand + "\xff" +
                               "\xd5"
                               "12-21-202611:00:00" +
                               "\xd6" + goldRecord("Ann", "Zed", 700) + "\xff" +
                               "\xd7"
                               "Ann\xc8Zed\xc8" +
                               i32(1) + i32(2) + i32(3) + i32(4) + "\xff";
  EXPECT_EQ(league.packetBody("K2AB0203.000"), "FWD" + expectedBlock(2, 3, sections));
  // Consumed input must be gone after the run, the forwarded blocks included; whatever stayed
  // would be sent a second time.
  for (const char* file : {"assass.net", "notices.net", "gold.net", "spell.net", "castcom.net", "date.net",
                           "outbount.net", "ibbs/army.net", "outbound/outbound.3"}) {
    EXPECT_FALSE(league.exists(file)) << file;
  }
  for (const char* label :
       {"+ Assassins", "+ Notices", "+ Gold", "+ Spells", "+ Castle Commands", "+ Bounty", "+ Army"}) {
    EXPECT_EQ(league.screen.colourOf(label), 12) << label;
  }
  EXPECT_EQ(league.screen.colourOf("+ Reflected Date"), 5);
}

// The section has room for one date, so the first record (12-20) wins and the second (12-21) is
// consumed unsent. The file is deleted all the same.
TEST_F(SmallLeagueTest, OnlyTheFirstReflectedDateForADestination) {
  league.listsSentToday();
  league.write("date.net", " 3 \r\n12-20-202601:00:00\r\n 3 \r\n12-21-202602:00:00\r\n");
  testing::outboundRun(league);
  EXPECT_EQ(league.packetBody("K2AB0203.000"), expectedBlock(2, 3,
                                                             "\xd5"
                                                             "12-20-202601:00:00"));
  EXPECT_FALSE(league.exists("date.net"));
}

// The status byte of system n is at index 2n - 1: system 1 at 1, system 3 at 5, system 4 at 7. A
// value of 7 reads as '1', the same digit as an unknown system, while a zero cell reads as '0'.
TEST_F(SmallLeagueTest, StatusDigitOfTheDestination) {
  {
    auto fresh = league.newRun();
    EXPECT_EQ(statusDigit(readStatusCells(*fresh), 1), '1');  // no status.net yet: unknown
    // Asking for a status must not create the file as a side effect.
    EXPECT_FALSE(league.exists("ibbs/status.net"));
  }
  std::string status(2 * 4 + 1, '\0');
  status[2 * 1 - 1] = 3;
  status[2 * 3 - 1] = 2;
  status[2 * 4 - 1] = 7;
  league.write("ibbs/status.net", status);
  auto ctx = league.newRun();
  const std::string cells = readStatusCells(*ctx);
  EXPECT_EQ(statusDigit(cells, 1), '3');
  EXPECT_EQ(statusDigit(cells, 3), '2');
  EXPECT_EQ(statusDigit(cells, 4), '1');
  EXPECT_EQ(statusDigit(cells, 2), '0');
  EXPECT_EQ(statusDigit(cells, 9), '1');  // past the end of the file: unknown

  league.listsSentToday();
  league.write("gold.net", "Ann\r\nX\r\n1\r\n3\r\n");
  runOutbound(*ctx);
  // The digit for system 3 must also reach its block, hence the last argument '2' from the status
  // file above.
  EXPECT_EQ(league.packetBody("K2AB0203.000"), expectedBlock(2, 3, goldSection(goldRecord("Ann", "X", 1)), '2'));
}

// The file ends after two of the five lines. No game node has it open, so the missing lines cannot
// still arrive, and for this kind of file (cutIsError) that stops the run. The files are read
// before packets are written, so no packet or message may exist.
TEST_F(SmallLeagueTest, AssassinsEndingInsideARecordStopTheRunBeforeAnyPacket) {
  league.listsSentToday();
  league.write("assass.net", "Killer\r\n3\r\n");
  auto ctx = league.newRun();
  try {
    runOutbound(*ctx);
    FAIL() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), kInputPastEnd);
  }
  EXPECT_TRUE(league.packetFiles().empty());
  EXPECT_TRUE(league.mailFiles().empty());
}

// While gold.out still holds records, gold.net is not touched. The first run therefore sends only
// "Old", the second takes gold.net and sends "New", and the third finds nothing, which shows that
// neither record goes out twice.
TEST_F(SmallLeagueTest, WorkCopyOfACrashedRunIsSentByTheNextRunOnce) {
  league.listsSentToday();
  league.write("gold.out", "Old\r\nX\r\n1\r\n3\r\n");
  league.write("gold.net", "New\r\nX\r\n2\r\n3\r\n");
  testing::outboundRun(league);
  EXPECT_EQ(league.packetBody("K2AB0203.000"), expectedBlock(2, 3, goldSection(goldRecord("Old", "X", 1))));
  EXPECT_FALSE(league.exists("gold.out"));
  EXPECT_EQ(league.read("gold.net"), "New\r\nX\r\n2\r\n3\r\n");

  testing::outboundRun(league);
  EXPECT_EQ(league.packetBody("K2AB0203.001"), expectedBlock(2, 3, goldSection(goldRecord("New", "X", 2))));
  EXPECT_FALSE(league.exists("gold.net"));

  testing::outboundRun(league);
  EXPECT_EQ(league.packetFiles().size(), 2u);
  EXPECT_TRUE(contains(league.log(), "> Nothing to do!"));
}

// By the time the screen line for system 3 appears, gold.net has already been renamed to its work
// name. The append therefore starts a new gold.net, which the commit must leave alone.
TEST_F(SmallLeagueTest, RecordAppendedDuringTheRunWaitsForTheNextRun) {
  league.listsSentToday();
  league.write("gold.net", "Ann\r\nX\r\n1\r\n3\r\n");
  const std::string late = "Late\r\nX\r\n9\r\n3\r\n";
  // The game on another node appends while the block for 3 is being written.
  league.screen.onPrint = [&](std::string_view text) {
    if (text.find("Data for Keep 3") != std::string_view::npos) {
      File gold = league.fs.open(league.dir.path().string() + "/gold.net", OpenMode::Append, Share::Exclusive);
      gold.append(late);
    }
  };
  testing::outboundRun(league);
  // Without this the second run would print the same line and append the record once more.
  league.screen.onPrint = nullptr;
  EXPECT_EQ(league.packetBody("K2AB0203.000"), expectedBlock(2, 3, goldSection(goldRecord("Ann", "X", 1))));
  EXPECT_EQ(league.read("gold.net"), late);

  testing::outboundRun(league);
  EXPECT_EQ(league.packetBody("K2AB0203.001"), expectedBlock(2, 3, goldSection(goldRecord("Late", "X", 9))));
}

// A link down for many nights: the packet counter of hop 3 comes round to a
// packet the mailer has not sent yet. It is never written over; what goes
// to 3 is kept, and sent once that packet has left.
TEST_F(SmallLeagueTest, APacketStillWaitingUnderTheNextNameIsNeverWrittenOver) {
  league.listsSentToday();
  // Byte n - 1 is the last counter used for hop n. Hop 3 is at 5, so its next name is
  // K2AB0203.006, which the next line puts on disk; hop 1 is at 0 and goes on with 001.
  league.write("net.idx", std::string("\0\0\x05", 3));
  league.write("outbound/K2AB0203.006", "WAITING");
  league.write("outbound/outbound.3", "FORWARDED BLOCK\r\n");
  league.write("gold.net", "Ann\r\nX\r\n1\r\n3\r\nBob\r\nY\r\n2\r\n1\r\n");
  league.write("date.net", " 3 \r\n12-21-202611:00:00\r\n");
  testing::outboundRun(league);
  EXPECT_EQ(league.read("outbound/K2AB0203.006"), "WAITING");
  // Only hop 3 is blocked. Bob's record from the same gold file goes to system 1 in this run.
  EXPECT_EQ(league.packetBody("K2AB0201.001"), expectedBlock(2, 1, goldSection(goldRecord("Bob", "Y", 2))));
  EXPECT_TRUE(league.exists("outbound/outbound.3"));
  EXPECT_TRUE(contains(league.log(),
                       " # Packets for Keep 3 still wait to be sent - data for Keep 3 kept for the next run\r\n"));
  EXPECT_EQ(league.screen.colourOf("# Packets for Keep 3 still wait"), 14);

  // Another night down: what was kept stays, with the new records behind it.
  league.write("gold.net", "Cid\r\nZ\r\n3\r\n3\r\n");
  // This later date is held behind the first one. When both are read back, the section takes only
  // one, so 12-21 is sent and 12-22 is dropped.
  league.write("date.net", " 3 \r\n12-22-202611:00:00\r\n");
  testing::outboundRun(league);
  EXPECT_EQ(league.read("outbound/K2AB0203.006"), "WAITING");

  // Stands for the mailer having sent the packet. The counter did not move during the blocked
  // runs, so the next packet takes the name 006 that is now free.
  league.removeAll("outbound/K2AB0203.006");
  testing::outboundRun(league);
  EXPECT_EQ(league.packetBody("K2AB0203.006"),
            "FORWARDED BLOCK\r\n" + expectedBlock(2, 3,
                                                  goldSection(goldRecord("Ann", "X", 1) + goldRecord("Cid", "Z", 3)) +
                                                      "\xd5"
                                                      "12-21-202611:00:00"));
  // Once nothing waits any more the held copies must go too, or the next run would send the same
  // records again.
  for (const char* name : {"gold.net", "gold.out", "gold.hld", "date.hld", "outbound/outbound.3"}) {
    EXPECT_FALSE(league.exists(name)) << name;
  }
}

// System 2 of a league where system 1 hosts 5 and 7, with 12 listed direct.
class RoutedLeagueTest : public ::testing::Test {
 protected:
  // The braces after an address list the systems reached through that member: 5 and 7 go through 1
  // unless the hold file says otherwise.
  TestLeague league{2, {{1, "2:250/1", {5, 7}}, {2, "2:250/2"}, {5, "2:251/5"}, {7, "2:251/7"}, {12, "2:250/12"}}};
};

// The "direct *" line switches off routing through the host, so systems 5, 7 and 12 each get a
// packet of their own.
TEST_F(RoutedLeagueTest, GoldRecordsSortedIntoOneSectionPerDestination) {
  league.listsSentToday();
  league.write("hold.kmr", "direct *\r\n");
  // Four of the six records are sent. " 12 " counts because blanks are trimmed before the length
  // check; "00005" fails it with five characters, and the amount 2000000 is just outside the
  // range, whose upper bound is exclusive.
  league.write("gold.net",
               "A\r\nX\r\n10\r\n5\r\n"
               "B\r\nX\r\n20\r\n7\r\n"
               "C\r\nX\r\n30\r\n 12 \r\n"
               "D\r\nX\r\n40\r\n00005\r\n"
               "E\r\nX\r\n2000000\r\n5\r\n"
               "F\r\nX\r\n50\r\n5\r\n");
  testing::outboundRun(league);
  EXPECT_EQ(league.packetFiles(), (std::vector<std::string>{"K2AB0205.000", "K2AB0207.000", "K2AB0212.000"}));
  // A and F lie at opposite ends of the file but share the one section for system 5, in file
  // order.
  EXPECT_EQ(league.packetBody("K2AB0205.000"),
            expectedBlock(2, 5, goldSection(goldRecord("A", "X", 10) + goldRecord("F", "X", 50))));
  EXPECT_EQ(league.packetBody("K2AB0207.000"), expectedBlock(2, 7, goldSection(goldRecord("B", "X", 20))));
  EXPECT_EQ(league.packetBody("K2AB0212.000"), expectedBlock(2, 12, goldSection(goldRecord("C", "X", 30))));
  EXPECT_EQ(league.mailFiles().size(), 3u);
  EXPECT_FALSE(league.exists("gold.net"));
}

// The packet is named after the hop, system 1, while each block inside keeps its final
// destination, 5 and then 7. One packet also means one mail message.
TEST_F(RoutedLeagueTest, TwoDestinationsThroughOneHostShareOneSignedPacket) {
  league.listsSentToday();
  league.write("gold.net", "A\r\nX\r\n10\r\n5\r\nB\r\nX\r\n20\r\n7\r\n");
  testing::outboundRun(league);
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0201.000"});
  EXPECT_EQ(league.mailFiles(), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(league.packetBody("K2AB0201.000"), expectedBlock(2, 5, goldSection(goldRecord("A", "X", 10))) +
                                                   expectedBlock(2, 7, goldSection(goldRecord("B", "X", 20))));
  EXPECT_TRUE(contains(league.log(), "# Routing packet for Keep 5 via Keep 1\r\n"));
}

// The coordinator of a league of systems 1 to 3.
class CoordinatorTest : public ::testing::Test {
 protected:
  // This system is number 1, which makes it the one that distributes the nodelist and the league
  // options.
  TestLeague league{1, {{1, "2:250/1"}, {2, "2:250/2"}, {3, "2:250/3"}}};
  // 1500 turns, 6 jousts, "Y", 3 duels, distance 20: the defaults.
  const std::string configData = "\xd0\xdc\x05\x06Y\x03\x14    \xff";
};

// There is no km2nodes.old yet, so the nodelist counts as changed. The options follow it in the
// same block; their turns are stored low byte first, DC 05 being 5 * 256 + 220 = 1500.
TEST_F(CoordinatorTest, ChangedNodelistGoesToEveryMemberWithTheOptions) {
  league.listsSentToday();
  const std::string nodelist = league.read("km2nodes.kmr");
  testing::outboundRun(league);
  // The copy is what the next run compares with; without it the nodelist would look new every
  // time.
  EXPECT_EQ(league.read("km2nodes.old"), nodelist);
  for (int d : {2, 3}) {
    EXPECT_EQ(league.packetBody("K2AB010" + std::to_string(d) + ".000"),
              expectedBlock(1, d, "\xcb" + nodelist + "\xff" + configData));
  }
  const std::string log = league.log();
  for (const char* line : {"> Checking Nodelist\r\n", "> New Nodelist\r\n", "+ Nodelist\r\n", "+ Config data\r\n"}) {
    EXPECT_TRUE(contains(log, line)) << line;
  }
  EXPECT_EQ(league.screen.colourOf("+ Config data"), 3);
}

TEST_F(CoordinatorTest, UnchangedNodelistIsResentOnAboutOneRunInThirty) {
  league.listsSentToday();
  // Text after the DOS end-of-file byte 0x1A must not count in the comparison, so this copy still
  // equals the current nodelist.
  league.write("km2nodes.old", league.read("km2nodes.kmr") +
                                   "\x1a"
                                   "old junk after the end");
  testing::outboundRun(league);
  EXPECT_TRUE(league.packetFiles().empty());
  EXPECT_FALSE(contains(league.log(), "> New Nodelist"));

  league.setRandom(0.0);  // randomInt(30) gives 1
  testing::outboundRun(league);
  EXPECT_EQ(league.packetFiles().size(), 2u);
  EXPECT_TRUE(contains(league.log(), "> New Nodelist"));
}

// The options store the duels in one byte and 300 does not fit. The error must come before
// anything is taken or written: gold.net keeps its name, and with no km2nodes.old the nodelist
// still counts as new on the next run.
TEST_F(CoordinatorTest, OptionsBeyondAByteStopTheRunBeforeAnythingIsWritten) {
  league.listsSentToday();
  league.write("gold.net", "A\r\nX\r\n10\r\n2\r\n");
  auto ctx = league.newRun();
  ctx->config.duelsPerDay = 300;
  try {
    runOutbound(*ctx);
    FAIL() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), kOverflow);
  }
  EXPECT_TRUE(league.packetFiles().empty());
  EXPECT_TRUE(league.mailFiles().empty());
  EXPECT_TRUE(league.exists("gold.net"));
  EXPECT_FALSE(league.exists("km2nodes.old"));
}

}  // namespace
}  // namespace km2
