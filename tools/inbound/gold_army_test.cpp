/*
 * Sends gold (207) and army (215) sections through the whole dispatcher and compares the player
 * record, its check values and the notice files afterwards. Most cases first store a record with
 * known numbers, so that a sum can be told from an overwritten field. The expected check values
 * are computed from literal texts: the numbers stand in a row without separators, a space taking
 * the place of the sign when a number is not negative. Player 1 is Brom and player 2 is Aelin
 * unless a case sets its own names.
 */
#include <gtest/gtest.h>

#include "gamefiles/check_value.h"
#include "tests/support/inbound_test_game.h"
#include "tests/support/packet_builder.h"

namespace km2 {
namespace {

namespace pb = packet_builder;
using testing::InboundGame;
using testing::kOwnSystem;
using testing::kSent;
using testing::packetFrom;

// Gold is added to the bank, 1000 + 250 = 1250, while the 70 in hand stays; check value 1 covers
// both numbers. The blanks after Brom in the record must be gone from the notice.
TEST(GoldSection, GoldGoesToTheBankWithItsCheckValueAndANotice) {
  InboundGame game;
  PlayerRecord aelin = game.player(2);
  aelin.gold = 70;
  aelin.bankGold = 1000;
  game.writePlayerRecord(2, aelin);
  game.dispatch(packetFrom(4, pb::listSection(207, pb::goldRecord("Aelin", "Brom  ", 250))));
  const PlayerRecord after = game.player(2);
  EXPECT_EQ(after.bankGold, 1250);
  EXPECT_EQ(after.gold, 70);
  EXPECT_EQ(after.check1, static_cast<std::int16_t>(checkValueOfText(" 70 1250")));
  EXPECT_EQ(game.read("maps/notices.2"),
            "~09[22 Dec 26]~07 From : ~12Fourth BBS Branch of Kestrelbank\r~11Brom~07 has sent thee~30 250 gold\r");
  EXPECT_EQ(game.console.colourOf("> *** Inbound Gold ***"), 14);
}

// An amount of -120 adds 120 to the first member, 1000 to 1120, and leaves the bank alone. The
// notice names neither the sending player nor his system.
TEST(GoldSection, ANegativeAmountIsExperienceWithItsCheckValueAndANotice) {
  InboundGame game;
  PlayerRecord brom = game.player(1);
  brom.members[0].experience = 1000;
  brom.groupTwoValue = 3;
  brom.members[2].experience = -2;
  game.writePlayerRecord(1, brom);
  game.dispatch(packetFrom(5, pb::listSection(207, pb::goldRecord("Brom", "Kel", -120))));
  const PlayerRecord after = game.player(1);
  EXPECT_EQ(after.members[0].experience, 1120);
  EXPECT_EQ(after.bankGold, 0);
  // The -2 of the third member follows the 0 directly, since its minus sign stands where the other
  // numbers have a space.
  EXPECT_EQ(after.check2, static_cast<std::int16_t>(checkValueOfText(" 1120 3 0-2 0")));
  EXPECT_EQ(game.read("maps/notices.1"),
            "~09[22 Dec 26]~07 From : ~12International Officials\r~13~07Army Success: +~29 120 xp\r");
}

// A player number of three digits must reach the file name whole; cut to its first digit it would
// hand the notice to player 1.
TEST(GoldSection, TheNoticeForPlayerHundredGoesToHimAlone) {
  InboundGame game;
  std::vector<std::string> names;
  for (int n = 1; n <= 100; ++n) names.push_back("P" + std::to_string(n));
  game.setPlayers(names);
  game.dispatch(packetFrom(4, pb::listSection(207, pb::goldRecord("P100", "Brom", 5))));
  EXPECT_EQ(game.player(100).bankGold, 5);
  EXPECT_TRUE(game.exists("maps/notices.100"));
  EXPECT_FALSE(game.exists("maps/notices.1"));
}

// One past each limit, a zero and an unknown name. The zero passes the range check and reaches the
// record update, so comparing the file byte for byte also covers an update that changes no field.
TEST(GoldSection, AmountsOutOfRangeOrZeroChangeNothing) {
  InboundGame game;
  const std::string before = game.read("players.kmr");
  game.dispatch(packetFrom(
      4, pb::listSection(207, pb::goldRecord("Aelin", "Kel", 1'000'001) + pb::goldRecord("Aelin", "Kel", -5'001) +
                                  pb::goldRecord("Aelin", "Kel", 0) + pb::goldRecord("Stranger", "Kel", 100))));
  EXPECT_EQ(game.read("players.kmr"), before);
  EXPECT_FALSE(game.exists("maps/notices.2"));
}

// The limits hold for one record and not for the sum: 1,000,000 and 1 together give more than a
// single record may carry.
TEST(GoldSection, TheLimitsOfTheRangeAreAccepted) {
  InboundGame game;
  game.dispatch(packetFrom(
      4, pb::listSection(207, pb::goldRecord("Aelin", "Kel", 1'000'000) + pb::goldRecord("Aelin", "Kel", -5'000) +
                                  pb::goldRecord("Aelin", "Kel", 1))));
  const PlayerRecord after = game.player(2);
  EXPECT_EQ(after.bankGold, 1'000'001);  // two records for one player both count
  EXPECT_EQ(after.members[0].experience, 5'000);
}

// Both sums pass the largest 32-bit value: the bank would come to 2,148,000,000 and the experience
// to 2,147,488,000. The check value must be taken from the limited number, not from the true sum.
TEST(GoldSection, SaturatesAtThe32BitLimit) {
  InboundGame game;
  PlayerRecord aelin = game.player(2);
  aelin.bankGold = 2'147'000'000;
  aelin.members[0].experience = 2'147'483'000;
  game.writePlayerRecord(2, aelin);
  game.dispatch(packetFrom(
      4, pb::listSection(207, pb::goldRecord("Aelin", "Kel", 1'000'000) + pb::goldRecord("Aelin", "Kel", -5'000))));
  const PlayerRecord after = game.player(2);
  EXPECT_EQ(after.bankGold, 2'147'483'647);
  EXPECT_EQ(after.members[0].experience, 2'147'483'647);
  EXPECT_EQ(after.check1, static_cast<std::int16_t>(checkValueOfText(" 0 2147483647")));
}

// The new totals go into the record and its check value, while the notice tells the counts that
// arrived: guards rise from 100 to 110 and the text says 10.
TEST(ArmySection, AddsTheTroopsWithTheirCheckValueAndADailyNotice) {
  InboundGame game;
  PlayerRecord brom = game.player(1);
  brom.guards = 100;
  brom.catapults = 2;
  game.writePlayerRecord(1, brom);
  game.dispatch(packetFrom(5, pb::listSection(215, pb::armyRecord("Brom", "Kel", 10, 2, 0, 1))));
  const PlayerRecord after = game.player(1);
  EXPECT_EQ(after.guards, 110);
  EXPECT_EQ(after.commanders, 2);
  EXPECT_EQ(after.bowmen, 0);
  EXPECT_EQ(after.catapults, 3);
  EXPECT_EQ(after.check3, static_cast<std::int16_t>(checkValueOfText(" 110 2 0 3")));
  EXPECT_EQ(game.read("maps/daily.1"),
            "~09[22 Dec 26]~07 From : ~12Kel\r~12~10An Army has arrived:~13 10 Guards, 2 "
            "Cmd's, 0 Bowmen, 1 Catapults\r");
  EXPECT_EQ(game.console.colourOf("> *** Inbound Army ***"), 13);
}

// Negative counts are taken off, 5 - 8 = -3, with no floor at zero. Bowmen run past the lower
// limit and catapults past the upper one; the record for Stranger matches no player.
TEST(ArmySection, AddsNegativeCountsAsReceivedAndSaturates) {
  InboundGame game;
  PlayerRecord aelin = game.player(2);
  aelin.guards = 5;
  aelin.bowmen = -2'147'483'000;
  aelin.catapults = 2'147'483'000;
  game.writePlayerRecord(2, aelin);
  game.dispatch(packetFrom(4, pb::listSection(215, pb::armyRecord("Aelin", "Kel", -8, 0, -1'000'000, 1'000'000) +
                                                       pb::armyRecord("Stranger", "Kel", 1, 1, 1, 1))));
  const PlayerRecord after = game.player(2);
  EXPECT_EQ(after.guards, -3);
  // Written as a difference because 2147483648 does not fit a 32-bit int before the minus is
  // applied.
  EXPECT_EQ(after.bowmen, -2'147'483'647 - 1);
  EXPECT_EQ(after.catapults, 2'147'483'647);
  EXPECT_EQ(after.check3, static_cast<std::int16_t>(checkValueOfText("-3 0-2147483648 2147483647")));
}

}  // namespace
}  // namespace km2
