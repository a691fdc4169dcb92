/*
 * Sends notices (section 206), spells (209) and bounties (214) to a game of system 2 and checks
 * the player records, notice files, news log and queued news they leave behind. Brom is player 1
 * and Aelin player 2; the third player is deleted. Each packet goes through the same dispatch, and
 * several carry a record that must be ignored beside one that must work, which shows that a
 * refused record doesn't stop those after it. The check of log names is also tested alone.
 */
#include <gtest/gtest.h>

#include "gamefiles/game_state.h"
#include "tests/support/inbound_test_game.h"
#include "tests/support/packet_builder.h"
#include "tools/inbound/notice_target.h"

namespace km2 {
namespace {

namespace pb = packet_builder;
using testing::InboundGame;
using testing::kOwnSystem;
using testing::kSent;
using testing::packetFrom;

TEST(NoticeSection, ANoticeForAPlayerIsAppendedUnscrambledToHisNotices) {
  InboundGame game;
  game.write("maps/notices.2", "earlier\r");
  const std::string notice = "~09[20 Dec 26]~07 From : ~14Kel~07 of ~12Fourth BBS\r~11Well met\r";
  // The last argument of each notice must be the sending system's number, since the text is
  // unscrambled with it. "Nobody" matches no player, so that notice is dropped without an error.
  game.dispatch(packetFrom(
      4, pb::listSection(206, pb::noticeRecord("Aelin", notice, 4) + pb::noticeRecord("Nobody", "lost\r", 4))));
  EXPECT_EQ(game.read("maps/notices.2"), "earlier\r" + notice);
  EXPECT_FALSE(game.exists("maps/notices.0"));
  EXPECT_EQ(game.console.colourOf("> *** Inbound Notices ***"), 10);
}

TEST(NoticeSection, ANoticeForAllReplacesNotices0AndReachesEveryPlayerNotDeleted) {
  InboundGame game;
  game.write("maps/notices.0", "yesterday's news\r");
  game.write("maps/notices.1", "one\r");
  // Notices.0 is rewritten while the players' own files are appended to, so Brom keeps his earlier
  // notice and yesterday's news is gone.
  game.dispatch(packetFrom(5, pb::listSection(206, pb::noticeRecord("#ALL", "~14Hear ye\r", 5))));
  EXPECT_EQ(game.read("maps/notices.0"), "~14Hear ye\r");
  EXPECT_EQ(game.read("maps/notices.1"), "one\r~14Hear ye\r");
  EXPECT_EQ(game.read("maps/notices.2"), "~14Hear ye\r");
  EXPECT_FALSE(game.exists("maps/notices.3"));  // "#Gone" is deleted
}

TEST(NoticeSection, NewsGoesOnlyToAPlainLogFileOfTheGameDirectory) {
  InboundGame game;
  game.write("daily.log", "old\r\n");
  game.write("km2nodes.kmr", "nodes");
  // DAILY.LOG must reach the existing daily.log in spite of its case. The next two are refused for
  // their extension and their directory. kmtools.log passes as a plain name and is refused
  // separately, as the run holds that file open.
  game.dispatch(packetFrom(4, pb::listSection(206, pb::noticeRecord(pb::newsTarget("DAILY.LOG"), "news\r\n", 4) +
                                                       pb::noticeRecord(pb::newsTarget("km2nodes.kmr"), "x", 4) +
                                                       pb::noticeRecord(pb::newsTarget("maps\\a.log"), "x", 4) +
                                                       pb::noticeRecord(pb::newsTarget("kmtools.log"), "x", 4) +
                                                       pb::noticeRecord(pb::newsTarget("joust.log"), "j\r\n", 4))));
  EXPECT_EQ(game.read("daily.log"), "old\r\nnews\r\n");
  EXPECT_EQ(game.read("joust.log"), "j\r\n");
  EXPECT_EQ(game.read("km2nodes.kmr"), "nodes");
  EXPECT_FALSE(game.exists("maps/a.log"));
  EXPECT_EQ(game.log().find("\r\nx"), std::string::npos);
}

TEST(PlainLogName, AcceptsOnlyPlainNamesEndingInLog) {
  // ".log" fails because something must stand before the extension. The name with a null byte is
  // built with its length, 7, since the literal alone would end at that byte.
  const std::pair<std::string, bool> cases[] = {
      {"daily.log", true},     {"NEWS.LOG", true},
      {"a.Log", true},         {".log", false},
      {"daily.lo", false},     {"hold.kmr", false},
      {"km2nodes.kmr", false}, {"maps\\daily.log", false},
      {"../daily.log", false}, {"..daily.log", false},
      {"c:daily.log", false},  {"/etc/x.log", false},
      {"a\rb.log", false},     {std::string("a\0b.log", 7), false},
      {"daily.log ", false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(isPlainLogName(name), plain) << name;
  // 251 letters and the extension make 255 characters, the longest name accepted; the next line
  // has one more.
  EXPECT_TRUE(isPlainLogName(std::string(251, 'n') + ".log"));
  EXPECT_FALSE(isPlainLogName(std::string(252, 'n') + ".log"));
}

TEST(SpellSection, SetsTheBitsInEveryMemberAndTellsThePlayer) {
  InboundGame game;
  PlayerRecord brom = game.player(1);
  // One member already has a flag: 1 and 4 give 5, so the old flag must survive the new spell.
  brom.members[2].spellFlags = 1;
  game.writePlayerRecord(1, brom);
  game.dispatch(packetFrom(4, pb::listSection(209, pb::spellRecord("Brom", "Kel  ", 4))));
  const PlayerRecord after = game.player(1);
  EXPECT_EQ(after.members[0].spellFlags, 4);
  EXPECT_EQ(after.members[1].spellFlags, 4);
  EXPECT_EQ(after.members[2].spellFlags, 5);
  EXPECT_EQ(after.members[3].spellFlags, 4);
  // The caster was sent as "Kel" with two blanks after it; they are cut off in the message.
  EXPECT_EQ(game.read("maps/daily.1"), "~09[22 Dec 26]\r~15~11Kel~07 of ~09Fourth BBS~13 has cast a spell on thee\r");
  EXPECT_EQ(game.console.colourOf("> *** Inbound Spells ***"), 13);
}

TEST(SpellSection, TheBlackCloudFallsOnTheLandWhenItsTargetIsNoPlayerHere) {
  InboundGame game;
  game.ctx->gameState.blackCloud = 10;
  // The state is put into the file as well as into memory, so that both start from 10.
  game.write("gamedata.kmr", encodeGameState(game.ctx->gameState));
  // Only spell 1 works without a player to fall on: it raises the cloud from 10 to 15. Spell 2
  // adds neither to the cloud nor a second line to the news.
  game.dispatch(packetFrom(
      5, pb::listSection(209, pb::spellRecord("Stranger", "Kel", 1) + pb::spellRecord("Stranger", "Kel", 2))));
  EXPECT_EQ(decodeGameState(game.read("gamedata.kmr")).blackCloud, 15);
  EXPECT_EQ(game.read("daily.log"), "~11Kel~07 of ~09Fifth BBS~07 has sent a ~24Black Cloud~07 to our land\r\n");
}

TEST(SpellSection, OtherSpellsOnNoPlayerHereDoNothing) {
  InboundGame game;
  const std::string before = game.read("gamedata.kmr");
  // Names are matched with their case, so "brom" is not Brom and the spell finds no target.
  game.dispatch(
      packetFrom(5, pb::listSection(209, pb::spellRecord("Stranger", "Kel", 2) + pb::spellRecord("brom", "Kel", 4))));
  EXPECT_EQ(game.read("gamedata.kmr"), before);
  EXPECT_FALSE(game.exists("daily.log"));
  EXPECT_FALSE(game.exists("maps/daily.1"));
}

TEST(BountySection, RaisesTheBountyAndSpreadsTheNews) {
  InboundGame game;
  game.dispatch(packetFrom(4, pb::listSection(214, pb::bountyRecord("Aelin", "Kel ", 500))));
  EXPECT_EQ(game.player(2).bounty, 500);
  const std::string news = "~11Kel~07 has placed a bounty on ~11Aelin ~07of~14 500 gold";
  EXPECT_EQ(game.read("daily.log"), news + "\r\n");
  std::string expected;
  // One record is queued for each other system of the league, with the system number as a single
  // byte; 2 is left out, being this system. The text is scrambled with this system's number,
  // because it is the sender now.
  for (const int system : {1, 4, 5, 7}) {
    expected += std::string("\xc8") + static_cast<char>(system) + pb::newsTarget("daily.log") + "\xc8" +
                scrambleText(news + "\r\n", kOwnSystem) + "\xc9";
  }
  EXPECT_EQ(game.read("notices.net"), expected);
  EXPECT_EQ(game.console.colourOf("> *** Inbound Bounty ***"), 14);
}

TEST(BountySection, APlacerNamedWithLineEndsBreaksNoLineHereNorOnOtherSystems) {
  InboundGame game;
  game.dispatch(packetFrom(4, pb::listSection(214, pb::bountyRecord("Aelin", "Bob\r\nEVIL\x1a", 500))));
  // Each control character becomes one blank: two for the line end after Bob and one for the byte
  // after EVIL.
  const std::string news = "~11Bob  EVIL ~07 has placed a bounty on ~11Aelin ~07of~14 500 gold";
  EXPECT_EQ(game.read("daily.log"), news + "\r\n");
  const std::string queued = game.read("notices.net");
  EXPECT_NE(queued.find(scrambleText(news + "\r\n", kOwnSystem)), std::string::npos);
}

TEST(BountySection, DropsAmountsOfZeroOrLessAndSaturatesAtTheLimit) {
  InboundGame game;
  PlayerRecord aelin = game.player(2);
  aelin.bounty = 2'147'483'000;
  game.writePlayerRecord(2, aelin);
  game.dispatch(
      packetFrom(4, pb::listSection(214, pb::bountyRecord("Aelin", "Kel", 0) + pb::bountyRecord("Aelin", "Kel", -50) +
                                             pb::bountyRecord("Aelin", "Kel", 1'000'000))));
  // Only 647 more fits below the limit of a signed 32-bit number, so adding 1,000,000 stops at
  // 2,147,483,647 instead of wrapping to a negative bounty. The news still gives the full amount
  // offered.
  EXPECT_EQ(game.player(2).bounty, 2'147'483'647);
  // The blank before the 0 matters: without it the search would also match the end of "1000000
  // gold".
  EXPECT_EQ(game.read("daily.log").find(" 0 gold"), std::string::npos);
  EXPECT_NE(game.read("daily.log").find(" 1000000 gold"), std::string::npos);
}

}  // namespace
}  // namespace km2
