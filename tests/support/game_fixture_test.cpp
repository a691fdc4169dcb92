/*
 * Checks the fixture's text and record builders on their own, then writes whole games into a
 * TestGame directory and reads them back. The reading goes through the tools' own functions or the
 * raw bytes, so a fixture that disagrees with the real file formats fails here. The later tests
 * cover the limits of write: parts left unset, a given player count and a castle file that already
 * exists.
 */
#include "tests/support/game_fixture.h"

#include <gtest/gtest.h>

#include "tests/support/tools_game.h"
#include "tools/core/nodelist.h"

namespace km2 {
namespace {

using fixture::GameFixture;
using fixture::LeagueMember;
using testing::TestGame;

// The cases cover no members, an empty sysop, an empty address, and one or several hosted systems;
// an empty field must still leave a bare CR LF.
TEST(GameFixtureTest, MembersBecomeFourLinesEachWithTheHostedSystemsOnTheNumberLine) {
  const struct {
    std::vector<LeagueMember> members;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{{1, "Coordinator BBS", "1:100/1", ""}}, "1\r\nCoordinator BBS\r\n1:100/1\r\n\r\n"},
      {{{2, "Keep 2", "1:100/2", "Sysop 2", {3}}, {3, "Keep 3", "1:100/3", "Sysop 3"}},
       "2 HOST 3\r\nKeep 2\r\n1:100/2\r\nSysop 2\r\n3\r\nKeep 3\r\n1:100/3\r\nSysop 3\r\n"},
      {{{12, "Hub", "", "-", {13, 14, 22}}}, "12 HOST 13 14 22\r\nHub\r\n\r\n-\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixture::nodelistText(c.members), c.text);
}

// Both sides of the padding are tried: a short name is filled with blanks, a long one is cut to
// its first 17 characters.
TEST(GameFixtureTest, ANamedPlayerIsABlankRecordWithItsNamePadded) {
  PlayerRecord expected = PlayerRecord::blank();
  expected.characterName = "Brom" + std::string(PlayerRecord::kNameWidth - 4, ' ');
  EXPECT_EQ(encodePlayer(fixture::namedPlayer("Brom")), encodePlayer(expected));
  EXPECT_EQ(fixture::namedPlayer("A name longer than the field").characterName, "A name longer tha");
}

// The files of a fixture read back as the tools read them.
TEST(GameFixtureTest, AWrittenGameReadsBackAsItWasSet) {
  TestGame home;
  const std::string dir = home.dir.path().string() + "/game";
  GameFixture game;
  // The reference points into game.config and is used again after the write, so configure must not
  // be called in between.
  ConfigRecord& config = game.configureUnder(dir);
  config.leagueTag = "KM";
  game.members = {{1, "Hub BBS", "1:100/1", "Sysop", {7}}, {2, "Our BBS", "1:100/2", "Sysop"}, {7, "Far", "1:7/7", ""}};
  // The gold is set before the next addPlayer, which may move the records.
  game.addPlayer("Brom").bankGold = 1000;
  game.addPlayer("Aelin");
  game.structures.resize(2);
  game.structures[1].guards = 40;
  // Only assassinCount is set; the player count read back as 2 at the end comes from the two
  // players added above.
  game.state.emplace().assassinCount = 2;
  game.write(home.fs, dir);

  for (const char* sub : {"in", "mail", "outbound", "ibbs", "maps", "playdng"}) {
    EXPECT_TRUE(home.isDirectory(std::string("game/") + sub)) << sub;
  }
  const std::optional<ConfigRecord> stored = readConfigFile(home.fs, dir + "/km2.cfg");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->raw, encodeConfig(config));
  // Normalizing ends the path with a backslash, even where the rest uses forward slashes.
  EXPECT_EQ(normalizeConfiguredPath(stored->inboundPath), dir + "/in\\");
  EXPECT_EQ(normalizeConfiguredPath(stored->outboundMailPath), dir + "/mail\\");

  auto ctx = testing::runContext(home);
  ctx->gamePath = dir + "/";
  // This is the address of system 2 in the nodelist above, hence the own system expected below. It
  // has to be set before the tables are loaded.
  ctx->bbsAddress = "1:100/2";
  loadLeagueTables(*ctx);
  EXPECT_EQ(ctx->league.ownSystem, 2);
  EXPECT_EQ(ctx->league.name(1), "Hub BBS");
  EXPECT_EQ(ctx->league.address(7), "1:7/7");
  // System 1 hosts 7, so mail for 7 goes through 1, while 1 is reached directly.
  EXPECT_EQ(ctx->league.routes[7], 1);
  EXPECT_EQ(ctx->league.routes[1], 1);

  EXPECT_EQ(home.read("game/players.kmr"), encodePlayersFile(game.players));
  const std::string castles = home.read("game/castles2.kmr");
  ASSERT_EQ(castles.size(), 2 * CastleRecord::kSlotSize);
  // Skipping one slot gives the second structure, the one with 40 guards.
  EXPECT_EQ(decodeCastle(asBytes(castles).subspan(CastleRecord::kSlotSize)).guards, 40);
  const GameState state = readGameState(home.fs, dir + "/gamedata.kmr");
  EXPECT_EQ(state.playerCount, 2);
  EXPECT_EQ(state.assassinCount, 2);
}

TEST(GameFixtureTest, OnlyWhatIsSetIsWritten) {
  TestGame game;
  GameFixture nothing;
  nothing.directories = {"maps"};
  nothing.write(game.fs, game.dir.path().string());
  const std::map<std::string, std::string> tree = {{"maps", "<dir>"}};
  // Comparing the whole tree catches any extra file, not just the ones a test thinks of.
  EXPECT_EQ(game.tree(), tree);
}

TEST(GameFixtureTest, AGivenPlayerCountIsKeptAndAStateWithoutPlayersCountsNone) {
  // 0 is replaced by the number of players, which is 0 here as well; 5 is kept although there are
  // no players.
  for (const std::int16_t count : {0, 5}) {
    TestGame game;
    GameFixture fixture;
    fixture.state.emplace().playerCount = count;
    fixture.write(game.fs, game.dir.path().string());
    EXPECT_EQ(readGameState(game.fs, "gamedata.kmr").playerCount, count);
    EXPECT_FALSE(game.exists("players.kmr"));
  }
  TestGame game;
  GameFixture fixture;
  fixture.addPlayer("Brom");
  // One player is added, so a count of 1 would show that the given 7 was overwritten.
  fixture.state.emplace().playerCount = 7;
  fixture.write(game.fs, game.dir.path().string());
  EXPECT_EQ(readGameState(game.fs, "gamedata.kmr").playerCount, 7);
}

// As the demo places its structures into the file CREATE made.
TEST(GameFixtureTest, StructuresGoOverTheirSlotsAndKeepTheSlotsAfterThem) {
  TestGame game;
  // Three slots full of 'x' make every byte that is written over visible.
  game.write("castles2.kmr", std::string(3 * CastleRecord::kSlotSize, 'x'));
  GameFixture fixture;
  fixture.directories.clear();
  fixture.structures.resize(1);
  fixture.structures[0].x = 10;
  fixture.write(game.fs, game.dir.path().string());
  const std::string castles = game.read("castles2.kmr");
  ASSERT_EQ(castles.size(), 3 * CastleRecord::kSlotSize);
  EXPECT_EQ(castles.substr(0, CastleRecord::kSize), asString(encodeCastle(fixture.structures[0])));
  // The rest of the slot after the record must be zeros: the fixture writes the whole slot, not
  // only the record's bytes.
  EXPECT_EQ(castles.substr(CastleRecord::kSize, CastleRecord::kSlotSize - CastleRecord::kSize),
            std::string(CastleRecord::kSlotSize - CastleRecord::kSize, '\0'));
  EXPECT_EQ(castles.substr(CastleRecord::kSlotSize), std::string(2 * CastleRecord::kSlotSize, 'x'));
}

}  // namespace
}  // namespace km2
