/*
 * Pins the check texts and values with fixed vectors, then tests the other groups against the
 * value of their expected text. The remaining cases change single digits, store into the record
 * and pass bad group numbers. A failing vector means that stored values would no longer match
 * those computed here.
 */
#include "gamefiles/check_value.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace km2 {
namespace {

PlayerRecord withGold(std::int32_t gold, std::int32_t bankGold) {
  PlayerRecord r;
  r.gold = gold;
  r.bankGold = bankGold;
  return r;
}

TEST(CheckValueTest, LeagueVectorsOverGroupOne) {
  struct Case {
    std::int32_t gold, bankGold;
    const char* text;
    std::uint16_t check;
  };
  // The sign place is the only separator: a blank before zero and positive numbers, a minus before
  // negative ones, hence "-5 0" without a leading blank.
  for (const Case& c : {Case{0, 0, " 0 0", 31474}, Case{250, 1000, " 250 1000", 30870}, Case{-5, 0, "-5 0", 3442}}) {
    const PlayerRecord r = withGold(c.gold, c.bankGold);
    EXPECT_EQ(checkText(r, 1), c.text);
    EXPECT_EQ(checkValue(r, 1), c.check) << c.text;
  }
}

TEST(CheckValueTest, GroupTextsTakeTheirFieldsInOrder) {
  PlayerRecord r;
  r.members[0].experience = 120;
  r.groupTwoValue = -3;
  r.members[1].experience = 0;
  r.members[2].experience = -45;
  r.members[3].experience = 7;
  r.guards = 10;
  r.commanders = 2;
  r.bowmen = 0;
  r.catapults = -1;
  EXPECT_EQ(checkText(r, 2), " 120-3 0-45 7");
  EXPECT_EQ(checkText(r, 3), " 10 2 0-1");
  EXPECT_EQ(checkValue(r, 2), checkValueOfText(" 120-3 0-45 7"));
  EXPECT_EQ(checkValue(r, 3), checkValueOfText(" 10 2 0-1"));
}

TEST(CheckValueTest, ChangingOneDigitChangesTheValue) {
  EXPECT_EQ(checkValue(withGold(250, 1000), 1), checkValue(withGold(250, 1000), 1));
  EXPECT_NE(checkValue(withGold(250, 1000), 1), checkValue(withGold(250, 1001), 1));
  EXPECT_NE(checkValue(withGold(250, 1000), 1), checkValue(withGold(350, 1000), 1));
  PlayerRecord r;
  const auto before = checkValue(r, 2);
  // The last member's experience ends the group 2 text, so this also shows that the final item
  // counts: " 0 0 0 0 0" becomes " 0 0 0 0 1".
  r.members[3].experience = 1;
  EXPECT_NE(checkValue(r, 2), before);
}

TEST(CheckValueTest, StoringTouchesOnlyTheGroupsOwnCheck) {
  PlayerRecord r = withGold(250, 1000);
  r.check1 = 1;
  r.check2 = 2;
  r.check3 = 3;
  storeCheckValue(r, 1);
  EXPECT_EQ(r.check1, 30870);
  EXPECT_EQ(r.check2, 2);
  EXPECT_EQ(r.check3, 3);

  r.guards = 5;
  storeCheckValue(r, 3);
  EXPECT_EQ(r.check3, static_cast<std::int16_t>(checkValueOfText(" 5 0 0 0")));
  storeCheckValue(r, 2);
  EXPECT_EQ(r.check2, static_cast<std::int16_t>(checkValueOfText(" 0 0 0 0 0")));
}

TEST(CheckValueTest, GroupsOutsideOneToThreeAreRefused) {
  PlayerRecord r;
  // Group numbers other than 1 and 2 select check3 as the target, so a store made before the throw
  // would show up here.
  r.check3 = 9;
  for (int group : {0, 4, -1}) {
    try {
      storeCheckValue(r, group);
      // Unlike FAIL, ADD_FAILURE does not leave the test, so the remaining group numbers are still
      // tried.
      ADD_FAILURE() << group;
    } catch (const DosError& e) {
      EXPECT_EQ(e.code(), kIllegalFunctionCall);
    }
  }
  EXPECT_EQ(r.check3, 9);
}

}  // namespace
}  // namespace km2
