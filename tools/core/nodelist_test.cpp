/*
 * Checks the league table loader, the routing and the versions file text against small nodelists.
 * Fixture tests usually go through load, which writes the files into a test game, sets the
 * configured address and runs loadLeagueTables; they then look at the tables, the console or the
 * files left behind. The tests of the encoder and of the group listing call those functions
 * directly, without a game. Where a loop checks console output or hold flags, each case builds a
 * game of its own, so nothing carries over from the case before.
 */
#include "tools/core/nodelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tools_game.h"

namespace km2 {
namespace {

using testing::TestGame;

// One nodelist group: number line, name, address, and the unread fourth line.
std::string group(std::string_view numberLine, std::string_view name, std::string_view address) {
  return std::string(numberLine) + "\r\n" + std::string(name) + "\r\n" + std::string(address) + "\r\nSysop\r\n";
}

const std::string kIllegalText = ": Illegal system number in km2nodes.kmr listing";

class NodelistTest : public ::testing::Test {
 protected:
  // Loads the tables with the given files (an empty text leaves the file out).
  LeagueTables& load(const std::string& nodelist, const std::string& address, const std::string& hold = "") {
    if (!nodelist.empty()) game.write("km2nodes.kmr", nodelist);
    if (!hold.empty()) game.write("hold.kmr", hold);
    ctx->bbsAddress = address;
    loadLeagueTables(*ctx);
    // This is the context's own table, so a second load changes what a reference from the first
    // one shows.
    return ctx->league;
  }

  // Systems 1, 5, 7 and 12, with 1 hosting 5 and 7.
  static std::string hostedLeague() {
    return group("1 HOST 5 7", "Coordinator", "1:1/1") + group("5", "Five", "1:1/5") + group("7", "Seven", "1:1/7") +
           group("12", "Twelve", "1:1/12");
  }

