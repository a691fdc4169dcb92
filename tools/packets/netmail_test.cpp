/*
 * Checks the mailer's files byte by byte: message numbers, packet counters, routing, headers and
 * text. A test puts files into a test league, makes a run, calls the netmail functions and reads
 * back the mail directory, net.idx and the log. For a packet, writeNetmail only names the file and
 * takes the counter, and its message appears with placePacketMessages; a broadcast is written by
 * writeNetmail itself. Counters, packet table and next number live in the run's context, so
 * table-driven cases make a new run each. The offsets used throughout are those of the stored
 * header: subject at 72, date at 144, attributes at 186, text at 190.
 */
#include "tools/packets/netmail.h"

#include <gtest/gtest.h>

#include "platform/coding.h"
#include "tests/support/test_league.h"
#include "tools/core/nodelist.h"
#include "tools/packets/stored_message.h"

namespace km2 {
namespace {

using testing::Member;
using testing::TestLeague;

// System 2 of a league where system 1 hosts 4 and 5 and system 3 is a point.
class NetmailTest : public ::testing::Test {
 protected:
  TestLeague league{2, {{1, "2:250/1", {4, 5}}, {2, "2:250/2"}, {3, "2:250/3.5"}, {4, "2:251/4"}, {5, "2:251/5"}}};

