/*
 * Tests the league page from its smallest pieces up to the report command. The first tests feed
 * text, ranking tables, map and tree functions directly; the later ones run the command in a game
 * directory built by a shared fixture and look at the page, the exit status and the files left
 * behind. The fixture's structures are chosen so that some must appear once and others not at all,
 * and several tests rely on exactly five remaining. Expected HTML is compared literally, so a
 * change of markup has to be made here as well. The symbolic link tests work on a real disk.
 */
#include "tools/league/league_page.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/errors.h"
#include "tests/support/league_setup.h"
#include "tools/league/game_directory.h"
#include "tools/league/league_command.h"
#include "tools/league/league_tree.h"
#include "tools/league/page_text.h"
#include "tools/league/ranking_tables.h"
#include "tools/league/read_only_files.h"
#include "tools/league/realm_map.h"
#include "tools/rankings/ranking_list.h"

namespace km2 {
namespace {

using testing::LeagueSetUp;

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PageText, ColourCodesBecomeSpansOfTheirColour) {
  struct Case {
    std::string text;
    std::string html;
  };
  // Text before a code has colour 7, as "plain" shows. In "~~14x~" the first tilde is followed by
  // another tilde and stays text, the second starts code 14, and the last has no digits. Codes
  // with no text after them, as in "~03~07", leave no empty span. The byte 0x84 comes out as a
  // UTF-8 letter.
  const std::vector<Case> cases = {
      {"~07The ~14KING~07 of",
       R"(<span class="c7">The </span><span class="c14">KING</span><span class="c7"> of</span>)"},
      {"plain", R"(<span class="c7">plain</span>)"},
      // Blinking is 16 more; a tilde without two digits is text.
      {"~28Beware~1", R"(<span class="c12 blink">Beware~1</span>)"},
      {"~~14x~", R"(<span class="c7">~</span><span class="c14">x~</span>)"},
      {"~14<b>&\x84", R"(<span class="c14">&lt;b&gt;&amp;ä</span>)"},
      {"~03~07", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(colouredHtml(c.text), c.html) << c.text;
  EXPECT_EQ(withoutColourCodes("~07The ~14KING"), "The KING");
}

// Received names may hold any byte: none reaches the page as a control.
TEST(PageText, ControlBytesAreShownAsTheirGlyphs) {
  // The length 12 is given because the last byte is a NUL, which would otherwise end the literal.
  // It is expected as a space, the others as their glyphs.
  EXPECT_EQ(htmlText(std::string("a\bb\tc\nd\re\x1b\x01\0", 12)),
            "a&#x25d8;b&#x25cb;c&#x25d9;d&#x266a;e\xe2\x86\x90\xe2\x98\xba ");
  // htmlEscape differs from htmlText: it puts the replacement character where a control byte
  // stood. The harmless rest of the escape sequence, "[2J", stays as text.
  EXPECT_EQ(htmlEscape("a\x1b[2Jb\x7f"), "a&#xfffd;[2Jb&#xfffd;");
}

// Lays out a ranking file as the table reader expects it: separator, heading, separator, rows,
// separator. With no rows the last two separators meet, which is the case of a ranking nobody is
// in.
std::string rankingFile(const std::vector<std::string>& lines, std::string_view heading) {
  std::string text = separatorLine() + "\r\n" + std::string(heading) + "\r\n" + separatorLine() + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + separatorLine() + "\r\n";
}

// One colour run may hold several columns: "C  F  O" is a single run of colour 13 and must give
// three headings. With ###, NAME, TYPE and SYSTEM that makes seven, the colspan of a row shown
// whole.
TEST(RankingTables, TheHeadingsRunsAreTheColumns) {
  RankEntry brom;
  brom.counts = {2, 1, 4};
  // These land in the columns C, F and O in this order, so the row below must read 2, 1, 4.
  brom.name = "Brom             ";
  brom.classCode = 3;
  RankEntry odd = brom;
  // The name holds a colour code of its own, so the written line has one run more than the heading
  // has columns to match.
  odd.name = "Odd~11Name       ";
  const std::string html =
      rankingTableHtml("Structures", "castle.net",
                       rankingFile({castleRankingLine(1, brom, "The Keep"), castleRankingLine(2, odd, "Far Keep")},
                                   "~07### ~14NAME               ~13C  F  O  ~15TYPE   ~12SYSTEM"));
  EXPECT_NE(html.find(R"(<tr><th class="c7">###</th><th class="c14">NAME</th><th class="c13">C</th>)"
                      R"(<th class="c13">F</th><th class="c13">O</th><th class="c15">TYPE</th>)"
                      R"(<th class="c12">SYSTEM</th></tr>)"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(R"(<tr><td class="c7 n">001</td><td class="c14">Brom</td><td class="c13 n">2</td>)"
                      R"(<td class="c13 n">1</td><td class="c13 n">4</td><td class="c15">Wizard</td>)"
                      R"(<td class="c12">The Keep</td></tr>)"),
            std::string::npos)
      << html;
  // A name holding a colour code puts its line out of step: shown whole.
  EXPECT_NE(html.find(R"(<tr><td colspan="7"><span class="c7">002 </span><span class="c14">Odd</span>)"),
            std::string::npos)
      << html;
  // No file and a file without rows are told apart by their notes; the next check covers the
  // second.
  EXPECT_NE(rankingTableHtml("X", "xp.net", std::nullopt).find("Not written yet"), std::string::npos);
  EXPECT_NE(rankingTableHtml("X", "xp.net", rankingFile({}, "~07### ~14NAME")).find("Nobody ranks yet"),
            std::string::npos);
}

// System 2 of systems 1 to 4 with structures in castles2.kmr and in the
// lists of ibbs\castles.net.
struct RealmGame : LeagueSetUp {
  // Lays down the nodelist and two players. The record of system 2 names 3 after HOST, which puts
  // system 3 below it in the tree.
  RealmGame() {
    writeNodelist(group("1", "Keep 1", "1:100/1") + group("2 HOST 3", "Keep 2", "1:100/2") +
                  group("3", "Keep 3", "1:100/3"));
    GameState state;
    state.playerCount = 2;
    write("gamedata.kmr", encodeGameState(state));
    // Two zeroed slots, in which only the names are filled. Each replace swaps as many bytes as it
    // writes (4 for Brom, 5 for Aelin), so the later offsets stay true.
    std::string players(2 * PlayerRecord::kSlotSize, '\0');
    players.replace(PlayerRecord::Offset::characterName, 4, "Brom");
    players.replace(PlayerRecord::kSlotSize + PlayerRecord::Offset::characterName, 5, "Aelin");
    write("players.kmr", players);
  }

  // Pads both names with blanks to their field width. They must not be longer than that: the
  // subtraction is unsigned and would wrap to a huge count.
  static CastleRecord structure(int x, int y, int kind, std::string_view name, int ownerPlayer, int ownerSystem,
                                std::string_view owner) {
    CastleRecord r;
    r.x = static_cast<std::int16_t>(x);
    r.y = static_cast<std::int16_t>(y);
    r.kind = static_cast<std::int16_t>(kind);
    r.name = std::string(name) + std::string(CastleRecord::kNameWidth - name.size(), ' ');
    r.ownerPlayer = static_cast<std::int16_t>(ownerPlayer);
    r.ownerSystem = static_cast<std::int16_t>(ownerSystem);
    r.ownerCharacter = std::string(owner) + std::string(CastleRecord::kOwnerWidth - owner.size(), ' ');
    return r;
  }

  // Slots count from 1, so slot 1 starts at byte 0. The file grows with zero bytes as needed;
  // writing slot 100 after slot 4 leaves 5 to 99 as zeroed records.
  static void put(std::string& file, int slot, const CastleRecord& r) {
    const std::size_t at = static_cast<std::size_t>(slot - 1) * CastleRecord::kSlotSize;
    if (file.size() < at + CastleRecord::kSlotSize) file.resize(at + CastleRecord::kSlotSize, '\0');
    const auto bytes = encodeCastle(r);
    file.replace(at, bytes.size(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // Of these records five structures remain: slots 1 and 2 of the local file, entries 1 and 2 of
  // system 1, and entry 2 of system 3. The rest are free, the game's own, past a list's end, this
  // system's own list, a repeat of a captured structure, or of a system not in the nodelist.
  void writeRealm() {
    std::string local;
    // The owner's name stored here is deliberately wrong: the map must show player 1's name, Brom,
    // from the player file.
    put(local, 1, structure(100, 200, 2, "Highspire", 1, 0, "whoever"));
    put(local, 2, structure(120, 260, 1, "Stonewatch", 0, 3, "Maud"));  // captured by system 3
    put(local, 3, structure(500, 500, 0, "Gone", 0, 0, "none"));        // destroyed: free
    put(local, 4, structure(300, 300, 0, "Nobody's", 7, 0, "Ghost"));   // no player 7: free
    put(local, 100, structure(1, 1, 0, "Game", 100, 0, "<-QX->"));      // the game's slot
    write("castles2.kmr", local);
    std::string league;
    put(league, leagueCastleSlot(1, 1), structure(900, 900, 2, "Northkeep", 0, 1, "Corwin"));
    put(league, leagueCastleSlot(1, 2), structure(950, 40, kPendingOutpost, "Unknown", 0, 1, "Corwin"));
    // The empty record ends the list of system 1, so the stale entry after it must not be read.
    put(league, leagueCastleSlot(1, 3), structure(0, 0, 0, "", 0, 0, ""));  // the list's end
    put(league, leagueCastleSlot(1, 4), structure(5, 5, 0, "Stale", 0, 1, "Old"));
    put(league, leagueCastleSlot(2, 1), structure(7, 7, 0, "Own list", 0, 2, "Brom"));        // this system's
    put(league, leagueCastleSlot(3, 1), structure(120, 260, 1, "Stonewatch", 0, 3, "Maud"));  // claimed
    put(league, leagueCastleSlot(3, 2), structure(1200, -5, 1, "Edge", 0, 3, "Maud"));
    put(league, leagueCastleSlot(5, 1), structure(600, 600, 0, "Unlisted", 0, 5, "Fen"));  // no system 5
    write("ibbs/castles.net", league);
  }
};

// readGameDirectory has to come before readRealm, as it loads the tables that readRealm works
// from.
std::vector<MapStructure> realmOf(RealmGame& game) {
  ReadOnlyFileSystem files(game.fs);
  NullConsole quiet;
  RunContext ctx(Platform{files, quiet, game.clock, game.random});
  EXPECT_EQ(readGameDirectory(ctx), GameDirectory::Ready);
  return readRealm(ctx);
}

TEST(RealmMap, EveryStructureOfTheFileAndTheListsOnce) {
  RealmGame game;
  game.writeRealm();
  const std::vector<MapStructure> realm = realmOf(game);
  struct Want {
    int x, y, kind, system;
    std::string name, owner, sources;
  };
  // The order is part of the expectation: first the local slots, then the lists by system and
  // entry. Stonewatch stands in both and appears once with two sources. Edge keeps its true
  // position here, 1200, -5; only the drawing moves it.
  const std::vector<Want> want = {
      {100, 200, 2, 2, "Highspire", "Brom", "castles2.kmr slot 1"},
      {120, 260, 1, 3, "Stonewatch", "Maud", "castles2.kmr slot 2; list of system 3 entry 1"},
      {900, 900, 2, 1, "Northkeep", "Corwin", "list of system 1 entry 1"},
      {950, 40, kPendingOutpost, 1, "Unknown", "Corwin", "list of system 1 entry 2"},
      {1200, -5, 1, 3, "Edge", "Maud", "list of system 3 entry 2"},
  };
  // An ASSERT, because the loop below indexes both vectors by the same number.
  ASSERT_EQ(realm.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const MapStructure& s = realm[i];
    std::string sources;
    for (const std::string& source : s.sources) sources += (sources.empty() ? "" : "; ") + source;
    EXPECT_EQ(
        std::tie(s.x, s.y, s.kind, s.ownerSystem, s.name, s.owner, sources),
        std::tie(want[i].x, want[i].y, want[i].kind, want[i].system, want[i].name, want[i].owner, want[i].sources))
        << i;
  }
}

// Shapes are centred on the structure. The castle at 100, 200 has its tip at y 194 and its base
// from x 94 to 106; the square at 120, 260 starts at 116, 256 and is 8 wide. Edge at 1200, -5 is
// drawn around 1000, 0, so its square starts at 996, -4, and its label ends 8 to the left, at 992.
TEST(RealmMap, APointPerStructureShapedByKindWithItsTooltip) {
  RealmGame game;
  game.writeRealm();
  ReadOnlyFileSystem files(game.fs);
  NullConsole quiet;
  RunContext ctx(Platform{files, quiet, game.clock, game.random});
  ASSERT_EQ(readGameDirectory(ctx), GameDirectory::Ready);
  const std::string html = realmMapHtml(readRealm(ctx), ctx.league);
  // The trailing " s" of the class matters: it begins the system class, such as s2, by which the
  // style rules pick structures.
  EXPECT_EQ(count(html, "<g class=\"structure s"), 5u);
  EXPECT_NE(html.find(R"(<g class="structure s2" data-x="100" data-y="200" data-kind="2" data-system="2" )"
                      R"(data-owner="Brom" style="fill:)" +
                      systemColour(2) + ";stroke:" + systemColour(2) +
                      R"("><title>Castle Highspire of Brom (Keep 2, system 2) at 100, 200 [castles2.kmr slot 1])"
                      R"(</title><polygon points="100,194 106,205 94,205"/>)"
                      R"(<text class="label" x="108" y="200">Highspire</text></g>)"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(R"(<rect x="116" y="256" width="8" height="8"/>)"), std::string::npos);
  EXPECT_NE(html.find(R"(<circle class="pending" cx="950" cy="40" r="4"/>)"), std::string::npos);
  // Off the map: at its edge, with its true position in the tooltip, and
  // its name to its left, on the map.
  EXPECT_NE(html.find(R"(at 1200, -5 [list of system 3 entry 2]</title><rect x="996" y="-4" width="8" height="8"/>)"
                      R"(<text class="label" x="992" y="0" text-anchor="end">Edge</text>)"),
            std::string::npos);
  EXPECT_NE(systemColour(1), systemColour(2));
}

// A system is picked with a radio button and no script: a style rule of
// its own names its structures and fades the others'.
TEST(RealmMap, EachSystemCanBePickedToSeeItsStructuresNamed) {
  RealmGame game;
  game.writeRealm();
  ReadOnlyFileSystem files(game.fs);
  NullConsole quiet;
  RunContext ctx(Platform{files, quiet, game.clock, game.random});
  ASSERT_EQ(readGameDirectory(ctx), GameDirectory::Ready);
  const std::vector<MapStructure> realm = readRealm(ctx);
  const std::string html = realmMapHtml(realm, ctx.league), style = realmMapStyle(realm);
  // Button 0 is the one checked at first and stands for no choice, so the page opens with all
  // systems at full strength.
  EXPECT_NE(html.find(R"(<input type="radio" name="pick" id="pick-0" checked><label for="pick-0">All systems</label>)"),
            std::string::npos)
      << html;
  // Pairs of system and number of structures: Highspire alone is of system 2, while system 3 has
  // the captured Stonewatch as well as Edge.
  for (const auto& [system, structures] : std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {3, 2}}) {
    const std::string id = "pick-" + std::to_string(system), s = std::to_string(system);
    EXPECT_NE(html.find(R"(<input type="radio" name="pick" id=")" + id + R"("><label for=")" + id +
                        R"("><span class="swatch" style="background:)" + systemColour(system) + R"("></span>)" + s +
                        " Keep " + s + R"( <span class="count">()" + std::to_string(structures) + ")</span></label>"),
              std::string::npos)
        << system;
    // Two rules per system, both hanging on its button being checked: one fades structures of
    // other systems to .12, the other shows the labels of its own.
    EXPECT_NE(style.find(".map:has(#" + id + ":checked) .structure:not(.s" + s + "){opacity:.12}.map:has(#" + id +
                         ":checked) .s" + s + " .label{display:inline}"),
              std::string::npos)
        << style;
  }
  // Each structure carries its label in the markup, shown or not; picking a system only changes
  // its display.
  EXPECT_EQ(count(html, "<text class=\"label\""), realm.size());
  // The axis labels lie outside the land and come after every structure,
  // so none is drawn over them.
  EXPECT_GT(html.find(R"(<text class="axis" x="0" y="-30">0</text>)"), html.rfind("<g class=\"structure"));
  EXPECT_EQ(count(html, "<text class=\"axis\""), 22u);
}

// 99 systems whose structures stand as close as the game lets them, 20
// apart: no shape reaches halfway to its neighbour, so land stays between.
TEST(RealmMap, AFullRealmLeavesLandBetweenItsStructures) {
  LeagueTables league;
  std::vector<MapStructure> realm;
  for (int system = 1; system <= kMaxSystem; ++system) {
    // 99 systems of 25 make 2475 structures in rows of 50. The last has at = 2474, so x is 10 + 20
    // * 24 = 490 and y is 10 + 20 * 49 = 990: all positions stay on the map. The kind cycles
    // through 0, 1 and 2, so the three shapes all occur.
    for (int k = 0; k < 25; ++k) {
      const int at = (system - 1) * 25 + k;
      realm.push_back({10 + 20 * (at % 50), 10 + 20 * (at / 50), at % 3, system, "Keep", "Owner", {"x"}});
    }
  }
  const std::string html = realmMapHtml(realm, league);
  // Captures x, y, the element's name and its attributes. The lazy match stops at the structure's
  // own title, and the delimiter re is needed because the pattern itself contains a closing
  // parenthesis followed by a quote.
  const std::regex shape(R"re(data-x="(\d+)" data-y="(\d+)".*?</title><(circle|rect|polygon)([^>]*)/>)re");
  const std::regex number(R"((-?\d+(\.\d+)?))");
  std::size_t shapes = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), shape); it != std::sregex_iterator(); ++it, ++shapes) {
    const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
    const std::string attributes = (*it)[4];
    std::vector<double> values;
    // Takes the numbers in the order they stand in the markup, so the indexes below depend on the
    // order of the attributes.
    for (auto n = std::sregex_iterator(attributes.begin(), attributes.end(), number); n != std::sregex_iterator();
         ++n) {
      values.push_back(std::stod((*n)[1]));
    }
    // circle: cx cy r; rect: x y width height; polygon: x,y pairs.
    std::vector<std::pair<double, double>> corners;
    if ((*it)[3] == "circle") {
      // Two opposite corners of the circle's bounding box are enough, since only the largest
      // distance along each axis counts.
      corners = {{values[0] - values[2], values[1] - values[2]}, {values[0] + values[2], values[1] + values[2]}};
    } else if ((*it)[3] == "rect") {
      corners = {{values[0], values[1]}, {values[0] + values[2], values[1] + values[3]}};
    } else {
      for (std::size_t i = 0; i + 1 < values.size(); i += 2) corners.emplace_back(values[i], values[i + 1]);
    }
    for (const auto& [cx, cy] : corners) {
      // Half of the spacing of 20. Strictly less on both axes means that two neighbours cannot
      // touch.
      EXPECT_LT(std::abs(cx - x), 10.0) << (*it)[0];
      EXPECT_LT(std::abs(cy - y), 10.0) << (*it)[0];
    }
  }
  // Without this the test would pass if the pattern matched nothing.
  EXPECT_EQ(shapes, realm.size());
  // One button for each of the 99 systems and one for all of them; the choice of all needs no
  // rule, hence 99 in the style.
  EXPECT_EQ(count(html, "<input type=\"radio\""), 100u);
  EXPECT_EQ(count(realmMapStyle(realm), ":checked) .structure:not("), 99u);
}