  // Must be declared before ctx, which is built from it; members are initialised in the order of
  // declaration.
  TestGame game;
  std::unique_ptr<RunContext> ctx = testing::runContext(game);
};

TEST_F(NodelistTest, GroupsFillTheNodeTableAndFindTheOwnSystem) {
  // The blanks around 5 must not spoil the number, and the point address must match as a whole.
  const LeagueTables& league = load(group("3", "Third BBS", "1:2/3") + group(" 5 ", "Fifth BBS", "1:2/5.1"), "1:2/5.1");

  EXPECT_EQ(league.name(3), "Third BBS");
  EXPECT_EQ(league.address(3), "1:2/3");
  EXPECT_EQ(league.name(5), "Fifth BBS");
  EXPECT_TRUE(league.ownSystemFound);
  EXPECT_EQ(league.ownSystem, 5);
  EXPECT_EQ(league.ownSystemText, "05");
  EXPECT_FALSE(league.hasName(4));
  // Systems the nodelist does not mention route to themselves, up to the last one, 99.
  EXPECT_EQ(league.routes[4], 4);
  EXPECT_EQ(league.routes[99], 99);
  EXPECT_EQ(game.console.text(), "");
}

TEST_F(NodelistTest, NumberLineIsRounded) {
  // 4.6 rounds to 5, so the name and the own system both land on entry 5.
  const LeagueTables& league = load(group("4.6", "Rounded", "1:2/5"), "1:2/5");
  EXPECT_EQ(league.name(5), "Rounded");
  EXPECT_EQ(league.ownSystem, 5);
}

TEST_F(NodelistTest, LaterMatchingGroupOverridesEarlierOne) {
  // Both groups carry the configured address, and each match overwrites the one before. The
  // two-digit text is made after all groups are read, so it follows the last match.
  const LeagueTables& league = load(group("8", "Old", "1:2/3") + group("9", "New", "1:2/3"), "1:2/3");
  EXPECT_EQ(league.ownSystem, 9);
  EXPECT_EQ(league.ownSystemText, "09");
}

TEST_F(NodelistTest, IllegalNumberIsLoggedAndItsGroupIgnored) {
  // These read as 0 or fall outside 1 to 99, and the loader treats both alike.
  const std::vector<std::string> numberLines = {"0", "100", "-3", "", "abc", "99999999999999999999999", "\xff\xfe"};
  for (const std::string& numberLine : numberLines) {
    SCOPED_TRACE(numberLine);
    // The console is compared as a whole, so each case needs one without earlier messages.
    TestGame g;
    auto c = testing::runContext(g);
    g.write("km2nodes.kmr",
            group("2", "Two", "1:1/2") + group(numberLine, "Bad", "1:1/9") + group("4", "Four", "1:1/4"));
    // The bad group holds the configured address, so a loader that accepted it would report the
    // own system as found.
    c->bbsAddress = "1:1/9";
    loadLeagueTables(*c);

    EXPECT_EQ(g.console.lines(), std::vector<std::string>{"# Line 5" + kIllegalText});
    EXPECT_EQ(c->league.name(4), "Four");
    EXPECT_EQ(c->league.address(4), "1:1/4");
    EXPECT_FALSE(c->league.ownSystemFound);
    for (int s = 1; s <= kMaxSystem; ++s) EXPECT_NE(c->league.name(s), "Bad");
  }
}

TEST_F(NodelistTest, IllegalNumberLineGoesToTheOpenLog) {
  // The log has to be open before the load, because logLine writes to the file only while it is
  // open.
  ctx->log.open(ctx->fs, ctx->gameFile("kmtools.log"));
  load(group("1", "One", "1:1/1") + group("1", "One again", "1:1/1") + group("100", "Hundred", "1:1/100"), "1:1/1");
  ctx->log.close();
  // The repeated number 1 is not an error; only the third group is logged. The time in front comes
  // from the context's clock and does not appear on the console.
  EXPECT_EQ(game.read("kmtools.log"), "10:30:15 # Line 9" + kIllegalText + "\r\n");
}

TEST_F(NodelistTest, AddressMustMatchExactly) {
  // The blank at the end of the address line is kept, so the comparison fails and ownSystem stays
  // at its default of 1.
  const LeagueTables& league = load(group("3", "Third", "1:2/3 "), "1:2/3");
  EXPECT_FALSE(league.ownSystemFound);
  EXPECT_EQ(league.ownSystem, 1);
}

TEST_F(NodelistTest, EmptyConfiguredAddressMatchesNoEmptyAddressLine) {
  // Two empty texts are equal, so the loader has to rule out an empty configured address before
  // comparing.
  const LeagueTables& league = load(group("3", "No address", ""), "");
  EXPECT_FALSE(league.ownSystemFound);
}

TEST_F(NodelistTest, MissingNodelistFindsNoSystemAndMakesNoVersionsFile) {
  // With no own system found, the versions file is not opened, and it is the opening that would
  // create it.
  const LeagueTables& league = load("", "1:1/1");
  EXPECT_FALSE(league.ownSystemFound);
  EXPECT_FALSE(game.exists("versions.net"));
  EXPECT_EQ(game.console.text(), "");
}

TEST_F(NodelistTest, JunkNodelistLoadsWithoutFailing) {
  const std::string junk = std::string("HOST HOST HOST\r\n\x1b[2J\r\n") + std::string(5000, 'x') +
                           "\n\r7 host\r\n\r\n1:1/7\r\n\r\n12 HOST 7 HOST -1 ~ 00000000000000000000012";
  const LeagueTables& league = load(junk, "1:1/7");
  EXPECT_TRUE(league.ownSystemFound);
  EXPECT_EQ(league.ownSystem, 7);
  EXPECT_EQ(league.hostSystem, 12);
  EXPECT_EQ(league.routes[12], 12);
  EXPECT_EQ(game.console.lines(), std::vector<std::string>{"# Line 1" + kIllegalText});
}

TEST_F(NodelistTest, HostLineRoutesTheHostedSystems) {
  // The three own systems stand for a hosted system, the host itself and a system outside the
  // host's group.
  struct Case {
    std::string ownAddress;
    int expectedHost;
    std::vector<std::pair<int, int>> routes;  // destination, next hop
  };
  // System 5 sends everything to its host 1. System 1 reaches each system directly, and system 12
  // reaches 5 and 7 through 1.
  const std::vector<Case> cases = {
      {"1:1/5", 1, {{12, 1}, {7, 1}, {1, 1}}},
      {"1:1/1", 0, {{5, 5}, {7, 7}, {12, 12}}},
      {"1:1/12", 0, {{5, 1}, {7, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ownAddress);
    const LeagueTables& league = load(hostedLeague(), c.ownAddress);
    // The route table is the same whoever the own system is; only hostSystem and the answers of
    // routeFor differ.
    EXPECT_EQ(league.routes[5], 1);
    EXPECT_EQ(league.routes[7], 1);
    EXPECT_EQ(league.routes[12], 12);
    EXPECT_EQ(league.hostSystem, c.expectedHost);
    for (const auto& [destination, hop] : c.routes) EXPECT_EQ(routeFor(league, destination), hop) << destination;
  }
}

TEST_F(NodelistTest, HostKeywordIsFoundInAnyCaseAndSkipsOneCharacterAfterIt) {
  // The comma takes the place of the one skipped character, so the first word is 5. The blanks at
  // the end add no words.
  const LeagueTables& league =
      load(group("2 host 3", "Two", "1:1/2") + group("4 HOST,5 6   ", "Four", "1:1/4"), "1:1/9");
  EXPECT_EQ(league.routes[3], 2);
  EXPECT_EQ(league.routes[5], 4);
  EXPECT_EQ(league.routes[6], 4);
}

TEST_F(NodelistTest, HostWordNamingNoSystemIsIgnored) {
  // The words 150, 0, -4 and x read as 0 and are passed over, and the 5 after them still counts.
  const LeagueTables& league =
      load(group("1 HOST 150 0 -4 x 5", "One", "1:1/1") + group("5", "Five", "1:1/5"), "1:1/5");
  EXPECT_EQ(league.routes[5], 1);
  EXPECT_EQ(league.hostSystem, 1);
  for (int s = 1; s <= kMaxSystem; ++s) {
    if (s != 5) {
      EXPECT_EQ(league.routes[s], s) << s;
    }
  }
}

TEST_F(NodelistTest, HostCycleEndsAndGoesDirect) {
  // 3 -> 4 -> 3, and a longer ring 20 -> 21 -> 22 -> 20; system 9 is hosted by 20.
  const std::string nodelist = group("1", "One", "1:1/1") + group("3 HOST 4", "Three", "1:1/3") +
                               group("4 HOST 3", "Four", "1:1/4") + group("20 HOST 22 9", "Twenty", "1:1/20") +
                               group("21 HOST 20", "Twenty-one", "1:1/21") +
                               group("22 HOST 21", "Twenty-two", "1:1/22");
  const LeagueTables& league = load(nodelist, "1:1/1");
  // From 9 the walk goes to 20, 21, 22 and back to 20 without end. The step limit breaks it off,
  // and the answer is the destination asked for, not the system where the walk stopped.
  for (int destination : {3, 4, 20, 21, 22, 9}) EXPECT_EQ(routeFor(league, destination), destination) << destination;
}

TEST_F(NodelistTest, RouteOutsideTheLeagueIsTheDestinationItself) {
  const LeagueTables& league = load(hostedLeague(), "1:1/5");
  // These numbers are returned before the route array is indexed.
  for (int destination : {0, 100, -1, 1000}) EXPECT_EQ(routeFor(league, destination), destination);
}

TEST_F(NodelistTest, HoldLinesSetHoldFlags) {
  struct Case {
    std::string hold;
    std::vector<int> held;
  };
  std::vector<int> all;
  for (int s = 1; s <= kMaxSystem; ++s) all.push_back(s);
  // The last case lists near misses: numbers out of range, a bare keyword, a second blank that
  // becomes part of the argument, and "holding 4", whose argument is "ng 4".
  const std::vector<Case> cases = {
      {"hold 3\r\n", {3}},
      {"HOLD *\r\n", all},
      {"  Hold-7  \r\nhold,12\r\n", {7, 12}},
      {"hold 0\r\nhold 100\r\nhold x\r\nhold\r\nholdx\r\nhold  *\r\nholding 4\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hold);
    TestGame g;
    auto cx = testing::runContext(g);
    g.write("km2nodes.kmr", group("1", "One", "1:1/1"));
    g.write("hold.kmr", c.hold);
    cx->bbsAddress = "1:1/1";
    loadLeagueTables(*cx);
    std::vector<int> held;
    for (int s = 1; s <= kMaxSystem; ++s) {
      if (cx->league.hold[s] == 1) held.push_back(s);
    }
    EXPECT_EQ(held, c.held);
    // Hold lines set flags and leave the routing as it was.
    for (int s = 1; s <= kMaxSystem; ++s) EXPECT_EQ(cx->league.routes[s], s);
  }
}

TEST_F(NodelistTest, DirectStarSendsEveryDestinationItself) {
  const LeagueTables& league = load(hostedLeague(), "1:1/5", "direct *\r\n");
  // The host is still recorded, but routeFor does not fall back on it once a destination's next
  // hop is the own system.
  EXPECT_EQ(league.hostSystem, 1);
  for (int destination = 1; destination <= kMaxSystem; ++destination) {
    EXPECT_EQ(league.routes[destination], 5);
    EXPECT_EQ(routeFor(league, destination), destination) << destination;
  }
}

TEST_F(NodelistTest, DirectLineSendsOneSystemDirect) {
  // Only the first line has an effect: 150 is no system, and the bare keyword is too short to have
  // an argument.
  const LeagueTables& league = load(hostedLeague(), "1:1/5", "DIRECT 7\r\ndirect 150\r\ndirect\r\n");
  EXPECT_EQ(routeFor(league, 7), 7);
  EXPECT_EQ(routeFor(league, 12), 1);
  EXPECT_EQ(league.routes[7], 5);
  EXPECT_EQ(league.routes[12], 12);
  for (int s = 1; s <= kMaxSystem; ++s) EXPECT_EQ(league.hold[s], 0);
}

TEST_F(NodelistTest, VersionsAreReadFromLinesLongerThanTwentyCharacters) {
  const std::string entry3 = "V2.16     12-01-2026";
  const std::string entry4 = "V2.15     11-30-2026";
  // System 3 is not in the nodelist, yet its version is stored, since the reader checks the number
  // alone. The 20-character line for 6 is dropped, while the 21-character line for 4 passes, and
  // its last 20 characters include part of the number column.
  game.write("versions.net", "  3.Three" + std::string(41, ' ') + entry3 + "\r\n" +  //
                                 "  6" + std::string(17, '#') + "\r\n" +             // 20 characters
                                 "  4" + std::string(18, '#') + "\r\n" +             // 21 characters
                                 "150.Outside" + std::string(39, ' ') + entry4 + "\r\n" + " 12." + entry4 + "\r\n");
  const LeagueTables& league = load(hostedLeague(), "1:1/5");

  EXPECT_EQ(league.versions[3], entry3);
  EXPECT_EQ(league.versions[4], " 4" + std::string(18, '#'));
  EXPECT_EQ(league.versions[12], entry4);
  EXPECT_EQ(league.versions[6], std::string(20, ' '));
  EXPECT_EQ(league.versions[50], std::string(20, ' '));
}

TEST_F(NodelistTest, VersionsFileIsReadForItsFirstNinetyNineLines) {
  std::string versions;
  for (int i = 0; i < 99; ++i) versions += "junk\r\n";
  versions += " 12.Twelve" + std::string(40, ' ') + "V2.16     12-01-2026\r\n";
  game.write("versions.net", versions);
  const LeagueTables& league = load(hostedLeague(), "1:1/5");
  EXPECT_EQ(league.versions[12], std::string(20, ' '));
}

TEST_F(NodelistTest, MissingVersionsFileIsCreatedEmpty) {
  // The load itself creates the file, because the binary open makes a missing one.
  load(hostedLeague(), "1:1/5");
  EXPECT_TRUE(game.exists("versions.net"));
  EXPECT_EQ(game.read("versions.net"), "");
}

TEST_F(NodelistTest, VersionsFileIsLeftAloneWithoutTheOwnSystem) {
  // No group has this address, so the versions file must be neither read nor created.
  load(hostedLeague(), "2:2/2");
  EXPECT_FALSE(game.exists("versions.net"));
}

TEST(VersionsFileTest, EncodesOneLinePerNamedSystem) {
  LeagueTables league;
  league.ownSystem = 2;
  league.nodes[1].name = "The Coordinator";
  league.nodes[2].name = "This BBS";
  // A name of blanks is not empty, so system 4 still gets a line, but its version is cleared.
  league.nodes[4].name = "   ";
  // The 48 characters are cut to 45, and the padding to 46 adds the single blank seen in the
  // expected text.
  league.nodes[56].name = std::string(45, 'L') + "cut";
  league.versions[1] = "V2.16     12-01-2026";
  league.versions[2] = "V2.16     12-02-2026";
  league.versions[3] = "V2.16     12-03-2026";  // no name: no line, entry kept
  league.versions[4] = "V2.16     12-04-2026";
  league.versions[56] = "V2.14     01-15-2025";

  const std::string text = encodeVersionsFile(league);

  const std::string blanks20(20, ' ');
  EXPECT_EQ(text, "  1.The Coordinator" + std::string(31, ' ') + "V2.16     12-01-2026\r\n" +  //
                      "  2.This BBS" + std::string(38, ' ') + blanks20 + "\r\n" +              //
                      "  4." + std::string(46, ' ') + blanks20 + "\r\n" +                      //
                      " 56." + std::string(45, 'L') + " " + "V2.14     01-15-2025\r\n");
  // The encoder changes the tables it is given: the own system's entry is blank afterwards, as in
  // the text.
  EXPECT_EQ(league.versions[2], blanks20);
  EXPECT_EQ(league.versions[4], blanks20);
  EXPECT_EQ(league.versions[3], "V2.16     12-03-2026");
  EXPECT_EQ(league.versions[56], "V2.14     01-15-2025");
}

TEST(VersionsFileTest, EveryLineIsSeventyCharacters) {
  LeagueTables league;
  league.ownSystem = 99;
  // The name lengths run from 1 to 99 in steps of 7, so they fall on both sides of the cut at 45.
  // That makes 98 / 7 + 1 = 15 lines.
  for (int s = 1; s <= kMaxSystem; s += 7) league.nodes[s].name = std::string(static_cast<std::size_t>(s), 'n');
  // A version shorter than its column must be padded, or this line would fall short of 70.
  league.versions[8] = "short";
  const std::string text = encodeVersionsFile(league);
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size(); ++lines) {
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - start, 70u) << text.substr(start, 4);
    start = end + 2;
  }
  EXPECT_EQ(lines, 15u);
}

TEST_F(NodelistTest, WriteReplacesTheVersionsFileAndReadsBack) {
  // Longer than the new text, so leftovers would show if the old file were merely written over
  // from its start.
  game.write("versions.net", std::string(500, 'x') + "\r\n");
  load(hostedLeague(), "1:1/5");
  ctx->league.versions[7] = "V2.16     12-22-2026";
  const std::string expected = encodeVersionsFile(ctx->league);

  writeVersionsFile(*ctx);

  EXPECT_EQ(game.read("versions.net"), expected);
  const std::vector<std::string> names = game.files("");
  // No temporary file may remain once the new one is in place.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("tmp") != n.npos; }), 0);

  // Loading again resets the tables, so the version of 7 can only come from the file just written.
  loadLeagueTables(*ctx);
  EXPECT_EQ(ctx->league.versions[7], "V2.16     12-22-2026");
  EXPECT_EQ(ctx->league.versions[5], std::string(20, ' '));
}

TEST(NodelistGroups, ReadAsTheLoaderReadsThem) {
  const std::vector<NodelistGroup> groups =
      readNodelistGroups(group(" 2 host 3 x 0", "Two", "1:1/2 ") + group("junk", "No", "1:1/9") + "7\r\nSeven\r\n");
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].firstLine, 1);
  EXPECT_EQ(groups[0].lines, 4);
  EXPECT_EQ(groups[0].system, 2);
  EXPECT_EQ(groups[0].name, "Two");
  EXPECT_EQ(groups[0].address, "1:1/2 ");
  // The listing keeps words that name no system, such as X and 0, although the loader would route
  // nothing for them.
  EXPECT_EQ(groups[0].hostWords, (std::vector<std::string>{"3", "X", "0"}));
  EXPECT_EQ(groups[1].system, 0);
  EXPECT_EQ(groups[1].numberLine, "junk");
  EXPECT_EQ(groups[2].firstLine, 9);
  EXPECT_EQ(groups[2].lines, 2);
  EXPECT_EQ(groups[2].name, "Seven");
  EXPECT_EQ(groups[2].address, "");
  EXPECT_EQ(nodelistSystemNumber("3"), 3);
  EXPECT_EQ(nodelistSystemNumber("X"), 0);
  EXPECT_EQ(nodelistSystemNumber("100"), 0);
}

}  // namespace
}  // namespace km2