  std::string message(const std::string& name) const { return league.read("mail/" + name); }
  std::string packetPath(const RunContext& ctx, const std::string& name) const {
    return ctx.gamePath + "OUTBOUND\\" + name;
  }
  // The same file as packetPath names, but spelled as the host opens it; packetSubject resolves
  // the name, so the subject carries this form.
  std::string hostPacketPath(const std::string& name) const { return league.path("outbound/" + name).string(); }
  // Names the packet and writes its message, as the packet commit does once it is signed.
  std::string packetWithMessage(RunContext& ctx, int destination) const {
    const std::string path = writeNetmail(ctx, destination, 2, "", NetmailKind::Packet);
    // The message goes to the next hop, not the destination: for system 4 the hop is 1, the same
    // one writeNetmail named the packet for.
    placePacketMessages(ctx, {{routeFor(ctx.league, destination), path, nextMessageNumber(ctx)}}, Placing::First);
    return path;
  }
};

TEST_F(NetmailTest, PacketMessageByteForByte) {
  auto ctx = league.newRun("Binkley");
  const std::string result = writeNetmail(*ctx, 3, 2, "", NetmailKind::Packet);
  EXPECT_EQ(result, packetPath(*ctx, "K2AB0203.000"));
  EXPECT_EQ(ctx->currentMessageFile, result);
  EXPECT_EQ(ctx->packetTable[3], result);
  // The message waits until the packet is whole and signed.
  EXPECT_TRUE(league.mailFiles().empty());
  placePacketMessages(*ctx, {{3, result, nextMessageNumber(*ctx)}}, Placing::First);
  ASSERT_EQ(league.mailFiles(), std::vector<std::string>{"2.msg"});

  const std::string subject = "^" + hostPacketPath("K2AB0203.000");
  // A subject longer than its field would be cut, and the padding count 72 - size, being unsigned,
  // would wrap.
  ASSERT_LT(subject.size(), 72u);
  std::string want = "Kestrelmoor II" + std::string(22, '\0') + "Kestrelmoor II" + std::string(22, '\0') + subject +
                     std::string(72 - subject.size(), '\0') + "22 Dec 26  10:30:15" + std::string(1, '\0');
  // The length is given because a string made from the bare literal would end at its first zero
  // byte. The words are low byte first: times read, destination node 3, origin node 2, cost,
  // origin net 250 and destination net 250.
  want += std::string(
      "\0\0"
      "\x03\0"
      "\x02\0"
      "\0\0"
      "\xfa\0"
      "\xfa\0",
      12);
  want += std::string(10, '\0');
  // 0x0191 is private (0x01), file attached (0x10), kill when sent (0x80) and local (0x100).
  want += std::string(
      "\x91\x01"
      "\0\0",
      4);
  // The literal is split before FLAGS because the F would otherwise be read as a further hex digit
  // of \x01. The header has only node 3, so the point of 2:250/3.5 goes into a TOPT line.
  want +=
      "\x01INTL 2:250/3.5 2:250/2 \r\x01"
      "FLAGS KFS\r\n\x01TOPT 5\r\n";
  EXPECT_EQ(message("2.msg"), want);
  EXPECT_NE(league.log().find("> New mail packet created for Keep 3\r\n"), std::string::npos);
}

TEST_F(NetmailTest, OtherMailersGetTheBarePathAndNoPointNoTopt) {
  auto ctx = league.newRun("Frontdoor/D'Bridge");
  packetWithMessage(*ctx, 1);
  const std::string bytes = message("2.msg");
  const std::string subject = hostPacketPath("K2AB0201.000");
  // Taking one byte more than the path shows that the zero padding starts right behind it.
  EXPECT_EQ(bytes.substr(72, subject.size() + 1), subject + std::string(1, '\0'));
  EXPECT_EQ(bytes.substr(190),
            "\x01INTL 2:250/1 2:250/2 \r\x01"
            "FLAGS KFS\r\n");
}

TEST_F(NetmailTest, NextMessageFollowsTheHighestNumber) {
  for (const char* name : {"3.msg", "17.MSG", "40.txt", "readme", "x.msg"})
    league.write(std::string("mail/") + name, "");
  auto ctx = league.newRun();
  // Asking uses up nothing: 17.MSG counts in any case and 40.txt not at all, which gives 18, and
  // the message below still gets 18. Only placing it moves the run on to 19.
  EXPECT_EQ(nextMessageNumber(*ctx), 18);
  packetWithMessage(*ctx, 3);
  EXPECT_TRUE(league.exists("mail/18.msg"));
  EXPECT_EQ(nextMessageNumber(*ctx), 19);
}

TEST_F(NetmailTest, AMailDirectoryWithoutMessagesStartsAtMessage2) {
  // Message 1 is the tossers' high-water mark, never exported.
  struct Case {
    std::vector<std::string> files;
    long long next;
  };
  // In the last case the highest number is already the last one allowed, so the search goes for
  // the lowest free number from 2 up: 2 and 3 are taken, 4 is free. A 0.msg is no message number,
  // and 1.msg never lowers the start below 2.
  const std::vector<Case> cases = {
      {{}, 2},
      {{"1.msg"}, 2},
      {{"0.msg", "notes.txt"}, 2},
      {{"2.msg"}, 3},
      {{"1.msg", "5.MSG"}, 6},
      // Past the numbers the tossers read: left out, or the mail would stop there.
      {{"7.msg", "4294967296.msg", "99999999999.MSG"}, 8},
      {{"4294967295.msg", "2.msg", "3.msg", "6.msg"}, 4},
  };
  for (const Case& c : cases) {
    league.removeAll("mail");
    league.makeDirectories("mail");
    for (const std::string& name : c.files) league.write("mail/" + name, "");
    // A run remembers its next number, so one kept from the case before would not list the new
    // directory.
    auto ctx = league.newRun();
    packetWithMessage(*ctx, 3);
    EXPECT_TRUE(league.exists("mail/" + std::to_string(c.next) + ".msg")) << c.files.size() << " " << c.next;
    EXPECT_EQ(nextMessageNumber(*ctx), c.next + 1);
  }
}

TEST_F(NetmailTest, MessagesFollowTheHighWaterMarkOfMessage1) {
  // crashmail's MSG_HIGHWATER: message 1 holds, in its reply field, the
  // highest number scanned; its sent messages are deleted, and it never
  // exports one at or below the mark.
  struct Case {
    int mark;
    std::vector<std::string> others;
    long long next;
  };
  // The next number is one above the larger of the mark and the highest file: mark 7 with 3.msg
  // gives 8, with 12.msg 13. Mark 0 still starts at 2, and 65535, the most the 16-bit reply field
  // holds, does not limit the message numbers themselves.
  const std::vector<Case> cases = {
      {2, {}, 3}, {7, {}, 8}, {7, {"3.msg"}, 8}, {7, {"12.msg"}, 13}, {0, {}, 2}, {65535, {}, 65536},
  };
  for (const Case& c : cases) {
    league.removeAll("mail");
    league.makeDirectories("mail");
    StoredMessage mark;
    mark.fromName = "CrashMail II";
    mark.subject = "HighWater mark";
    mark.replyTo = c.mark;
    // The name is in upper case while highWaterMark asks for 1.msg, so this also covers finding it
    // in any case.
    league.write("mail/1.MSG", encodeStoredMessage(mark) + std::string(1, '\0'));
    for (const std::string& name : c.others) league.write("mail/" + name, "");
    auto ctx = league.newRun();
    EXPECT_EQ(highWaterMark(*ctx), c.mark);
    packetWithMessage(*ctx, 3);
    EXPECT_TRUE(league.exists("mail/" + std::to_string(c.next) + ".msg")) << c.mark << " " << c.next;
    EXPECT_EQ(nextMessageNumber(*ctx), c.next + 1);
  }
  // A message 1 cut short marks nothing.
  league.write("mail/1.MSG", "CrashMail");
  EXPECT_EQ(highWaterMark(*league.newRun()), 0);
}

// A stray number stays in the directory until the sysop removes it: the
// log says so once a run, not at each message.
TEST_F(NetmailTest, AStrayMessageNumberIsLoggedOnceARun) {
  league.write("mail/4294967296.msg", "");
  auto ctx = league.newRun();
  packetWithMessage(*ctx, 3);
  packetWithMessage(*ctx, 1);
  // Forgetting the number forces another listing, which meets the stray file again; without this
  // the run would answer from memory and the second telling would go untested. Messages 2 and 3
  // are placed by now, hence 4.
  ctx->nextMessage = 0;
  EXPECT_EQ(nextMessageNumber(*ctx), 4);
  const std::string told =
      "# 4294967296.msg in the mail directory lies past message number 4294967295 - left out of the numbering\r\n";
  const std::string log = league.log();
  EXPECT_NE(log.find(told), std::string::npos) << log;
  // The first and the last occurrence are the same one, so the line was logged once.
  EXPECT_EQ(log.find(told), log.rfind(told)) << log;
}

// Another program (a tosser, a second game sharing the mail directory) may
// write the number a message was given before it is placed: the message
// takes the next free one, and theirs stays.
TEST_F(NetmailTest, AMessageNeverReplacesOneThatTookItsNumberMeanwhile) {
  auto ctx = league.newRun("Binkley");
  const std::string path = writeNetmail(*ctx, 3, 2, "", NetmailKind::Packet);
  // The number is settled as 2 while the directory is still empty; the two files written next take
  // 2 and 3 behind the run's back.
  const long long number = nextMessageNumber(*ctx);
  league.write("mail/2.msg", "the tosser's");
  league.write("mail/3.MSG", "the other game's");
  // Renaming to 2.msg is refused, the directory is listed afresh with 2 and 3 taken, and the
  // message lands on 4.
  placePacketMessages(*ctx, {{3, path, number}}, Placing::First);
  EXPECT_EQ(league.mailFiles(), (std::vector<std::string>{"2.msg", "3.MSG", "4.msg"}));
  EXPECT_EQ(message("2.msg"), "the tosser's");
  EXPECT_EQ(message("3.MSG"), "the other game's");
  EXPECT_NE(message("4.msg").find(hostPacketPath("K2AB0203.000")), std::string::npos);
  EXPECT_EQ(nextMessageNumber(*ctx), 5);
}

TEST_F(NetmailTest, HoldFlagGivesAttributeHighByte3) {
  league.write("hold.kmr", "hold 3\r\n");
  auto ctx = league.newRun();
  packetWithMessage(*ctx, 3);
  packetWithMessage(*ctx, 1);
  // Byte 187 is the high byte of the attributes: local (0x100) and hold (0x200) make 3, and local
  // alone makes 1 for system 1, which is not held.
  EXPECT_EQ(static_cast<unsigned char>(message("2.msg")[187]), 3);
  EXPECT_EQ(static_cast<unsigned char>(message("3.msg")[187]), 1);
}

TEST_F(NetmailTest, PacketCounterFromNetIdx) {
  struct Case {
    std::string netIdx;  // bytes for systems 1, 2, ...
    std::string name;
    std::string after;
  };
  // The counter of system 3 is the byte at offset 2. With no such byte it starts at 0 and the
  // write fills the two before it with zeros; 7 advances to 8; 255 wraps to 0 and leaves the 9 of
  // system 4 alone.
  const std::vector<Case> cases = {
      {"", "K2AB0203.000", std::string("\0\0\0", 3)},
      {std::string("\0\0\x07", 3), "K2AB0203.008", std::string("\0\0\x08", 3)},
      {std::string("\0\0\xff\x09", 4), "K2AB0203.000", std::string("\0\0\0\x09", 4)},
  };
  for (const Case& c : cases) {
    league.write("net.idx", c.netIdx);
    auto ctx = league.newRun();
    EXPECT_EQ(writeNetmail(*ctx, 3, 2, "", NetmailKind::Packet), packetPath(*ctx, c.name));
    EXPECT_EQ(league.read("net.idx"), c.after);
  }
}

// The counters a run takes are the ones its later looks see, also where a
// counter written past the end of net.idx left zeros before it.
TEST_F(NetmailTest, ARunSeesTheCountersItTook) {
  league.write("net.idx", "");
  auto ctx = league.newRun();
  EXPECT_EQ(nextPacketPath(*ctx, 3, 2), packetPath(*ctx, "K2AB0203.000"));
  EXPECT_EQ(writeNetmail(*ctx, 3, 2, "", NetmailKind::Packet), packetPath(*ctx, "K2AB0203.000"));
  // The run now has a packet for system 3, so its counter is kept instead of advanced.
  EXPECT_EQ(nextPacketPath(*ctx, 3, 2), packetPath(*ctx, "K2AB0203.000"));
  // Taking the counter at offset 2 brought a zero at offset 0 into being. System 1 therefore has a
  // counter, which advances to 1; a copy of the bytes left empty would give 000 here.
  EXPECT_EQ(nextPacketPath(*ctx, 1, 2), packetPath(*ctx, "K2AB0201.001"));
  EXPECT_EQ(writeNetmail(*ctx, 1, 2, "", NetmailKind::Packet), packetPath(*ctx, "K2AB0201.001"));
  EXPECT_EQ(league.read("net.idx"), std::string("\x01\0\0", 3));
}

TEST_F(NetmailTest, TwoDestinationsThroughOneHostShareMessageAndPacket) {
  league.write("net.idx", "\x04");
  auto ctx = league.newRun();
  const std::string first = writeNetmail(*ctx, 4, 2, "", NetmailKind::Packet);
  const std::string second = writeNetmail(*ctx, 5, 2, "", NetmailKind::Packet);
  EXPECT_EQ(first, packetPath(*ctx, "K2AB0201.005"));
  // The table is kept by next hop, so system 5 finds the packet made for system 4 through system
  // 1: the counter goes from 4 to 5 once and stays there.
  EXPECT_EQ(second, first);
  EXPECT_EQ(ctx->packetTable[1], first);
  EXPECT_EQ(league.read("net.idx"), "\x05");
  const std::string log = league.log();
  EXPECT_NE(log.find("# Routing packet for Keep 4 via Keep 1\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Routing packet for Keep 5"), std::string::npos);  // no second message
  EXPECT_EQ(ctx->currentMessageFile, second);
}

TEST_F(NetmailTest, PathTooLongForTheSubjectIsCutAndLogged) {
  const std::string deep(60, 'd');
  league.makeDirectories(deep + "/outbound");
  auto ctx = league.newRun();
  ctx->gamePath += deep + "\\";
  packetWithMessage(*ctx, 3);
  const std::string subject = league.path(deep + "/outbound/K2AB0203.000").string();
  // Below this length nothing would be cut. The field has 72 bytes, the last of them kept for a
  // zero, which leaves 71 for the path.
  ASSERT_GT(subject.size(), 71u);
  const std::string bytes = message("2.msg");
  EXPECT_EQ(bytes.substr(72, 72), subject.substr(0, 71) + std::string(1, '\0'));
  // The date stands right behind the subject field, so an overlong path has not run into it.
  EXPECT_EQ(bytes.substr(144, 9), "22 Dec 26");
  EXPECT_NE(league.log().find("# Packet path longer than 71 characters - the mailer cannot find " + subject),
            std::string::npos);
}

TEST_F(NetmailTest, ABroadcastTextEndsAtByte26AndLosesItsZeroBytes) {
  // The length keeps the zero byte inside the text, where the literal alone would end.
  league.write("news.txt", std::string("Hear\0 ye\r\n\x1aold junk", 18));
  auto ctx = league.newRun();
  writeNetmail(*ctx, 4, 2, "NEWS.TXT", NetmailKind::Broadcast);
  const std::string bytes = message("2.msg");
  EXPECT_TRUE(bytes.ends_with("FLAGS KS\r\nHear ye\r")) << bytes.substr(190);
}

TEST_F(NetmailTest, ABroadcastTextEndsItsLinesWithCr) {
  struct Case {
    std::string text;
    std::string body;
  };
  // The mixed case has four line ends: CR LF, a lone LF, a lone CR and CR LF again, each giving
  // one CR. The CR before another CR is not joined with it.
  const std::vector<Case> cases = {
      {"one\r\ntwo\r\n", "one\rtwo\r"},
      {"one\ntwo\n\nthree", "one\rtwo\r\rthree"},
      {"cr\ronly\r", "cr\ronly\r"},
      {"mixed\r\n\n\r\r\n", "mixed\r\r\r\r"},
      {"\n", "\r"},
      {"no end", "no end"},
  };
  for (const Case& c : cases) {
    league.removeAll("mail");
    league.makeDirectories("mail");
    league.write("news.txt", c.text);
    auto ctx = league.newRun();
    writeNetmail(*ctx, 4, 2, "NEWS.TXT", NetmailKind::Broadcast);
    const std::string bytes = message("2.msg");
    EXPECT_TRUE(bytes.ends_with("FLAGS KS\r\n" + c.body)) << c.text << ": " << bytes.substr(190);
  }
}

TEST_F(NetmailTest, BroadcastMessageByteForByte) {
  league.write("news.txt", "Hear ye\r\nThe league grows\r\n");
  auto ctx = league.newRun();
  EXPECT_EQ(writeNetmail(*ctx, 4, 2, "NEWS.TXT", NetmailKind::Broadcast), "NEWS.TXT");
  EXPECT_EQ(ctx->packetTable[4], "NEWS.TXT");
  std::string want = "Sam Sysop" + std::string(27, '\0') + "Sysop" + std::string(31, '\0') +
                     "Kestrelmoor II AB League" + std::string(48, '\0') + "22 Dec 26  10:30:15" + std::string(1, '\0');
  // Here the nets differ and show their order: origin net 250 (0xfa) comes before destination net
  // 251 (0xfb). Node 4 is the destination itself, since a broadcast does not go through host 1.
  want += std::string(
      "\0\0"
      "\x04\0"
      "\x02\0"
      "\0\0"
      "\xfa\0"
      "\xfb\0",
      12);
  want += std::string(10, '\0');
  // 0x0181 is the packet's 0x0191 without the file attached bit.
  want += std::string(
      "\x81\x01"
      "\0\0",
      4);
  want +=
      "\x01INTL 2:251/4 2:250/2 \r\x01"
      "FLAGS KS\r\nHear ye\rThe league grows\r";
  EXPECT_EQ(message("2.msg"), want);
  // A broadcast takes a counter too: the one of system 4, a 0 at offset 3 with zeros before it.
  EXPECT_EQ(league.read("net.idx"), std::string("\0\0\0\0", 4));
  EXPECT_EQ(league.log().find("Routing"), std::string::npos);
}

}  // namespace
}  // namespace km2