// The host map goes from a system to its host. With 3 under 2 the inner list must sit inside the
// item of 2, while 1 and 4 stay at the top.
TEST(LeagueTree, SystemsBelowTheirHostsEvenInACycle) {
  LeagueStatus status;
  for (int s : {1, 2, 3, 4}) {
    SystemStatus row;
    row.system = s;
    row.name = "Keep " + std::to_string(s);
    // System 3 gets its mail through 2, the others directly; this is what "via 2 Keep 2" in the
    // pattern checks.
    row.hop = s == 3 ? 2 : s;
    row.self = s == 1;
    status.systems.push_back(row);
  }
  const std::string tree = leagueTreeHtml(status, {{3, 2}});
  const std::regex shape(R"(<ul class="tree"><li>.*1 Keep 1.*</li><li>.*2 Keep 2.*<ul><li>.*3 Keep 3.*via 2 Keep 2)"
                         R"(.*</li></ul></li><li>.*4 Keep 4.*</li></ul>)");
  EXPECT_TRUE(std::regex_match(tree, shape)) << tree;
  // Systems 3 and 4 host each other, so neither has a way up to the top. Each must still be shown,
  // and exactly once.
  const std::string cycle = leagueTreeHtml(status, {{3, 4}, {4, 3}});
  for (int s : {1, 2, 3, 4}) EXPECT_EQ(count(cycle, "data-system=\"" + std::to_string(s) + "\""), 1u) << cycle;
}

