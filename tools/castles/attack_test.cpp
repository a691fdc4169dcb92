/*
 * Feeds attack, transfer and return commands to a throwaway game and checks what they leave on
 * disk. A test plants a structure or record slots, applies commands as if they came from another
 * system, then reads back castles2.kmr, the outgoing files, the notices and the logs. Outgoing
 * text is passed through the sorting code from tools/outbound, so the expectations are the packed
 * bytes a destination would get, not the printed lines. Commands applied to one game share its
 * files, so their order matters wherever a test applies several.
 */
#include "tools/castles/attack.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/coding.h"
#include "platform/text_util.h"
#include "tests/support/castle_test_game.h"
#include "tools/outbound/outgoing_records.h"

namespace km2 {
namespace {

using testing::castleCommand;
using testing::CastleGame;
using testing::structureAt;

// Differs from 0, the owner system of a locally held structure, and from 5, the foreign owner used
// below, so a mixed-up system number shows.
constexpr int kSender = 4;

// Commanders and bowmen are fixed at 2 and 3, which is why armies sent home whole below end in 2,
// 3 and the catapult count. The attack id travels in e2 and the catapults in e1, both meaningful
// only with the extended flag set.
CastleCommand extendedAttack(int x, int y, std::int32_t guards, std::int32_t catapults, std::int32_t attackId) {
  CastleCommand c = castleCommand('K', x, y, guards, 2, 3);
  c.extended = true;
  c.e1 = catapults;
  c.e2 = attackId;
  return c;
}

std::string i32(std::int64_t v) {
  std::string out;
  appendFixed32(out, v);
  return out;
}

// The ReturnEntry slot as the attack writes it.
std::string returnEntry(int system, std::string_view player, int attackId) {
  // The parts add up to 2 + 10 + 17 + 2 = 31 bytes, hence the substr(0, 31) in the checks; the
  // attack id sits at offset 29. The rest of the 128-byte slot is not compared.
  std::string slot;
  appendFixed16(slot, system);
  slot += "12-22-2026" + padRight(player, 17);
  appendFixed16(slot, attackId);
  return slot;
}

// Slots count from 1, so slot 2 starts at byte 128. A slot starting beyond the end of the file
// makes substr throw, which fails the test.
std::string slotOf(const std::string& file, int n) { return file.substr(static_cast<std::size_t>(n - 1) * 128, 128); }

TEST(Attack, OnAStructureThatIsGoneIsAcknowledgedAndTheArmyGoesHomeWhole) {
  CastleGame game;
  game.apply(kSender, extendedAttack(10, 10, 100, 7, 321));
  // OUTBOUND sends the acknowledgement back as an R command with x = attackId.
  const SortedRecords commands = sortCastleCommands(game.read("castcom.net"));
  // The expected record is the name, the separator byte, the letter, x and y in 16 bits and three
  // 32-bit values. Only x carries anything: the attack id.
  std::string r = "Kel\xc8R";
  appendFixed16(r, 321);
  appendFixed16(r, 0);
  r += i32(0) + i32(0) + i32(0);
  EXPECT_EQ(byDestination(commands)[kSender], r);
  const std::string entries = game.read("ibbs/retatt.net");
  EXPECT_EQ(slotOf(entries, 1).substr(0, 31), returnEntry(kSender, "Kel", 321));
  // In an empty file the entry takes slot 1 and an end marker follows it: the same entry with -1
  // as its system.
  EXPECT_EQ(slotOf(entries, 2).substr(0, 31), returnEntry(-1, "Kel", 321));
  // The army returns as it left, catapults included.
  const SortedRecords armies = sortArmies(game.read("ibbs/army.net"));
  // The literal is split after \xc8 because a hex escape takes in every hex digit that follows,
  // and the A of Army is one.
  EXPECT_EQ(byDestination(armies)[kSender],
            "Kel\xc8"
            "Army returned from Our BBS\xc8" +
                i32(100) + i32(2) + i32(3) + i32(7));
  const auto notices = game.queuedNotices();
  // ASSERT rather than EXPECT, since indexing an empty list on the next line would be undefined.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].body.ends_with("~18Army Battle - Structure no longer exists\r"));
}

TEST(Attack, AnAttackIdAbove30000TravelsAs0AndAPlainAttackIsNotAcknowledged) {
  CastleGame game;
  game.apply(kSender, extendedAttack(10, 10, 100, 7, 30001));
  // 30001 would still fit in 16 signed bits, so the zero here comes from the limit and not from an
  // overflow.
  EXPECT_EQ(slotOf(game.read("ibbs/retatt.net"), 1).substr(29, 2), std::string(2, '\0'));
  // In castcom.net the line after the letter holds the values, so this is x printed as 0.
  EXPECT_NE(game.read("castcom.net").find("R\r\n 0 "), std::string::npos);

  CastleGame plain;
  plain.apply(kSender, castleCommand('K', 10, 10, 100, 2, 3));
  EXPECT_FALSE(plain.exists("castcom.net"));
  EXPECT_FALSE(plain.exists("ibbs/retatt.net"));
  // The army still goes home without the extended flag, but with 0 catapults, because a plain
  // command brings none.
  EXPECT_EQ(byDestination(sortArmies(plain.read("ibbs/army.net")))[kSender],
            "Kel\xc8"
            "Army returned from Our BBS\xc8" +
                i32(100) + i32(2) + i32(3) + i32(0));
}

TEST(Attack, TheReturnEntryTakesTheFirstFreeSlotAndMovesTheEndMarker) {
  CastleGame game;
  std::string entries;
  // System 0 marks a free slot and -1 the end of the list; the slots holding 5 and 7 are in use
  // and must survive.
  for (const int system : {5, 0, 7, -1}) entries += padRight(returnEntry(system, "Old", 9), 128);
  game.write("ibbs/retatt.net", entries);
  game.apply(kSender, extendedAttack(10, 10, 1, 0, 11));
  std::string after = game.read("ibbs/retatt.net");
  EXPECT_EQ(slotOf(after, 2).substr(0, 31), returnEntry(kSender, "Kel", 11));
  EXPECT_EQ(slotOf(after, 3), slotOf(entries, 3));
  EXPECT_EQ(slotOf(after, 4), slotOf(entries, 4));
  EXPECT_EQ(after.size(), entries.size());

  // No free slot is left before the marker, so the entry overwrites the marker in slot 4 and a new
  // one is written in slot 5, growing the file.
  game.apply(kSender, extendedAttack(10, 10, 1, 0, 12));
  after = game.read("ibbs/retatt.net");
  EXPECT_EQ(slotOf(after, 4).substr(0, 31), returnEntry(kSender, "Kel", 12));
  EXPECT_EQ(slotOf(after, 5).substr(0, 31), returnEntry(-1, "Kel", 12));
}

TEST(Attack, AStructureHeldByAnotherSystemIsNotFoughtFor) {
  CastleGame game;
  // Owner player 0 with owner system 5: the structure is held from elsewhere, so the castle file
  // must stay identical to the byte.
  game.writeCastleSlot("castles2.kmr", 3, structureAt(10, 10, "Taken", 0, 5));
  const std::string before = game.read("castles2.kmr");
  game.apply(kSender, castleCommand('K', 10, 10, 100, 2, 3));
  EXPECT_EQ(game.read("castles2.kmr"), before);
  EXPECT_EQ(byDestination(sortArmies(game.read("ibbs/army.net")))[kSender].substr(0, 4), "Kel\xc8");
  const auto notices = game.queuedNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].body.ends_with("~18Army Battle - Structure now owned by another system\r"));
}

