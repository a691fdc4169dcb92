/*
 * Runs castle commands against a small test game and checks the structure slots, notices, logs and
 * outbound files they leave behind. Each case seeds slots in a CastleGame, applies a command as if
 * it came from another system, and reads the results back. The outpost tests cover both ends of
 * one exchange: the coordinator answers a B request with an approval or a refund, and another
 * system builds the outpost when the coordinator's B arrives. Commands in one game build on each
 * other's files, so the order of calls inside a test matters.
 */
#include "tools/castles/castle_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/text_util.h"
#include "tests/support/castle_test_game.h"
#include "tools/core/shared_routines.h"
#include "tools/notices/notices.h"
#include "tools/outbound/outgoing_records.h"

namespace km2 {
namespace {

using testing::castleCommand;
using testing::CastleGame;
using testing::structureAt;

// Must differ from kCoordinator, which is 1: the confirmation test relies on a B from this system
// being ignored.
constexpr int kSender = 4;

// The remote notice body a player gets from the Land Council.
std::string councilNotice(std::string_view text) {
  // The date and the board name are literals here, so these bodies match only while the test game
  // runs with the same two values.
  return "~09[" + dateLabel("12-22-2026") + "]~07 From : ~14Land Council~07 of ~12Our BBS\r~18" + std::string(text) +
         "\r";
}

// One row of the table below: the command is applied the given number of times to a fresh
// structure, and the change is made to a copy of that structure for comparison.
struct FieldCase {
  const char* label;
  CastleCommand command;
  int times;
  std::function<void(CastleRecord&)> expected;  // the change to the structure
};

// Covers the normal effect of a command and its limits: guard value 5 is stored but 6 is ignored,
// a 12-letter name is padded to 20, and a reserve of 100 less 500 ends at 0. The A rows start from
// 40 guards, so adding 10 gives 50 and adding -100 gives -60.
TEST(CastleCommands, EachLetterChangesItsFieldsOfAStandingStructure) {
  // The payload stays zero here, and the seeded flag code 3 must survive: a first payload byte of
  // 0 changes the banner only, while 5 replaces the code as well.
  CastleCommand flag = castleCommand('F', 10, 10, 0);
  flag.flag = "NewBanner ";
  CastleCommand flagWithCode = flag;
  flagWithCode.payload[0] = 5;
  CastleCommand guard = castleCommand('G', 10, 10);
  guard.payload[0] = 6;
  CastleCommand guardFive = guard;
  guardFive.payload[0] = 5;
  CastleCommand name = castleCommand('N', 10, 10);
  name.payload = "Stonewatches";
  const std::vector<FieldCase> cases = {
      {"F with first payload byte 0", flag, 1, [](CastleRecord& r) { r.flag = "NewBanner "; }},
      {"F with code 5", flagWithCode, 1,
       [](CastleRecord& r) {
         r.flag = "NewBanner ";
         r.flagCode = 5;
       }},
      {"G with 6", guard, 1, [](CastleRecord&) {}},
      {"G with 5", guardFive, 1, [](CastleRecord& r) { r.treasuryGuard = 5; }},
      {"N with 12 letters", name, 1, [](CastleRecord& r) { r.name = "Stonewatches        "; }},
      {"C with P1 0 and P2 4, five times", castleCommand('C', 10, 10, 0, 4), 5,
       [](CastleRecord& r) { r.emplacements = 4; }},
      {"C with P1 50 and P2 6", castleCommand('C', 10, 10, 50, 6), 1,
       [](CastleRecord& r) {
         r.constructionValue = 50;
         r.kind = 2;
       }},
      {"C with P1 101 and P2 9", castleCommand('C', 10, 10, 101, 9), 1, [](CastleRecord& r) { r.construction9 = 1; }},
      {"A adds to the garrison", castleCommand('A', 10, 10, 10, 2, 3), 1,
       [](CastleRecord& r) {
         r.guards = 50;
         r.commanders = 6;
         r.bowmen = 15;
       }},
      {"A with negative values lowers it below 0", castleCommand('A', 10, 10, -100, 0, 0), 1,
       [](CastleRecord& r) { r.guards = -60; }},
      {"A stops at the 32-bit limit", castleCommand('A', 10, 10, 2'147'483'647, 0, 0), 1,
       [](CastleRecord& r) { r.guards = 2'147'483'647; }},
      {"S takes from the reserve", castleCommand('S', 10, 10, 30), 1, [](CastleRecord& r) { r.reserve = 70; }},
      {"S never below 0", castleCommand('S', 10, 10, 500), 1, [](CastleRecord& r) { r.reserve = 0; }},
      {"T adds to the treasury", castleCommand('T', 10, 10, 2'147'483'647), 1,
       [](CastleRecord& r) { r.treasury = 2'147'483'647; }},
      {"unknown letter", castleCommand('Q', 10, 10, 1, 1, 1), 1, [](CastleRecord&) {}},
  };
  for (const FieldCase& c : cases) {
    // A new game for each row keeps one row's change from reaching the next.
    CastleGame game;
    CastleRecord standing = structureAt(10, 10, "Stonewatch", 1, 0);
    standing.flagCode = 3;
    standing.reserve = 100;
    game.writeCastleSlot("castles2.kmr", 3, standing);
    for (int i = 0; i < c.times; ++i) game.apply(kSender, c.command);
    CastleRecord expected = standing;
    c.expected(expected);
    // Comparing the encoded records catches a change to a field the row does not mention, not just
    // a wrong value in the expected one.
    EXPECT_EQ(encodeCastle(game.castle("castles2.kmr", 3)), encodeCastle(expected)) << c.label;
    EXPECT_TRUE(game.queuedNotices().empty()) << c.label;
  }
}

// The treasury holds 200 and 500 are taken: the balance stops at 0, while the notice names the 500
// of the command. In the expected text ~14 is a colour code, so "~14500gp" shows as 500gp.
TEST(CastleCommands, StealingFromTheTreasuryStopsAt0AndTellsTheOwner) {
  CastleGame game;
  CastleRecord standing = structureAt(10, 10, "Stonewatch", 1, 0);
  standing.treasury = 200;
  game.writeCastleSlot("castles2.kmr", 3, standing);
  game.apply(kSender, castleCommand('T', 10, 10, -500));
  EXPECT_EQ(game.castle("castles2.kmr", 3).treasury, 0);
  const std::string notices = game.read("maps/notices.1");
  EXPECT_NE(notices.find("~07 From : ~12Fort Stonewatch Treasurer\r~14500gp ~07has been ~28stolen~07 from thy "
                         "treasury\r"),
            std::string::npos)
      << notices;
}

TEST(CastleCommands, ACommandForAStructureThatIsGoneTellsThePlayer) {
  const std::vector<std::pair<char, const char*>> cases = {
      {'A', "Army Transfer - Structure no longer exists"},
      {'C', "Constructions - Structure no longer exists"},
      {'F', "Flag Command - Structure no longer exists"},
      {'G', "Treasury Guard - Structure no longer exists"},
      {'N', "Castle Name - Structure no longer exists"},
      {'T', "Treasury - Structure no longer exists"},
      {'W', "Treasury Withdraw not available"},
  };
  for (const auto& [letter, text] : cases) {
    CastleGame game;
    game.writeCastleSlot("castles2.kmr", 3, structureAt(10, 10, "Stonewatch", 1, 0));
    const std::string before = game.read("castles2.kmr");
    // The only structure stands at (10, 10), so x = 11 misses it by one and shows that the
    // position must match exactly.
    CastleCommand c = castleCommand(letter, 11, 10, -5);
    c.flag = "NewBanner ";
    game.apply(kSender, c);
    const auto notices = game.queuedNotices();
    ASSERT_EQ(notices.size(), 1u) << letter;
    EXPECT_EQ(notices[0].destination, kSender);
    EXPECT_EQ(notices[0].target, "Kel");
    EXPECT_EQ(notices[0].body, councilNotice(text));
    EXPECT_EQ(game.read("castles2.kmr"), before) << letter;
  }
  // S is the exception: with no structure at the position it is dropped without a notice.
  CastleGame quiet;
  quiet.apply(kSender, castleCommand('S', 11, 10, 5));
  EXPECT_TRUE(quiet.queuedNotices().empty());
  // An empty file is accepted, because looking for the structure may create one; only content
  // would be an error.
  EXPECT_FALSE(quiet.exists("castles2.kmr") && quiet.read("castles2.kmr") != "");
}

// On the coordinator: outpost requests of system 4's player Kel.
struct Coordinator : CastleGame {
  // Sets the number and its two-digit text together, as loading the league tables would, so that
  // code using either one sees system 1.
  Coordinator() {
    ctx->league.ownSystem = kCoordinator;
    ctx->league.ownSystemText = "01";
    ctx->config.distanceBetweenCastles = 20;
  }
  // Sends one request and tells approval from refund by which file changed: castcom.net for an
  // approval, gold.net for a refund. Exactly one of them must change. Comparing with the contents
  // from before the call allows repeated calls in one game, but an approval leaves a pending
  // outpost that counts against later requests.
  bool approved(int x, int y) {
    const std::string castcom = fileOrEmpty("castcom.net");
    const std::string gold = fileOrEmpty("gold.net");
    apply(kSender, castleCommand('B', x, y, 250));
    const bool sentB = fileOrEmpty("castcom.net") != castcom;
    const bool refunded = fileOrEmpty("gold.net") != gold;
    EXPECT_NE(sentB, refunded) << x << "," << y;
    return sentB;
  }
};

TEST(OutpostRequest, IsApprovedOnTheMapAndRefundedOffIt) {
  Coordinator game;
  EXPECT_TRUE(game.approved(1000, 1000));
  // The approval is text: destination, player and letter on lines of their own, then x, y and
  // three payload values, the first four padded to 14 columns. The 250 of the request is not
  // passed on; the payload values are 0.
  EXPECT_EQ(game.read("castcom.net"), " 4 \r\nKel\r\nB\r\n 1000" + std::string(9, ' ') + " 1000" + std::string(9, ' ') +
                                          " 0" + std::string(12, ' ') + " 0" + std::string(12, ' ') + " 0 \r\n");
  // The approval also takes slot 1 for the requesting system. The owner is known only by system
  // and character name, so the player number stays 0.
  const CastleRecord pending = game.castle("castles2.kmr", 1);
  EXPECT_EQ(pending.kind, kPendingOutpost);
  EXPECT_EQ(pending.ownerSystem, kSender);
  EXPECT_EQ(pending.ownerPlayer, 0);
  EXPECT_EQ(pending.ownerCharacter, padRight("Kel", 17));
  EXPECT_EQ(pending.name, padRight("Unknown", 20));
  EXPECT_EQ(pending.flag, padRight("*", 10));
  EXPECT_EQ(pending.flagCode, 1);
  EXPECT_EQ(pending.guards, 0);

  // Coordinate 1000 was accepted above, so 1001 and -1 lie just off the map or beyond it.
  EXPECT_FALSE(game.approved(1001, 5));
  EXPECT_FALSE(game.approved(-1, 5));
  // Refunds are appended, four lines each: player, reason, amount and destination system. Two
  // refused requests therefore leave two identical records.
  EXPECT_EQ(game.read("gold.net"), std::string("Kel\r\nUnable to Build Outpost (Refund)\r\n 250 \r\n 4 \r\n") +
                                       "Kel\r\nUnable to Build Outpost (Refund)\r\n 250 \r\n 4 \r\n");
  // OUTBOUND reads back exactly what was written: the refund for system 4 (a
  // four-character destination line) and the approval.
  std::string refund = "Kel\xc8Unable to Build Outpost (Refund)\xc8";
  appendFixed32(refund, 250);
  EXPECT_EQ(byDestination(sortGold(game.read("gold.net")))[kSender], refund + refund);
  // The literal is split because a hex escape takes in every hex digit that follows: written
  // together, the B would become part of the escape.
  std::string approval =
      "Kel\xc8"
      "B";
  // The text numbers turn into binary: 16 bits for each coordinate, then 32 bits for each of the
  // three payload values.
  appendFixed16(approval, 1000);
  appendFixed16(approval, 1000);
  appendFixed32(approval, 0);
  appendFixed32(approval, 0);
  appendFixed32(approval, 0);
  EXPECT_EQ(byDestination(sortCastleCommands(game.read("castcom.net")))[kSender], approval);
  // The pending outpost itself now stands at (1000, 1000).
  EXPECT_FALSE(game.approved(1000, 1000));
}

TEST(OutpostRequest, TheMinimumDistanceCountsAcrossTheLeague) {
  Coordinator game;
  // This structure belongs to system 5 and is stored in the league file, not in this system's own,
  // so the refusal below proves that both files are searched.
  game.writeCastleSlot("ibbs/castles.net", leagueCastleSlot(5, 1), structureAt(100, 100, "Far", 0, 5));
  EXPECT_FALSE(game.approved(120, 100));  // exactly the minimum distance of 20
  EXPECT_TRUE(game.approved(121, 100));

  // With a minimum of 600, a structure 550 away does not block the request but one 399 away does.
  // The approval at 551 also leaves a pending outpost, 151 away from the second request.
  Coordinator wide;
  wide.ctx->config.distanceBetweenCastles = 600;
  wide.writeCastleSlot("castles2.kmr", 9, structureAt(1, 1, "Lone", 1, 0));
  EXPECT_TRUE(wide.approved(551, 1));  // nearer than 600, but the search starts at 500
  EXPECT_FALSE(wide.approved(400, 1));
}

TEST(OutpostRequest, WithoutAFreeSlotIsRefundedAndLogged) {
  Coordinator game;
  for (int slot = 1; slot <= kStructureSlots; ++slot) {
    // The structures stand in a row at y = 900, 400 away from the request at y = 500, so distance
    // cannot be the reason for the refusal.
    game.writeCastleSlot("castles2.kmr", slot, structureAt(slot * 10, 900, "Full", 1, 0));
  }
  EXPECT_FALSE(game.approved(500, 500));
  const std::string message = "# *** No free structure slot - outpost request of Kel at 500, 500 refunded";
  EXPECT_NE(game.log().find(message + "\r\n"), std::string::npos);
  EXPECT_EQ(game.console.colourOf(message), 12);
  // A request refused for its place is refunded without that line.
  EXPECT_FALSE(game.approved(1001, 5));
  // The place is judged before a slot is looked for, so this request adds no log line even though
  // the slots are still full.
  EXPECT_EQ(game.log().find("at 1001, 5"), std::string::npos);
}

// The coordinator's B builds for a player known here: slot 1 is taken, so the outpost lands in
// slot 2, owned by player 2. The same news goes to the daily log and, as notices, to systems 1, 4,
// 5 and 7.
TEST(OutpostConfirmation, BuildsTheOutpostForAPlayerHereOnly) {
  CastleGame game;
  game.writeCastleSlot("castles2.kmr", 1, structureAt(10, 10, "First", 1, 0));
  game.apply(kCoordinator, castleCommand('B', 40, 50, 250, 0, 0, "Aelin"));
  const CastleRecord outpost = game.castle("castles2.kmr", 2);
  EXPECT_EQ(outpost.ownerPlayer, 2);
  EXPECT_EQ(outpost.kind, 0);
  EXPECT_EQ(outpost.x, 40);
  EXPECT_EQ(outpost.ownerCharacter, padRight("Aelin", 17));
  EXPECT_EQ(game.read("playdng/castle2.log"), "~10Outpost Constructed!\r\n");
  const std::string news = "~11Aelin~10 has constructed an outpost";
  EXPECT_EQ(game.read("daily.log"), news + "\r\n");
  std::vector<int> newsFor;
  for (const auto& n : game.queuedNotices()) {
    EXPECT_EQ(n.body, news + "\r\n");
    newsFor.push_back(n.destination);
  }
  EXPECT_EQ(newsFor, (std::vector<int>{1, 4, 5, 7}));

  // Neither an unknown player nor a B from another system may touch the structures, and no answer
  // or refund goes out.
  const std::string before = game.read("castles2.kmr");
  game.apply(kCoordinator, castleCommand('B', 60, 50, 250, 0, 0, "Stranger"));
  game.apply(kSender, castleCommand('B', 60, 50, 250, 0, 0, "Aelin"));  // only the coordinator confirms
  EXPECT_EQ(game.read("castles2.kmr"), before);
  EXPECT_FALSE(game.exists("castcom.net"));
  EXPECT_FALSE(game.exists("gold.net"));
}

TEST(OutpostConfirmation, WithoutAFreeSlotIsLoggedAndSkipped) {
  CastleGame game;
  for (int slot = 1; slot <= kStructureSlots; ++slot) {
    game.writeCastleSlot("castles2.kmr", slot, structureAt(slot * 10, 900, "Full", 1, 0));
  }
  const std::string before = game.read("castles2.kmr");
  game.apply(kCoordinator, castleCommand('B', 40, 50, 250, 0, 0, "Aelin"));
  EXPECT_EQ(game.read("castles2.kmr"), before);
  EXPECT_NE(game.log().find("# *** No free structure slot - outpost of Aelin at 40, 50 skipped\r\n"),
            std::string::npos);
  // The news is tied to a finished outpost, so a skipped one must not be announced.
  EXPECT_FALSE(game.exists("daily.log"));
}

}  // namespace
}  // namespace km2
