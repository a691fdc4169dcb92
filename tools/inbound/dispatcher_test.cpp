/*
 * Runs hand-built packets through the dispatcher in an InboundGame and checks the queues, the log
 * and the league data left behind. A packet is a chain of blocks, so several cases put a second
 * block behind the one of interest. Whether the origin of that second block gets its mark in
 * sendplay.lst shows if the dispatcher went on at the right byte, or stopped where it had to.
 * System 2 is the own system; 4, 5 and 7 serve as senders, destinations and hops.
 */
#include "tools/inbound/dispatcher.h"

#include <gtest/gtest.h>

#include "platform/text_util.h"
#include "tests/support/inbound_test_game.h"
#include "tests/support/packet_builder.h"

namespace km2 {
namespace {

namespace pb = packet_builder;
using testing::InboundGame;
using testing::kOwnSystem;
using testing::kSent;

// The block has no sections of its own, yet applying it marks its origin in sendplay.lst, which
// makes it a probe for "the dispatcher got this far".
std::string requestFrom(int origin) { return pb::block(kSent, origin, kOwnSystem, ""); }
// sendplay.lst holds one character per system, so system 4 is looked up at index 3. A missing or
// too short file counts as not asked.
bool askedForLists(const InboundGame& game, int system) {
  const std::string lst = game.exists("sendplay.lst") ? game.read("sendplay.lst") : "";
  return lst.size() >= static_cast<std::size_t>(system) && lst[static_cast<std::size_t>(system - 1)] == '*';
}

// The queue starts with WAITING, so a queue that is overwritten instead of appended to shows up as
// well.
TEST(DispatchPacket, ABlockForAnotherSystemIsQueuedByteForByteAndTheNextIsApplied) {
  InboundGame game;
  game.write("outbound/outbound.5", "WAITING");
  const std::string forwarded =
      pb::block(kSent, 4, 5, pb::listSection(207, pb::goldRecord("Kel", "Brom", 1234)) + "\xcd\xff");
  game.dispatch(pb::signedPacket(forwarded + pb::block(kSent, 4, kOwnSystem, "")));
  EXPECT_EQ(game.read("outbound/outbound.5"), "WAITING" + forwarded);
  EXPECT_TRUE(askedForLists(game, 4));
}

// The army section behind the -1 is what the queue would lose if the walk took those bytes for the
// end of the block.
TEST(DispatchPacket, AForwardedGoldSectionWithMinusOneStaysWhole) {
  InboundGame game;
  // -1, then the list end and the list request: the bytes of a block end.
  const std::string forwarded = pb::block(kSent, 4, 5,
                                          pb::listSection(207, pb::goldRecord("Kel", "Brom", -1)) + "\xcd\xff" +
                                              pb::listSection(215, pb::armyRecord("Kel", "Brom", 1, 2, 3, 4)));
  game.dispatch(pb::signedPacket(forwarded + requestFrom(7)));
  EXPECT_EQ(game.read("outbound/outbound.5"), forwarded);
  EXPECT_TRUE(askedForLists(game, 7));
}

// Both 5 and 7 have to be in the nodelist here: a destination or a next hop without a name makes
// the block a skipped one.
TEST(DispatchPacket, ABlockGoesToTheQueueOfItsNextHop) {
  InboundGame game;
  game.ctx->league.routes[7] = 5;  // 7 is reached through 5
  const std::string forwarded = pb::block(kSent, 4, 7, "");
  game.dispatch(pb::signedPacket(forwarded));
  EXPECT_EQ(game.read("outbound/outbound.5"), forwarded);
  EXPECT_FALSE(game.exists("outbound/outbound.7"));
}

// Each case must leave the read position exactly at the block of system 4, or its request would be
// missed.
TEST(DispatchPacket, BlocksThatCannotBePlacedAreSkippedAndTheNextIsApplied) {
  struct Case {
    const char* label;
    std::string block;
  };
  const Case cases[] = {
      {"destination not in the nodelist",
       pb::block(kSent, 5, 9, pb::listSection(207, pb::goldRecord("Aelin", "Kel", -1)) + "\xcd\xff")},
      {"origin not a system number", pb::block(kSent, 0, kOwnSystem, "\xcd\xff")},
      {"header shorter than 15 characters",
       "05"
       "02\r\n\xff\xcd\xff\xcd\xff\xff\xff\xff\xff\r\n"},
  };
  for (const Case& c : cases) {
    InboundGame game;
    game.dispatch(pb::signedPacket(c.block + requestFrom(4)));
    EXPECT_TRUE(askedForLists(game, 4)) << c.label;
    EXPECT_FALSE(askedForLists(game, 5)) << c.label;
    // The gold record of the first case carries -1 for Aelin, player 2, and would give one point
    // of experience if it were applied.
    EXPECT_EQ(game.player(2).members[0].experience, 0) << c.label;
    EXPECT_FALSE(game.exists("outbound/outbound.9")) << c.label;
  }
}

// With the last three bytes gone the walk runs into the end of the packet, so no queue step is
// made and the queue file is not even created.
TEST(DispatchPacket, ABlockCutShortIsNotQueued) {
  InboundGame game;
  const std::string forwarded = pb::block(kSent, 4, 5, pb::listSection(207, pb::goldRecord("Kel", "Brom", 9)));
  game.dispatch(pb::signedPacket(forwarded.substr(0, forwarded.size() - 3)));
  EXPECT_FALSE(game.exists("outbound/outbound.5"));
}

TEST(DispatchPacket, LogsTheOriginAndDestinationAndKeepsTheSendersVersion) {
  InboundGame game;
  const std::string header = std::string(kSent) + "V2.16-beta12" + "3" + "04" + "02" + "\r\n\xff";
  game.dispatch(pb::signedPacket(header + pb::blockEnd()));
  // The version has 12 characters and its column 10, so "V2.16-beta" is kept and the 12 that
  // follows is the month of the date 12-22-2026. The log line below shows the version uncut.
  EXPECT_EQ(game.ctx->league.versions[4], "V2.16-beta12-22-2026");
  const std::string orig = "> Orig : " + padRight("Fourth BBS", 35) + " [ 4] (Version V2.16-beta12)";
  const std::string dest = "> Dest : " + padRight("Our BBS", 35) + " [ 2]";
  EXPECT_NE(game.log().find(orig + "\r\n"), std::string::npos);
  EXPECT_NE(game.log().find(dest + "\r\n"), std::string::npos);
  EXPECT_EQ(game.console.colourOf(orig), 12);
  EXPECT_EQ(game.console.colourOf(dest), 10);
}

TEST(DispatchPacket, AVersionTextKeepsNoLineBreakForVersionsNet) {
  InboundGame game;
  // The literal is split after \x1a because a hex escape takes every hex digit that follows, and
  // the b would become part of it.
  const std::string header = std::string(kSent) +
                             "V2\n16\x1a"
                             "b" +
                             "1" + "04" + "02" + "\r\n\xff";
  game.dispatch(pb::signedPacket(header + pb::blockEnd()));
  // The line feed and byte 26 each turn into one space, which gives 7 characters; three more
  // spaces fill the column of 10 before the date.
  EXPECT_EQ(game.ctx->league.versions[4], "V2 16 b   12-22-2026");
}

TEST(DispatchPacket, RecordsTheStatusDigitOfTheSenderAndKeepsTheGamesByte) {
  InboundGame game;
  // The length is passed because the text starts with zero bytes, which would otherwise end it.
  // The cell starts at 2 * 4 - 1 = 7, and the digit belongs in its second byte.
  game.write("ibbs/status.net", std::string("\0\0\0\0\0\0\0\3\0", 9));  // system 4's cell at offsets 7 and 8
  game.dispatch(pb::signedPacket(pb::header(kSent, 4, kOwnSystem, "V2.16", '7') + pb::blockEnd()));
  EXPECT_EQ(game.read("ibbs/status.net"), std::string("\0\0\0\0\0\0\0\3\7", 9));
}

TEST(DispatchPacket, AnUnknownCodeStopsThePacket) {
  InboundGame game;
  const std::string first = pb::block(kSent, 4, kOwnSystem,
                                      "\xcd\xff"
                                      "\xc9"
                                      "\xcd\xff");
  game.dispatch(pb::signedPacket(first + requestFrom(5)));
  // Byte C9 is 201; signedText puts a space where a minus sign would stand, hence the gap after
  // the bracket.
  const std::string message = "# Unknown Data ( 201 ) from Kestrelmoor II V2.16";
  EXPECT_NE(game.log().find(message + "\r\n"), std::string::npos);
  EXPECT_EQ(game.console.colourOf(message), 7);
  EXPECT_TRUE(askedForLists(game, 4));   // applied before the stop
  EXPECT_FALSE(askedForLists(game, 5));  // the rest of the packet is dropped
}

TEST(DispatchPacket, APacketThatEndsInsideABlockKeepsWhatWasApplied) {
  const std::string sections = "\xcd\xff" + pb::listSection(207, pb::goldRecord("Aelin", "Kel", 40));
  const std::string block = pb::block(kSent, 4, kOwnSystem, sections);
  // Runs from an empty packet body up to the whole block, so a cut inside the header, a section
  // and the block end are all covered.
  for (std::size_t cut = 0; cut <= block.size(); ++cut) {
    InboundGame game;
    EXPECT_NO_THROW(game.dispatch(pb::signedPacket(block.substr(0, cut)))) << "cut at " << cut;
  }
  InboundGame game;
  // Four bytes short, the block end is incomplete, but the list request and the 40 gold before it
  // have been applied and stay.
  game.dispatch(pb::signedPacket(block.substr(0, block.size() - 4)));
  EXPECT_TRUE(askedForLists(game, 4));
  EXPECT_EQ(game.player(2).bankGold, 40);
}

}  // namespace
}  // namespace km2