TEST(Attack, ArmyTransfersBeforeAndAfterAnAttackSeeTheGarrisonTheBattleLeft) {
  CastleGame game;
  game.writeCastleSlot("castles2.kmr", 3, structureAt(10, 10, "Keep", 1, 0));
  game.apply(kSender, castleCommand('A', 10, 10, 5, 0, 0));
  game.apply(kSender, castleCommand('K', 10, 10, 300, 10, 50));
  // Read between the battle and the second transfer. If that transfer worked from a garrison
  // loaded before the battle, the guards would not come to this count plus 7.
  const CastleRecord fought = game.castle("castles2.kmr", 3);
  game.apply(kSender, castleCommand('A', 10, 10, 7, 0, 0));
  const CastleRecord after = game.castle("castles2.kmr", 3);
  EXPECT_EQ(after.guards, fought.guards + 7);
  EXPECT_EQ(after.commanders, fought.commanders);
  EXPECT_EQ(after.ownerSystem, fought.ownerSystem);
}

TEST(Attack, ASecondAttackOnAStructureTheFirstCapturedFindsItHeldByTheSender) {
  CastleGame game;
  CastleRecord keep = structureAt(10, 10, "Keep", 1, 0);
  keep.guards = 6;
  keep.commanders = keep.bowmen = 0;
  game.writeCastleSlot("castles2.kmr", 3, keep);
  game.apply(kSender, castleCommand('K', 10, 10, 1000, 0, 0));
  EXPECT_EQ(game.castle("castles2.kmr", 3).ownerSystem, kSender);
  // Remembers what the first attack left in army.net, so that cutting off this length below leaves
  // just the entry added for Dax.
  const std::string armies = game.fileOrEmpty("ibbs/army.net");
  // Same system, different player: ownership by the sender's own system is refused like any other
  // foreign owner, and all 500 guards return.
  game.apply(kSender, castleCommand('K', 10, 10, 500, 0, 0, "Dax"));
  EXPECT_NE(game.queuedNotices().back().body.find("Army Battle - Structure now owned by another system"),
            std::string::npos);
  EXPECT_EQ(byDestination(sortArmies(game.read("ibbs/army.net").substr(armies.size())))[kSender],
            "Dax\xc8"
            "Army returned from Our BBS\xc8" +
                i32(500) + i32(0) + i32(0) + i32(0));
}