TEST(LeaguePage, OnePageWithEverything) {
  RealmGame game;
  game.writeRealm();
  // The angle brackets around the name would break the markup if they were not escaped, and the
  // codes give Corwin a span of colour 11.
  game.write("king.kmr", "~07The ~14KING~07 of the realm is ~09<<*~11Corwin~09*>>~07 of Keep 1\r\n");
  game.write("xp.net", rankingFile({"~07001 ~14Brom              ~13 1500    ~11 41     ~15Knight ~12Keep 2"},
                                   "~07### ~14NAME               ~13EXP      ~11TURNS   ~15TYPE   ~12SYSTEM"));
  std::ostringstream out, err;
  ASSERT_EQ(runLeague({"report", "page.html"}, game.platform, game.gameUser(), out, err), 0) << err.str();
  // On success the command prints just the resolved path of the page it wrote.
  EXPECT_EQ(out.str(), game.fs.resolve("page.html").string() + "\n");
  const std::string page = game.read("page.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find(R"(<span class="c11">Corwin</span>)"), std::string::npos);
  EXPECT_NE(page.find(R"(<td class="c14">Brom</td>)"), std::string::npos);
  // Nine rankings have a section whether or not their file exists. Only xp.net was written, so
  // eight carry the note.
  EXPECT_EQ(count(page, "<section class=\"ranking\">"), 9u);
  EXPECT_EQ(count(page, "Not written yet"), 8u);
  EXPECT_EQ(count(page, "<g class=\"structure s"), 5u);
  EXPECT_NE(page.find("<ul class=\"tree\">"), std::string::npos);
  // Self-contained: nothing it would fetch.
  for (const char* outside : {"<script", "<link", "src=", "url(", "@import", "http:", "https:"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

// A dash sends the page itself to standard output, with nothing before or after it, and must not
// be taken as the name of a file.
TEST(LeaguePage, ReportToStandardOutput) {
  RealmGame game;
  game.writeRealm();
  std::ostringstream out, err;
  ASSERT_EQ(runLeague({"report", "-"}, game.platform, game.gameUser(), out, err), 0) << err.str();
  EXPECT_TRUE(out.str().starts_with("<!DOCTYPE html>\n<!-- km2league page -->")) << out.str().substr(0, 80);
  EXPECT_TRUE(out.str().ends_with("</body></html>\n"));
  EXPECT_FALSE(game.exists("-"));
}

TEST(LeaguePage, TheKingNotYetCrownedOnTheCoordinatorAndOnAMember) {
  // The address in the configuration decides which system this is: 1:100/1 is system 1, the
  // coordinator, and 1:100/2 a member. No king.kmr is written, so the note is shown.
  for (const auto& [address, text] : std::vector<std::pair<std::string, std::string>>{
           {"1:100/1", "No king crowned yet: INBOUND crowns the king of the realm here"},
           {"1:100/2", "No king crowned here: the coordinator crowns the king of the realm."}}) {
    RealmGame game;
    game.config.bbsAddress = address;
    // The changed address counts only once it is on disk, since the command reads the
    // configuration from there.
    game.writeConfig();
    std::ostringstream out, err;
    ASSERT_EQ(runLeague({"report", "-"}, game.platform, game.gameUser(), out, err), 0) << err.str();
    EXPECT_NE(out.str().find(R"(<p class="note" id="king">)" + text), std::string::npos) << address;
  }
}

// Control bytes are put into each source of names the page draws on here: nodelist, castle list,
// king and ranking.
TEST(LeaguePage, NoControlByteFromTheFilesReachesIt) {
  RealmGame game;
  game.writeNodelist(LeagueSetUp::group("1", "Keep\x1b[31m 1", "1:100/1") +
                     LeagueSetUp::group("2 HOST 3", "Keep 2", "1:100/2") +
                     LeagueSetUp::group("3", "Keep\b\t 3", "1:100/3"));
  std::string league;
  RealmGame::put(league, leagueCastleSlot(1, 1), RealmGame::structure(900, 900, 2, "North\rkeep", 0, 1, "Cor\x1bwin"));
  game.write("ibbs/castles.net", league);
  game.write("king.kmr", "~07The ~14KING~07 is \x1b[2J\bCorwin\r\n");
  game.write("xp.net", rankingFile({"~07001 ~14Br\x07om              ~13 1500    ~11 41     ~15Knight ~12Keep 2"},
                                   "~07### ~14NAME               ~13EXP      ~11TURNS   ~15TYPE   ~12SYSTEM"));
  std::ostringstream out, err;
  ASSERT_EQ(runLeague({"report", "-"}, game.platform, game.gameUser(), out, err), 0) << err.str();
  const std::string page = out.str();
  // Newline is the one control byte the page uses itself. The cast matters where char is signed:
  // the bytes of UTF-8 text from 0x80 up would be negative and fail the comparison.
  for (const char c : page) {
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c);
    // Stops at the first bad byte, so one leak gives one failure and not thousands.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') break;
  }
  EXPECT_NE(page.find("North&#x266a;keep"), std::string::npos);
}

TEST(LeaguePage, ReportChangesNoOtherFile) {
  RealmGame game;
  game.writeRealm();
  // Taken before the web folder is made, which is why that folder is removed from the second
  // snapshot before the two are compared.
  const auto before = game.tree();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check"}, {"status"}, {"status", "--json"}, {"report"}, {"report", "web/League.html"}}) {
    game.makeDirectories("web");
    std::ostringstream out, err;
    // The exit status is left unchecked on purpose of scope: check may report problems in this
    // game, and only the files matter here.
    runLeague(args, game.platform, game.gameUser(), out, err);
  }
  auto after = game.tree();
  // erase returns the number of entries removed, so this also proves that the page was made under
  // its default name.
  EXPECT_TRUE(after.erase("league.html"));
  // A new page keeps the case of its name.
  EXPECT_TRUE(after.erase("web/League.html"));
  after.erase("web");
  EXPECT_EQ(after, before);
}

TEST(LeaguePage, NeverReplacesAFileThatIsNoPage) {
  RealmGame game;
  // A game file's name given as the page's by mistake is the case to guard against; its content
  // must survive both the direct call and the command.
  game.write("castles.net", "the castle list");
  game.write("old.html", "<!DOCTYPE html>\n<!-- km2league page -->\nold");
  try {
    writeLeaguePage(game.fs, "castles.net", "<!DOCTYPE html>");
    ADD_FAILURE() << "replaced";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), kPathFileAccess);
  }
  EXPECT_EQ(game.read("castles.net"), "the castle list");
  // Only the old file is checked for the mark, not the new text, so a bare "new" is accepted here.
  writeLeaguePage(game.fs, "old.html", "new");
  EXPECT_EQ(game.read("old.html"), "new");
  std::ostringstream out, err;
  // The code of the DosError comes back as the exit status of the command, with the file and the
  // cause on the error stream.
  EXPECT_EQ(runLeague({"report", "castles.net"}, game.platform, game.gameUser(), out, err), kPathFileAccess);
  EXPECT_NE(err.str().find("castles.net: not a league page, so it is not replaced"), std::string::npos) << err.str();
}

