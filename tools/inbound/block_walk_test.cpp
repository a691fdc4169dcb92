/*
 * Checks that a walk over a block stops at the right byte, and that each section's skip agrees
 * with its reader. One set of sample sections feeds both checks, filled with 255 and -1 so that
 * payload looks like end marks. The "SS" put after the data is not part of any block, and "NEXT"
 * stands for data that must stay unread.
 */
#include "tools/inbound/block_walk.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/inbound_test_game.h"
#include "tests/support/packet_builder.h"
#include "tools/inbound/sections.h"

namespace km2 {
namespace {

namespace pb = packet_builder;

// What follows the header line: the byte 255, the sections, the block end.
std::string blockBody(const std::string& sections) { return "\xff" + sections + pb::blockEnd(); }

// The section text starts with its code byte, which the walk needs; the test of single rows strips
// it.
struct SectionCase {
  const char* label;
  std::string section;
};

// One sample for each code from 202 to 215. A new kind of section needs a sample here too, or the
// count at the end of the last test no longer matches.
std::vector<SectionCase> everyKnownSection() {
  return {
      {"player list", pb::listSection(202, pb::playerEntry("Brom", '\xff') + pb::playerEntry("#Gone"))},
      {"nodelist", pb::code(203) + "1\r\nCoordinator\r\n1:1/1\r\n\r\n\xff"},
      {"assassins", pb::listSection(204, pb::assassinRecord("Kel", "Brom", 255, 255))},
      {"list request", "\xcd\xff"},
      {"notices", pb::listSection(206, pb::noticeRecord("Brom", "Hello\r", 5))},
      {"gold", pb::listSection(207, pb::goldRecord("Brom", "Kel", -1))},
      {"config data", pb::configData(1500, 255, 'Y', 255, 255)},
      {"spells", pb::listSection(209, pb::spellRecord("Brom", "Kel", 255))},
      {"castle list", pb::listSection(210, "Brom\xc8" + std::string(70, '\xff') + "#none\xc8")},
      {"castle commands", pb::listSection(211, pb::castleCommand("Brom", 'K', -1, -1, -1, -1, -1) +
                                                   pb::extendedCastleCommand("Kel", 'K', -1, -1, -1, -1, -1, -1, -1) +
                                                   pb::flagCommand("Kel", std::string(10, '\xff'), -1, -1, 255) +
                                                   pb::nameCommand("Kel", std::string(12, '\xff'), -1, -1))},
      {"time data", pb::code(212) + pb::timeData("12-20-2026")},
      {"returned time data", pb::code(213) + pb::timeData("12-20-2026")},
      {"bounty", pb::listSection(214, pb::bountyRecord("Brom", "Kel", -1))},
      {"army", pb::listSection(215, pb::armyRecord("Brom", "Kel", -1, -1, -1, -1))},
  };
}

TEST(WalkBlock, EndsExactlyAtTheBlockEndWhateverTheSectionsHold) {
  for (const SectionCase& c : everyKnownSection()) {
    for (const FallbackRule rule : {FallbackRule::PassOn, FallbackRule::Skip}) {
      // The section is there twice, so a skip that stops short or runs over in the first copy
      // makes the walk misread what follows.
      const std::string body = blockBody(c.section + c.section);
      PacketReader in(body + "NEXT" + "SS");
      EXPECT_EQ(walkBlock(in, rule), BlockEnd::Ended) << c.label;
      EXPECT_EQ(in.position(), body.size()) << c.label;
    }
  }
}

// The four bytes of -1 and the list end make exactly five 255s. The pass-on rule would then take
// 0xcd and 0xff as the two closing bytes and end the block before the army section.
TEST(WalkBlock, AGoldAmountOfMinusOneBeforeTheListEndDoesNotEndTheBlock) {
  // -1, the list end and the list request are the block-end pattern as bytes.
  const std::string sections = pb::listSection(207, pb::goldRecord("Brom", "Kel", -1)) + "\xcd\xff" +
                               pb::listSection(215, pb::armyRecord("Brom", "Kel", 1, 2, 3, 4));
  const std::string body = blockBody(sections);
  // Another header follows, so that a walk going too far has bytes to read and shows up in the
  // position.
  PacketReader in(body +
                  "10-10-2026V2.161"
                  "0502\r\n"
                  "SS");
  EXPECT_EQ(walkBlock(in, FallbackRule::PassOn), BlockEnd::Ended);
  EXPECT_EQ(in.position(), body.size());
}

TEST(WalkBlock, AfterAnUnknownCodeTheByteRulesFindTheEnd) {
  // Code 0xd8 is 216, one past the last known code. The literal is split after it because the "ca"
  // of "castle" would be read as more hex digits of the escape.
  const std::string unknown =
      "\xd8"
      "castle commands \xff\xff\xff\xff\xff\xff"
      "\x01"
      "more";
  const std::string body = blockBody(unknown);
  // The pass-on rule needs exactly five 255s before another byte; six do not end it.
  PacketReader passOn(body + "SS");
  EXPECT_EQ(walkBlock(passOn, FallbackRule::PassOn), BlockEnd::Ended);
  EXPECT_EQ(passOn.position(), body.size());
  // The skip rule stops after any five 255s and two more bytes.
  PacketReader skip(body + "SS");
  EXPECT_EQ(walkBlock(skip, FallbackRule::Skip), BlockEnd::Ended);
  // Two bytes and the 16 characters of text make 18; with five 255s and two more bytes the
  // position is 25. Those last two are the sixth 255 and 0x01, so "more" and the block end stay
  // unread.
  EXPECT_EQ(skip.position(), std::string("\xff\xd8"
                                         "castle commands ")
                                     .size() +
                                 5 + 2);
}

TEST(WalkBlock, ABlockThatRunsToTheEndOfTheDataIsTruncated) {
  const std::string body = blockBody(pb::listSection(207, pb::goldRecord("Brom", "Kel", 5)));
  // Every length short of the whole body is tried, from no data at all to a block lacking only its
  // last byte. In that last case the "SS" must not be taken for the missing byte.
  for (std::size_t cut = 0; cut < body.size(); ++cut) {
    for (const FallbackRule rule : {FallbackRule::PassOn, FallbackRule::Skip}) {
      PacketReader in(body.substr(0, cut) + "SS");
      EXPECT_EQ(walkBlock(in, rule), BlockEnd::Truncated) << "cut at " << cut;
    }
  }
}

TEST(InboundSectionKinds, KnowEveryCodeFrom202To215OnceEach) {
  for (int code = 0; code < 256; ++code) {
    const InboundSectionKind* kind = findSectionKind(static_cast<SectionCode>(code));
    const bool expected = code >= 202 && code <= 215;
    EXPECT_EQ(kind != nullptr, expected) << code;
  }
  // Comparing addresses also catches two rows with the same code, since the lookup can return only
  // one of them.
  for (const InboundSectionKind& kind : inboundSectionKinds()) {
    EXPECT_EQ(findSectionKind(kind.code), &kind) << kind.name;
  }
}

// The walk and the dispatcher read a section through its row: where the skip
// stops short of the reader or runs past it, a block passed on is cut in the
// wrong place.
TEST(InboundSectionKinds, EachSkipStopsWhereItsReaderStops) {
  // The origin is 01 because the config data reader stops the packet for any system but the
  // coordinator, and each reader here is expected to return Continue.
  const BlockHeader fromCoordinator =
      decodeBlockHeader(std::string(testing::kSent) + "V2.16" + "1" + "01" + pb::twoDigits(testing::kOwnSystem));
  std::set<SectionCode> sampled;
  for (const SectionCase& c : everyKnownSection()) {
    const auto code = static_cast<SectionCode>(c.section[0]);
    const InboundSectionKind* kind = findSectionKind(code);
    ASSERT_NE(kind, nullptr) << c.label;
    sampled.insert(code);
    // The code byte is dropped, as the walk has already read it when it calls skip.
    const std::string bytes = c.section.substr(1) + "NEXT" + "SS";
    PacketReader skipped(bytes);
    kind->skip(skipped);
    EXPECT_EQ(skipped.position(), c.section.size() - 1) << kind->name;

    // A new game for each section, so that what one reader changes cannot affect the next.
    testing::InboundGame game;
    PacketProgress steps(*game.ctx);
    PacketReader applied(bytes);
    EXPECT_EQ(kind->apply(*game.ctx, fromCoordinator, applied, steps), SectionOutcome::Continue) << kind->name;
    EXPECT_EQ(applied.position(), skipped.position()) << kind->name;
  }
  // The set holds each code once, so equal sizes mean that no kind went without a sample.
  EXPECT_EQ(sampled.size(), inboundSectionKinds().size());
}

}  // namespace
}  // namespace km2