TEST(Attack, AStructureBroughtTo100DamageIsDestroyedEvenWhenItsDefendersAllFell) {
  CastleGame game;
  CastleRecord keep = structureAt(10, 10, "Keep", 1, 0);
  // Kind 0 is what the news below calls an Outpost; the structures left at the fixture's kind
  // appear as Fort.
  keep.kind = 0;
  keep.guards = 6;
  keep.commanders = keep.bowmen = 0;
  game.writeCastleSlot("castles2.kmr", 3, keep);
  // Every draw at its highest: the catapults bring the damage to 100, every strike aims at guards.
  ScriptedRandom highest({0.999});
  game.applyWith(highest, kSender, extendedAttack(10, 10, 100, 50, 9));
  const CastleRecord ruin = game.castle("castles2.kmr", 3);
  EXPECT_EQ(ruin.damage, 100);
  // Destruction takes precedence over capture: with no defender left the structure still goes to
  // nobody, and the army is sent home instead of becoming its garrison.
  EXPECT_EQ(ruin.ownerPlayer, 0);
  EXPECT_EQ(ruin.ownerSystem, 0);
  EXPECT_EQ(ruin.ownerCharacter, padRight("none", 17));
  EXPECT_EQ(ruin.guards, 0);
  EXPECT_EQ(ruin.catapults, 0);
  // The survivors go home; the news goes to the attacker's system only.
  EXPECT_EQ(byDestination(sortArmies(game.read("ibbs/army.net")))[kSender],
            "Kel\xc8"
            "Army returned from Our BBS\xc8" +
                i32(94) + i32(2) + i32(3) + i32(50));
  const std::string text = "~11Kel~07 has ~28destroyed ~12Outpost Keep~04 (Brom)";
  EXPECT_EQ(game.read("daily.log"), text + "\r\n");
  std::vector<int> told;
  for (const auto& n : game.queuedNotices()) told.push_back(n.destination);
  // Both queued notices go to the attacker's system. The local owner, player 1, is told through
  // maps/notices.1 instead.
  EXPECT_EQ(told, (std::vector<int>{kSender, kSender}));
  EXPECT_NE(game.queuedNotices()[0].body.find("Thy Army~11 has ~28destroyed ~12Outpost Keep~04 (Brom)"),
            std::string::npos);
  EXPECT_NE(game.read("maps/notices.1").find("Kel~07 has ~28destroyed ~12Outpost Keep~04 (Brom)"), std::string::npos);
}

TEST(Attack, AGarrisonLoweredBelowZeroMenFallsToAnArmyWithoutCatapults) {
  CastleGame game;
  game.writeCastleSlot("castles2.kmr", 3, structureAt(10, 10, "Keep", 1, 0));  // 40, 4 and 12 men
  // Leaves 40 - 100 = -60 guards, so with 4 commanders and 12 bowmen the garrison totals -44 men.
  game.apply(kSender, castleCommand('A', 10, 10, -100, 0, 0));
  game.apply(kSender, castleCommand('K', 10, 10, 100, 2, 3));
  const CastleRecord taken = game.castle("castles2.kmr", 3);
  EXPECT_EQ(taken.ownerSystem, kSender);
  EXPECT_EQ(taken.ownerCharacter, padRight("Kel", 17));
  // The army moves in without a loss: the new garrison is exactly the 100, 2 and 3 that attacked.
  EXPECT_EQ(taken.guards, 100);
  EXPECT_EQ(taken.commanders, 2);
  EXPECT_EQ(taken.bowmen, 3);
  EXPECT_NE(game.read("gold.net").find("Kel\r\nArmy Success\r\n"), std::string::npos);
}