// A page name that is a symbolic link to no file would have the page made
// wherever the link points: outside the web folder, or as another file.
TEST(LeaguePage, IsNeverWrittenThroughALinkToNoFile) {
  KM2_NEEDS_DISK();
  struct Case {
    const char* what;
    const char* linkTarget;
    const char* cause;
  };
  const char* const toNoFile = "a symbolic link to no file, so the page is not written through it";
  // In the first case the target's folder exists, so a write through the link could succeed; in
  // the second the folder is missing too. The third fails on opening, so the cause is the system's
  // own text for ELOOP.
  const Case cases[] = {
      {"a missing file", "elsewhere/page.html", toNoFile},
      {"a missing folder", "missing/page.html", toNoFile},
      {"a link to itself", "league.html", std::strerror(ELOOP)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealmGame game;
    game.writeRealm();
    game.makeDirectories("elsewhere");
    std::filesystem::create_symlink(c.linkTarget, game.path("league.html"));
    // Names only: a link that goes round has no status to look at.
    const auto names = [&] {
      std::set<std::string> found;
      for (const auto& entry : std::filesystem::directory_iterator(game.dir.path())) {
        found.insert(entry.path().filename().string());
      }
      return found;
    };
    const std::set<std::string> before = names();
    std::ostringstream out, err;
    EXPECT_EQ(runLeague({"report"}, game.platform, game.gameUser(), out, err), kPathFileAccess);
    EXPECT_NE(err.str().find("league.html: " + std::string(c.cause)), std::string::npos) << err.str();
    // The same names before and after show that neither a page nor a leftover temporary file was
    // added to the game directory.
    EXPECT_EQ(names(), before);
    EXPECT_TRUE(game.files("elsewhere").empty());
    // The link itself must stay as well: putting a plain file in its place would also be a write
    // the user did not ask for.
    EXPECT_TRUE(std::filesystem::is_symlink(game.path("league.html")));
  }
}

// The counterpart of the test above: a link whose target is a league page is followed. The target
// gets the new text and the link remains a link, so a page kept in a web folder stays in place.
TEST(LeaguePage, AnExistingPageIsReplacedThroughItsLink) {
  KM2_NEEDS_DISK();
  RealmGame game;
  game.writeRealm();
  game.write("web/index.html", "<!DOCTYPE html>\n<!-- km2league page -->\nold");
  std::filesystem::create_symlink("web/index.html", game.path("league.html"));
  std::ostringstream out, err;
  ASSERT_EQ(runLeague({"report"}, game.platform, game.gameUser(), out, err), 0) << err.str();
  EXPECT_TRUE(std::filesystem::is_symlink(game.path("league.html")));
  // The old text has no such heading, so finding it proves that the target was rewritten.
  EXPECT_NE(game.read("web/index.html").find("<h2>The king</h2>"), std::string::npos);
}

}  // namespace
}  // namespace km2
