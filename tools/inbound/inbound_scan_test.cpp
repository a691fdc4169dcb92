/*
 * Runs the whole INBOUND routine against a small test game and checks what it leaves behind. A
 * test writes packet files into the game's inbound directory, calls the routine through one helper
 * that expects the run to end by exception, then compares directories, the log, console colours,
 * error lines and the list of received packets. The usual packet is a bare request for lists,
 * whose one visible effect is a mark in sendplay.lst, so that mark tells an applied packet from a
 * rejected one. Expected list lines are built with the program's own fingerprint functions, so the
 * tests hold the layout of a line and not a fixed fingerprint.
 */
#include "tools/inbound/inbound_scan.h"

#include <gtest/gtest.h>

#include "platform/text_util.h"
#include "tests/support/inbound_test_game.h"
#include "tests/support/packet_builder.h"
#include "tools/core/program_end.h"
#include "tools/inbound/received_packets.h"

namespace km2 {
namespace {

namespace pb = packet_builder;
using testing::InboundGame;
using testing::kOwnSystem;
using testing::kSent;

// A signed packet from system 4 for this system asking for the lists.
std::string requestPacket(int origin = 4) { return pb::signedPacket(pb::block(kSent, origin, kOwnSystem, "")); }

// Reads sendplay.lst as one byte per system, system n at offset n - 1: for system 4 the file must
// hold at least 4 bytes and byte 3 must be '*'. No file, or one too short, counts as not asked.
bool askedForLists(const InboundGame& game, int system) {
  const std::string lst = game.exists("sendplay.lst") ? game.read("sendplay.lst") : "";
  return lst.size() >= static_cast<std::size_t>(system) && lst[static_cast<std::size_t>(system - 1)] == '*';
}

// The routine ends in normalEnd, which leaves by throwing ProgramEnd, so a plain return is the
// failure here. Exit status 0 is expected even when packets were rejected: a rejection is logged
// but is no error of the run. The context stays with the game, so a test may call this twice to
// play two runs.
void runInboundOnce(InboundGame& game) {
  try {
    runInbound(*game.ctx);
    ADD_FAILURE() << "INBOUND returned instead of ending the run";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitStatus, 0);
  }
}

// Tests compare the result with a complete list of names, so a stray file fails them as surely as
// one that is gone.
std::vector<std::string> filesIn(const InboundGame& game, std::string_view dir) { return game.files(dir); }

// The line of ibbs\infile.lst for a packet received today.
std::string listed(const std::string& packet, std::string_view name) {
  // The name must be the packet name in capitals without a mailer's suffix, not the name on disk,
  // because that is what the run records and fingerprints.
  return "12-22-2026 " + packetFingerprint(packetIdentity(std::string(name), packet)) + " " + std::string(name) +
         "\r\n";
}

// Only the names can keep these files out: each holds a correctly signed packet for this system,
// which would be applied if its name were accepted.
TEST(RunInbound, LeavesFilesOfOtherLeaguesAndOtherFilesAloneUnreported) {
  InboundGame game;
  // In the order of the listing; binkd's partial files of a session cut mid-file among them.
  const std::vector<std::string> others = {"0c1d2e3f.dt",     "0c1d2e3f.hr",     "K2KM0002.001",    "K2KM0402.0001",
                                           "K2KM0402.001-1",  "K2KM0402.001.",   "K2KM0402.001.1A", "K2KM0402.001.X",
                                           "K2KM0402.001.dt", "K2KM0402.001.hr", "K2XX0402.001",    "K2XX0402.001.1",
                                           "k2xx0402.002",    "readme.txt"};
  for (const std::string& name : others) game.write("in/" + name, requestPacket());
  runInboundOnce(game);
  EXPECT_EQ(filesIn(game, "in"), others);
  // The "> File" line is the first thing logged for a listed packet, so its absence shows that
  // none of these reached the checks at all.
  EXPECT_EQ(game.log().find("> File"), std::string::npos);
  EXPECT_FALSE(askedForLists(game, 4));
}

// The sender is read from the name: K2KM4202.001 is from system 42 to system 02. The packet itself
// is well signed, so the unknown sender is the sole reason for the rejection.
TEST(RunInbound, KeepsAFileFromASystemOutsideTheLeagueInTheBadFolderWithoutCheckingIt) {
  InboundGame game;
  game.write("in/K2KM4202.001", requestPacket(42));
  runInboundOnce(game);
  const std::string message = "# *** System 42 does not exist";
  // Two blanks stand before the bracket because system 42 has no name in the league, and the empty
  // name is printed between them.
  EXPECT_NE(game.log().find("> File K2KM4202.001 from  (42)\r\n"), std::string::npos);
  EXPECT_NE(game.log().find(message + " - kept as bad/000001-K2KM4202.001\r\n"), std::string::npos);
  EXPECT_EQ(game.console.errorLines(), std::vector<std::string>{message + " - kept as bad/000001-K2KM4202.001"});
  EXPECT_EQ(game.console.colourOf(message), 28);
  // The sender is checked before the file is even opened, so no signature line may appear.
  EXPECT_EQ(game.log().find("> Checking file signature"), std::string::npos);
  EXPECT_TRUE(filesIn(game, "in").empty());
  EXPECT_EQ(game.read("bad/000001-K2KM4202.001"), requestPacket(42));
}

TEST(RunInbound, AppliesAValidPacketForThisSystemAndRecordsIt) {
  InboundGame game;
  game.write("in/k2km0402.001", requestPacket());  // as a mailer on this host may name it
  runInboundOnce(game);
  EXPECT_TRUE(askedForLists(game, 4));
  // The file arrived in small letters, yet the list holds the name in capitals, so the same packet
  // is recognised later whichever way a mailer spells it.
  EXPECT_EQ(game.read("ibbs/infile.lst"), listed(requestPacket(), "K2KM0402.001"));
  EXPECT_TRUE(filesIn(game, "in").empty());
  EXPECT_EQ(game.console.colourOf("> File K2KM0402.001 from Fourth BBS (4)"), 14);
  EXPECT_EQ(game.console.colourOf("> Checking file signature"), 2);
  EXPECT_EQ(game.console.colourOf("> Valid file!"), 9);
  EXPECT_EQ(game.console.colourOf("\xfe Running inbound routine"), 12);
  // The opening line is printed straight to the console, not through logLine, so it must not turn
  // up in the log.
  EXPECT_EQ(game.log().find("Running inbound routine"), std::string::npos);
  EXPECT_NE(game.log().find(" Program terminated normally\r\n"), std::string::npos);
}

TEST(RunInbound, RejectsAPacketWhoseSignatureDoesNotMatchIntoTheBadFolder) {
  for (const bool changeSignature : {false, true}) {
    InboundGame game;
    std::string packet = requestPacket();
    // Flips the lowest bit of one byte, the last of the packet or the fourth, so that damage at
    // either place has to be noticed.
    packet[changeSignature ? packet.size() - 1 : 3] ^= 1;
    game.write("in/K2KM0402.001", packet);
    runInboundOnce(game);
    const std::string message = "# *** Signature does not match ***";
    EXPECT_NE(game.log().find(message + " - kept as bad/000001-K2KM0402.001\r\n"), std::string::npos);
    EXPECT_EQ(game.console.errorLines(), std::vector<std::string>{message + " - kept as bad/000001-K2KM0402.001"});
    EXPECT_EQ(game.console.colourOf(message), 28);
    EXPECT_FALSE(askedForLists(game, 4));
    EXPECT_TRUE(filesIn(game, "in").empty());
    EXPECT_EQ(game.read("bad/000001-K2KM0402.001"), packet);
    // A packet with a bad signature is not recorded as received. If it were, a sound copy sent
    // again later could be turned away as a duplicate.
    EXPECT_EQ(game.read("ibbs/infile.lst"), "");
  }
}

TEST(RunInbound, ABadFolderThatCannotBeMadeLeavesTheRejectedPacketWhereItIs) {
  InboundGame game;
  // A plain file under the folder's name stops the directory from being made, which gives the
  // outcome where the packet stays in place.
  game.write("bad", "a file where the folder would be");
  std::string broken = requestPacket();
  broken[3] ^= 1;
  game.write("in/K2KM0402.001", broken);
  // Listed after the broken packet, so that its effect shows whether the loop went on past the
  // failure.
  game.write("in/K2KM0502.002", requestPacket(5));
  runInboundOnce(game);
  const std::string log = game.log();
  EXPECT_NE(log.find("# *** Signature does not match *** - left as in/K2KM0402.001\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("# Bad folder bad not usable: "), std::string::npos) << log;
  // Two lines in this order: the rejection with the place where the packet was left, then the
  // reason the folder could not take it.
  const std::vector<std::string> told = {"# *** Signature does not match *** - left as in/K2KM0402.001",
                                         "# Bad folder bad not usable: bad: not a directory"};
  EXPECT_EQ(game.console.errorLines(), told) << "both go to the error stream";
  EXPECT_EQ(filesIn(game, "in"), std::vector<std::string>{"K2KM0402.001"});
  EXPECT_EQ(game.read("in/K2KM0402.001"), broken);
  EXPECT_EQ(game.read("bad"), "a file where the folder would be");
  EXPECT_TRUE(askedForLists(game, 5)) << "the run goes on";
}

TEST(RunInbound, RejectsADuplicatePacketIntoTheBadFolder) {
  InboundGame game;
  // A line with a name but no fingerprint cannot tell old contents from new, so the name alone
  // makes the arriving packet a duplicate.
  game.write("ibbs/infile.lst", "12-01-2026 K2KM0402.001\r\n");
  game.write("in/K2KM0402.001", requestPacket());
  // The name says system 4 but the block inside says system 5, and it is the block that sets the
  // mark. The two packets thus leave marks at different bytes and can be told apart below.
  game.write("in/K2KM0402.002", requestPacket(5));
  runInboundOnce(game);
  const std::string message = "# *** Duplicate packet detected";
  EXPECT_NE(game.log().find(message + " - kept as bad/000001-K2KM0402.001\r\n"), std::string::npos);
  EXPECT_EQ(game.console.errorLines(), std::vector<std::string>{message + " - kept as bad/000001-K2KM0402.001"});
  EXPECT_EQ(game.console.colourOf(message), 28);
  EXPECT_FALSE(askedForLists(game, 4));
  EXPECT_TRUE(askedForLists(game, 5));
  // The duplicate adds no second line; only the newly applied packet is appended, behind the line
  // that was there.
  EXPECT_EQ(game.read("ibbs/infile.lst"), "12-01-2026 K2KM0402.001\r\n" + listed(requestPacket(5), "K2KM0402.002"));
  EXPECT_TRUE(filesIn(game, "in").empty());
  EXPECT_EQ(filesIn(game, "bad"), std::vector<std::string>{"000001-K2KM0402.001"});
}

// A system restored from a backup numbers its packets again from old
// counters: a name received before may bring new records.
TEST(RunInbound, APacketUnderANameReceivedBeforeIsADuplicateOnlyWhenItHoldsTheSame) {
  const std::string before = requestPacket();
  // Differs from the packet before it only in the first argument of the block, which is enough to
  // give another fingerprint under the same name.
  const std::string after = pb::signedPacket(pb::block("12-22-2026", 4, kOwnSystem, ""));
  const std::string earlier =
      "12-20-2026 " + packetFingerprint(packetIdentity("K2KM0402.001", before)) + " K2KM0402.001\r\n";
  struct Case {
    const char* what;
    std::string list, arriving;
    bool applied;
  };
  // The list line and the arriving packet together decide: same fingerprint is a duplicate,
  // another fingerprint is a new packet, and no fingerprint at all counts as a duplicate.
  const Case cases[] = {
      {"the same packet sent again", earlier, before, false},
      {"a new packet under the old name", earlier, after, true},
      {"a line without what the packet held", "12-20-2026 K2KM0402.001\r\n", after, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InboundGame game;
    game.write("ibbs/infile.lst", c.list);
    game.write("in/K2KM0402.001", c.arriving);
    runInboundOnce(game);
    EXPECT_EQ(askedForLists(game, 4), c.applied);
    // A new packet under an old name gets a line of its own; the earlier line stays, so the list
    // then holds the name twice with two fingerprints.
    EXPECT_EQ(game.read("ibbs/infile.lst"), c.list + (c.applied ? listed(after, "K2KM0402.001") : ""));
    const std::string told = "> K2KM0402.001 was received before with other contents - taken as a new packet\r\n";
    EXPECT_EQ(game.log().find(told) != std::string::npos, c.applied) << game.log();
    EXPECT_EQ(game.log().find("# *** Duplicate packet detected") == std::string::npos, c.applied);
    EXPECT_TRUE(filesIn(game, "in").empty());
  }
}

// A week of packets at once after a link was down, the counters past 255
// among them: each sender's are applied in the order it wrote them, so that
// what the last one says (here the status of its system) stands, as after
// nightly arrival.
TEST(RunInbound, PacketsThatArriveTogetherAreAppliedInTheOrderTheirSenderWroteThem) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // in the order written, each saying a status one higher
  };
  // The counter goes from 255 back to 000. Sorted by name alone, 000 and 001 would come before 254
  // and 255, and the status left standing would be that of 255 instead of 001.
  const Case cases[] = {
      {"in counter order", {"K2KM0402.007", "K2KM0402.008", "K2KM0402.009"}},
      {"past 255", {"K2KM0402.254", "K2KM0402.255", "K2KM0402.000", "K2KM0402.001"}},
      {"past 255, beside another sender's", {"K2KM0402.255", "K2KM0402.000", "K2KM0502.001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InboundGame game;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      // The place in the sending order is the status, so the first packet says '0', the second '1'
      // and so on, and the value left at the end names the packet applied last.
      const char status = static_cast<char>('0' + i);
      // Index 5 is the second digit of the sender: in K2KM0402.007 it is '4'.
      const int sender = c.names[i][5] - '0';
      game.write("in/" + c.names[i],
                 pb::signedPacket(pb::header(kSent, sender, kOwnSystem, "V2.16", status) + pb::blockEnd()));
    }
    runInboundOnce(game);
    const std::string log = game.log();
    std::size_t at = 0;
    for (const std::string& name : c.names) {
      // Only the order among system 4's own packets is checked; where another sender's packet
      // falls between them is left open.
      if (name[5] != '4') continue;
      // The search starts where the packet before was found, so a name that appears only earlier
      // in the log is not found and the test stops.
      at = log.find("> File " + name + " from", at);
      ASSERT_NE(at, std::string::npos) << name << " is not applied after the one written before it\n" << log;
    }
    // In the last case the final name belongs to system 5, so system 4's last packet is the one
    // before it: 3 - 2 = 1, that is K2KM0402.000.
    const std::size_t lastOfFour = c.names.back()[5] == '4' ? c.names.size() - 1 : c.names.size() - 2;
    // The file holds the status as a number, not as the digit sent: '3' in the packet for the run
    // past 255 is stored as the byte 3.
    EXPECT_EQ(game.read("ibbs/status.net").at(8), static_cast<char>(lastOfFour));
    EXPECT_TRUE(filesIn(game, "in").empty());
  }
}

TEST(RunInbound, ASecondArrivalThatTheMailerRenamedIsTakenByItsPacketName) {
  // binkd's rename of a file whose name is still in the inbound directory.
  InboundGame game;
  game.write("in/K2KM0402.001", requestPacket());
  // The same packet again, in small letters and with a number added by the mailer. Without the
  // suffix and in capitals it is K2KM0402.001, which the first file has just used.
  game.write("in/k2km0402.001.1", requestPacket());
  game.write("in/K2KM0502.004.12", requestPacket(5));
  runInboundOnce(game);
  const std::string log = game.log();
  EXPECT_NE(log.find("> File K2KM0402.001 from Fourth BBS (4)\r\n"), std::string::npos);
  EXPECT_NE(log.find("> K2KM0402.001.1 renamed by the mailer - taken as K2KM0402.001\r\n"), std::string::npos);
  // The bad folder keeps the name with the mailer's suffix, so the sysop can tell which of the two
  // arrivals it was.
  EXPECT_NE(log.find("# *** Duplicate packet detected - kept as bad/000001-K2KM0402.001.1\r\n"), std::string::npos);
  EXPECT_NE(log.find("> K2KM0502.004.12 renamed by the mailer - taken as K2KM0502.004\r\n"), std::string::npos);
  EXPECT_TRUE(askedForLists(game, 5)) << "a renamed packet not yet received is applied";
  EXPECT_EQ(game.read("ibbs/infile.lst"),
            listed(requestPacket(), "K2KM0402.001") + listed(requestPacket(5), "K2KM0502.004"));
  EXPECT_TRUE(filesIn(game, "in").empty());
  EXPECT_EQ(filesIn(game, "bad"), std::vector<std::string>{"000001-K2KM0402.001.1"});
}

// A mailer that keeps the case of names may hold a second arrival beside the
// first under the same name in other letters: each file is read, kept or
// deleted by its own name.
TEST(RunInbound, PacketsWhoseNamesDifferOnlyInCaseAreEachHandledAsTheirOwnFile) {
  // The test needs two files whose names differ only in the case of their letters to exist side by
  // side.
  KM2_NEEDS_DISK();
  std::string broken = requestPacket();
  broken[3] ^= 1;
  struct Case {
    const char* what;
    std::string upper, lower;  // K2KM0402.001, then k2km0402.001
    std::string rejection, kept;
  };
  // In each case one file is applied and the other rejected. When the first is broken, the second
  // must still be accepted, since a failed signature records nothing under the name they share.
  const Case cases[] = {
      {"both valid and alike: the second is a duplicate", requestPacket(), requestPacket(), "Duplicate packet detected",
       requestPacket()},
      {"the first is broken", broken, requestPacket(), "Signature does not match", broken},
      {"the second is broken", requestPacket(), broken, "Signature does not match", broken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InboundGame game;
    game.write("in/K2KM0402.001", c.upper);
    game.write("in/k2km0402.001", c.lower);
    runInboundOnce(game);
    EXPECT_TRUE(askedForLists(game, 4));
    EXPECT_EQ(game.read("ibbs/infile.lst"), listed(requestPacket(), "K2KM0402.001"));
    EXPECT_TRUE(filesIn(game, "in").empty());
    EXPECT_EQ(filesIn(game, "bad"), std::vector<std::string>{"000001-K2KM0402.001"});
    // Both files would be kept under the same capital name, so the contents are what show that the
    // right one was moved, except in the first case, where the two are alike.
    EXPECT_EQ(game.read("bad/000001-K2KM0402.001"), c.kept);
    EXPECT_NE(game.log().find(c.rejection), std::string::npos) << game.log();
  }
}

TEST(RunInbound, ARenamedPacketForAnotherSystemIsPassedOnUnderItsNextHopsName) {
  InboundGame game;
  const std::string packet = pb::signedPacket(pb::block(kSent, 4, 5, ""));
  game.write("in/K2KM0405.003.1", packet);
  runInboundOnce(game);
  // The packet leaves as K2KM0205.000, from this system 2 to its next hop 5. Neither the original
  // sender's name nor the mailer's suffix is carried over.
  EXPECT_EQ(game.read("outbound/K2KM0205.000"), packet);
  EXPECT_EQ(game.read("ibbs/infile.lst"), listed(packet, "K2KM0405.003"));
  EXPECT_TRUE(filesIn(game, "in").empty());
}

TEST(RunInbound, ForwardsAPacketForAnotherSystemByteForByteBesideItsNetmail) {
  InboundGame game;
  const std::string packet =
      pb::signedPacket(pb::block(kSent, 4, 5, pb::listSection(207, pb::goldRecord("Kel", "Brom", -1))));
  game.write("in/K2KM0405.003", packet);
  runInboundOnce(game);
  EXPECT_EQ(filesIn(game, "outbound"), std::vector<std::string>{"K2KM0205.000"});
  // The signature covers the packet as its sender wrote it, so the bytes that go out must equal
  // those that came in.
  EXPECT_EQ(game.read("outbound/K2KM0205.000"), packet);
  EXPECT_EQ(filesIn(game, "mail"), std::vector<std::string>{"2.msg"});
  EXPECT_NE(game.read("mail/2.msg").find("K2KM0205.000"), std::string::npos);
  EXPECT_TRUE(filesIn(game, "in").empty());
  EXPECT_EQ(game.read("ibbs/infile.lst"), listed(packet, "K2KM0405.003"));
  EXPECT_FALSE(game.exists("outbound/outbound.5"));
}

TEST(RunInbound, TwoPacketsForwardedToOneNextHopKeepTheirOwnFiles) {
  InboundGame game;
  const std::string first = pb::signedPacket(pb::block(kSent, 4, 5, "\xcd\xff"));
  const std::string second = pb::signedPacket(pb::block(kSent, 7, 5, ""));
  game.write("in/K2KM0405.003", first);
  game.write("in/K2KM0705.009", second);
  runInboundOnce(game);
  // Once the first packet is committed as .000, the name for the next one moves on to .001, so the
  // hop is not taken as full and both leave in one run.
  EXPECT_EQ(filesIn(game, "outbound"), (std::vector<std::string>{"K2KM0205.000", "K2KM0205.001"}));
  EXPECT_EQ(game.read("outbound/K2KM0205.000"), first);
  EXPECT_EQ(game.read("outbound/K2KM0205.001"), second);
  EXPECT_EQ(filesIn(game, "mail"), (std::vector<std::string>{"2.msg", "3.msg"}));
}

TEST(RunInbound, NeverOverwritesAForwardedPacketStillWaitingToBeSent) {
  InboundGame game;
  const std::string waiting = "waiting for the mailer";
  // Occupies the very name the next packet for system 5 would get, as if the mailer had not yet
  // fetched the last one.
  game.write("outbound/K2KM0205.000", waiting);
  game.write("in/K2KM0405.003", pb::signedPacket(pb::block(kSent, 4, 5, "")));
  game.write("in/K2KM0705.004", pb::signedPacket(pb::block(kSent, 7, 5, "")));
  // Goes to another next hop, system 4, and must pass although the way to system 5 is blocked.
  game.write("in/K2KM0504.005", pb::signedPacket(pb::block(kSent, 5, 4, "")));
  runInboundOnce(game);
  EXPECT_EQ(game.read("outbound/K2KM0205.000"), waiting);
  EXPECT_EQ(filesIn(game, "in"), (std::vector<std::string>{"K2KM0405.003", "K2KM0705.004"}));
  EXPECT_NE(game.log().find("# Packets for Fifth BBS still wait to be sent - K2KM0705.004 left for the next run\r\n"),
            std::string::npos);
  // The two packets left behind are not listed. If they were, the next run would find them in the
  // inbound directory and reject them as duplicates.
  EXPECT_EQ(game.read("ibbs/infile.lst"), listed(pb::signedPacket(pb::block(kSent, 5, 4, "")), "K2KM0504.005"));
  // The single message belongs to the packet for system 4: the check for a waiting packet comes
  // before the netmail is written, so those left behind get none.
  EXPECT_EQ(filesIn(game, "mail"), std::vector<std::string>{"2.msg"});
}

// The destination part of the name is " 2". Read loosely it would be this system's number 2 and
// the packet would be applied; instead it must count as no system.
TEST(RunInbound, ADestinationTextThatDoesNotStartWithADigitIsNoSystem) {
  InboundGame game;
  game.write("in/K2KM04 2.001", requestPacket());
  runInboundOnce(game);
  // Two blanks follow the number sign: one from the message and one from the destination text,
  // which is shown as it stands in the name.
  EXPECT_NE(game.log().find("# Destination BBS #  2 not found in Nodelist - kept as "
                            "bad/000001-K2KM04 2.001\r\n"),
            std::string::npos);
  EXPECT_FALSE(askedForLists(game, 4));
  EXPECT_TRUE(filesIn(game, "in").empty());
  EXPECT_TRUE(filesIn(game, "mail").empty());
  // A packet with an unknown destination is recorded before it is rejected, unlike one with a bad
  // signature.
  EXPECT_EQ(game.read("ibbs/infile.lst"), listed(requestPacket(), "K2KM04 2.001"));
}

TEST(RunInbound, RecordsAPacketForADestinationOutsideTheNodelistAndKeepsItInTheBadFolder) {
  InboundGame game;
  game.write("in/K2KM0409.001", pb::signedPacket(pb::block(kSent, 4, 9, "")));
  runInboundOnce(game);
  // The destination is quoted as text from the name, so the leading zero of 09 stays.
  const std::string message = "# Destination BBS # 09 not found in Nodelist";
  EXPECT_NE(game.log().find(message + " - kept as bad/000001-K2KM0409.001\r\n"), std::string::npos);
  EXPECT_EQ(game.console.errorLines(), std::vector<std::string>{message + " - kept as bad/000001-K2KM0409.001"});
  EXPECT_EQ(game.console.colourOf(message), 28);
  EXPECT_TRUE(filesIn(game, "in").empty());
  EXPECT_EQ(game.read("bad/000001-K2KM0409.001"), pb::signedPacket(pb::block(kSent, 4, 9, "")));
  EXPECT_TRUE(filesIn(game, "outbound").empty());
  EXPECT_TRUE(filesIn(game, "mail").empty());
  EXPECT_EQ(game.read("ibbs/infile.lst"), listed(pb::signedPacket(pb::block(kSent, 4, 9, "")), "K2KM0409.001"));

  // The mailer delivers the same packet again: now a duplicate.
  game.write("in/K2KM0409.001", pb::signedPacket(pb::block(kSent, 4, 9, "")));
  runInboundOnce(game);
  // The number in front counts on from the first rejection, so the second copy does not replace
  // the one already kept under the same packet name.
  EXPECT_NE(game.console.text().find("# *** Duplicate packet detected - kept as bad/000002-K2KM0409.001"),
            std::string::npos);
  EXPECT_EQ(game.read("ibbs/infile.lst"), listed(pb::signedPacket(pb::block(kSent, 4, 9, "")), "K2KM0409.001"));
  EXPECT_TRUE(filesIn(game, "in").empty());
}

TEST(RunInbound, RewritesVersionsNetWithTheOwnSystemBlank) {
  InboundGame game;
  // Gives the own system a version and date beforehand, so that the blanks expected below show
  // they were left out and not merely unset.
  game.ctx->league.versions[kOwnSystem] = padRight("V9", 10) + "01-01-2020";
  game.write("in/K2KM0402.001", requestPacket());
  runInboundOnce(game);
  const std::string versions = game.read("versions.net");
  // A row is 4 characters of number, 46 of name, 10 of version and 10 of date; the last 20 are
  // blank for the own system.
  const std::string own = "  2." + padRight("Our BBS", 46) + std::string(20, ' ');
  const std::string fourth = "  4." + padRight("Fourth BBS", 46) + padRight("V2.16", 10) + "12-22-2026";
  EXPECT_NE(versions.find(own + "\r\n"), std::string::npos);
  EXPECT_NE(versions.find(fourth + "\r\n"), std::string::npos);
  std::size_t lines = 0;
  // Steps from one row to the next past its line end, and counts the rows. Each must be 4 + 46 +
  // 10 + 10 = 70 characters wide.
  for (std::size_t at = 0; at < versions.size(); at = versions.find("\r\n", at) + 2, ++lines) {
    EXPECT_EQ(versions.find("\r\n", at) - at, 70u);
  }
  EXPECT_EQ(lines, 5u);
}

TEST(RunInbound, RanksTheReceivedPlayersAfterTheLastPacket) {
  InboundGame game;
  // The 43 bytes follow the name and its closing \xc8, and the offsets below count from there. Low
  // byte first, 0x92 and 0x10 make 0x1092, which is 4242.
  std::string data(43, '\0');
  data[1] = '\x92';  // experience 4242 at bytes 1 to 4
  data[2] = '\x10';
  data[5] = 6;  // class
  game.write("in/K2KM0402.001",
             pb::signedPacket(pb::block(kSent, 4, kOwnSystem, pb::listSection(202, std::string("Cato\xc8") + data))));
  runInboundOnce(game);
  // The rankings are built after all packets are applied, so a player who came in this very run
  // must already have a row.
  const std::string xp = game.read("xp.net");
  EXPECT_NE(xp.find("\r\n~07001 ~14Cato              ~13 4242     ~110       ~15Archer ~12Fourth BBS\r\n"),
            std::string::npos)
      << xp;
  const std::string screen = game.console.text();
  EXPECT_LT(screen.find("Writing " + game.ctx->gamePath + "CASTLEBBS.NET"), screen.find("Complete!"));
}

TEST(RunInbound, TrimsTheListOfReceivedPacketsToItsLast199Lines) {
  InboundGame game;
  std::string list;
  // These names are all from system 7, so none of them can make the arriving packets duplicates.
  for (int n = 1; n <= 250; ++n) list += "12-01-2026 K2KM0701." + std::to_string(100 + n) + "\r\n";
  game.write("ibbs/infile.lst", list);
  // The same bytes under three names are three packets: contents alone make no duplicate, so all
  // are applied and listed.
  for (const char* name : {"K2KM0402.001", "K2KM0402.002", "K2KM0502.003"})
    game.write(std::string("in/") + name, requestPacket());
  runInboundOnce(game);
  std::string expected;
  // 250 old lines and 3 new ones make 253; keeping 199 drops the first 54, so the list starts at n
  // = 55 with 196 old lines before the 3 new ones.
  for (int n = 55; n <= 250; ++n) expected += "12-01-2026 K2KM0701." + std::to_string(100 + n) + "\r\n";
  for (const char* name : {"K2KM0402.001", "K2KM0402.002", "K2KM0502.003"}) expected += listed(requestPacket(), name);
  EXPECT_EQ(game.read("ibbs/infile.lst"), expected);
}

// Done, since no packet waits, but a batch job must hear of a mistyped path.
TEST(RunInbound, AMissingInboundDirectoryHoldsNoPacketsAndIsToldOnTheErrorStream) {
  InboundGame game;
  game.removeAll("in");
  runInboundOnce(game);
  const std::string told = "# Inbound file path in not found - no packet read";
  EXPECT_EQ(game.console.errorLines(), std::vector<std::string>{told});
  EXPECT_NE(game.log().find(told + "\r\n"), std::string::npos);
  EXPECT_NE(game.log().find(" Program terminated normally\r\n"), std::string::npos);
  // The run goes through its remaining steps with no packets, so the versions file is written all
  // the same.
  EXPECT_TRUE(game.exists("versions.net"));
}

// The directory is made as the first step of the run, before the list of received packets is
// opened in it.
TEST(RunInbound, MakesTheIbbsDirectoryWhenItIsMissing) {
  InboundGame game;
  game.removeAll("ibbs");
  runInboundOnce(game);
  EXPECT_TRUE(game.isDirectory("ibbs"));
  EXPECT_EQ(game.read("ibbs/infile.lst"), "");
}

}  // namespace
}  // namespace km2
