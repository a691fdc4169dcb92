/*
 * Builds player files in memory with known names, loads them through the test game directory and
 * checks the resulting table, then tests the search on a table made directly. The limits get the
 * most attention: numbers outside the table, short files, counts of 0, 200 and 201, and the last
 * player the search reaches.
 */
#include "gamefiles/player_names.h"

#include <gtest/gtest.h>

#include "gamefiles/player_record.h"
#include "platform/errors.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {

std::string field(std::string_view name) {
  std::string f(name);
  // Pads to the 17 bytes of the stored field, and would cut a longer name to that width.
  f.resize(PlayerRecord::kNameWidth, ' ');
  return f;
}

// A players.kmr whose slot n holds names[n - 1] and otherwise filler bytes.
std::string playerFile(const std::vector<std::string>& names) {
  std::string bytes(names.size() * PlayerRecord::kSlotSize, 'x');
  // Replaces 17 bytes by 17, so later slots do not shift. The 'x' filler around the name exposes a
  // wrong offset or width.
  for (std::size_t i = 0; i < names.size(); ++i) bytes.replace(i * PlayerRecord::kSlotSize + 200, 17, field(names[i]));
  return bytes;
}

TEST(PlayerNamesTest, LoadsTheNameFieldOfEachSlotUpToTheCount) {
  testing::TestGame game;
  game.write("players.kmr", playerFile({"Vala", "#", "Brom"}));
  // The count is 2 although the file holds three slots, so "Brom" must not be loaded and name(3)
  // is empty.
  const PlayerNameTable names = loadPlayerNames(game.fs, "players.kmr", 2);
  ASSERT_EQ(names.count(), 2);
  EXPECT_EQ(names.name(1), field("Vala"));
  EXPECT_EQ(names.name(2), field("#"));
  EXPECT_TRUE(names.isDeleted(2));
  EXPECT_FALSE(names.isDeleted(1));
  EXPECT_EQ(names.name(3), "");
  EXPECT_EQ(names.name(0), "");
}

TEST(PlayerNamesTest, SlotsPastTheEndOfTheFileHaveZeroNames) {
  testing::TestGame game;
  // The cut leaves slot 1 its 932 record bytes without the padding; slots 2 and 3 lie wholly past
  // the end.
  game.write("players.kmr", playerFile({"Vala"}).substr(0, PlayerRecord::kSize));
  const PlayerNameTable names = loadPlayerNames(game.fs, "players.kmr", 3);
  ASSERT_EQ(names.count(), 3);
  EXPECT_EQ(names.name(1), field("Vala"));
  EXPECT_EQ(names.name(3), std::string(17, '\0'));
}

TEST(PlayerNamesTest, CountAboveTwoHundredIsSubscriptOutOfRange) {
  testing::TestGame game;
  // The file really has 201 slots, so the error below comes from the limit and not from missing
  // data.
  game.write("players.kmr", playerFile(std::vector<std::string>(201, "P")));
  EXPECT_EQ(loadPlayerNames(game.fs, "players.kmr", 200).count(), 200);
  try {
    loadPlayerNames(game.fs, "players.kmr", 201);
    FAIL() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), kSubscriptOutOfRange);
  }
}

TEST(PlayerNamesTest, NoPlayersNeedsNoFile) {
  testing::TestGame game;
  EXPECT_EQ(loadPlayerNames(game.fs, "players.kmr", 0).count(), 0);
}

TEST(PlayerNamesTest, FindPlayerTrimsTrailingBlanksAndLooksAtPlayersOneToHundred) {
  std::vector<std::string> names(150, field("Filler"));
  names[2] = field("Brom");        // player 3
  names[49] = field("Brom");       // player 50: a later duplicate
  names[99] = field("Last Seen");  // player 100
  names[100] = field("Too Late");  // player 101
  // This name has exactly 17 characters and no blank to trim. Searching for its first 16 must find
  // nothing, which rules out prefix matching.
  names[4] = "Padded Name 12345";  // player 5, the whole field used
  const PlayerNameTable table(names);
  struct Case {
    const char* name;
    int player;
  };
  for (const Case& c :
       {Case{"Brom", 3}, Case{"Brom   ", 3}, Case{"brom", 0}, Case{" Brom", 0}, Case{"Last Seen", 100},
        Case{"Too Late", 0}, Case{"Padded Name 12345", 5}, Case{"Padded Name 1234", 0}, Case{"Nobody", 0}}) {
    EXPECT_EQ(findPlayer(table, c.name), c.player) << c.name;
  }
}

}  // namespace
}  // namespace km2