// Neither side won: the structure holds, the attacker hears of a failed
// attack and the garrison's men, and the army's survivors come home.
TEST(Attack, ABattleBrokenOffSendsTheSurvivorsHome) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const struct {
    const char* what;
    std::int32_t garrisonGuards, garrisonCommanders, armyGuards;
    // The count as printed, with its leading space. In the first case it is the sum 10 - 5 = 5; in
    // the second the garrison has lost 1,200,000 guards.
    std::string remaining;
  } cases[] = {
      // Garrison power 10 - 30: neither side has strike points.
      {"neither side can strike", 10, -5, 10, " 5"},
      // Every draw aims at guards; the army's strikes of the first exchange use every draw there is.
      {"the draw limit", kMax, 0, kMax, " " + std::to_string(kMax - 6 * 200000)},
  };
  for (const auto& c : cases) {
    CastleGame game;
    CastleRecord keep = structureAt(10, 10, "Keep", 1, 0);
    keep.guards = c.garrisonGuards;
    keep.commanders = c.garrisonCommanders;
    keep.bowmen = 0;
    game.writeCastleSlot("castles2.kmr", 3, keep);
    // The midpoint of the third of seven equal parts of the range 0 to 1, so rounding cannot tip a
    // draw into a neighbouring part.
    ScriptedRandom guards({2.5 / 7});
    game.applyWith(guards, kSender, castleCommand('K', 10, 10, c.armyGuards, 0, 0));
    const CastleRecord held = game.castle("castles2.kmr", 3);
    EXPECT_EQ(held.ownerPlayer, 1) << c.what;
    EXPECT_EQ(held.ownerSystem, 0) << c.what;
    // The army returns at full strength in both cases, so the garrison never landed a strike.
    EXPECT_EQ(byDestination(sortArmies(game.fileOrEmpty("ibbs/army.net")))[kSender],
              "Kel\xc8"
              "Army returned from Our BBS\xc8" +
                  i32(c.armyGuards) + i32(0) + i32(0) + i32(0))
        << c.what;
    const auto notices = game.queuedNotices();
    ASSERT_GE(notices.size(), 2u) << c.what;
    EXPECT_NE(notices[0].body.find("Thy Army~07 failed to capture ~12Fort Keep~04 (Brom)"), std::string::npos);
    EXPECT_NE(notices[1].body.find("~12Men Remaining :~13" + c.remaining), std::string::npos) << c.what;
    // A capture queues an Army Success entry in gold.net; a battle without a winner must not.
    EXPECT_FALSE(game.exists("gold.net")) << c.what;
  }
}

TEST(ReturnCommand, ClearsTheFirstAttackRecordWithItsIdUpToTheAttackCount) {
  CastleGame game;
  std::string attacks;
  for (const int id : {40, 41, 41, 42}) {
    std::string record = std::string("\x01\x00", 2) + std::string(44, 'g');
    // The id lands at offset 2 + 44 = 46, behind the two bytes that mark the record as in use.
    record += i32(id);
    attacks += padRight(record, 128);
  }
  game.write("ibbs/attacks.net", attacks);
  // With a count of 3 the search covers ids 40, 41 and 41, leaving 42 in the fourth slot out of
  // reach.
  game.ctx->gameState.attackCount = 3;
  game.apply(kSender, castleCommand('R', 41, 0));
  game.apply(kSender, castleCommand('R', 42, 0));  // past the attack count
  const std::string after = game.read("ibbs/attacks.net");
  EXPECT_EQ(after.substr(128, 2), std::string(2, '\0'));
  std::string expected = attacks;
  // The second byte of the mark is zero already, so one changed byte describes the whole effect.
  // Comparing the full file also proves that the second 41 and the cleared record's other fields
  // stay.
  expected[128] = '\0';
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace km2
