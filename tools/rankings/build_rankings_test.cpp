/*
 * Each test sets up a LeagueGame, puts player, net.plr or castle records into it, runs
 * buildRankings and reads the written files back. Helpers place records at fixed byte offsets and
 * take ranked lines apart by fixed columns, so a changed layout shows up in them first. Most rules
 * are checked with expectations written out by hand; the tests on large inputs, on the own block
 * and on random leagues compare with testing::referenceRankings, which they ask before the rebuild
 * runs. List dates are judged against the fixture's clock, which the expected results place in
 * December 2026.
 */
#include "tools/rankings/build_rankings.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "gamefiles/net_players.h"
#include "platform/text_util.h"
#include "tests/support/league_game.h"
#include "tests/support/reference_rankings.h"

namespace km2 {
namespace {

using testing::LeagueGame;

// The names ending in bbs.net rank systems and the others rank characters; the first test tells
// them apart by that ending.
const char* const kRankingFiles[] = {"xp.net",    "xpbbs.net",    "ibbs/bounty.net", "joust.net",  "joustbbs.net",
                                     "duels.net", "duelsbbs.net", "castle.net",      "castbbs.net"};

// Written out here instead of calling separatorLine(), so that the tests fix the line itself: a
// colour code, 71 dashes and the line end.
const std::string kSeparator = "~03" + std::string(71, '-') + "\r\n";

// A player-list entry of net.plr as the other system's game wrote it.
struct Remote {
  // Tests fill this by position, so the order of the members matters: {"Cato", 0, 4, 44, 55, 66,
  // 0} is experience 0, class 4, bounty 44, joust 55, duel 66 and turns 0.
  std::string name;
  std::int32_t experience = 0;
  int classCode = 1;
  std::int32_t bounty = 0;
  std::int32_t joust = 0;
  std::int32_t duel = 0;
  std::int32_t turns = 0;
};

// The list of one system. An empty date leaves zero bytes at the head of its block in the file.
struct Block {
  int system;
  std::string date;
  std::vector<Remote> players;
};

// Builds the whole file, 100 blocks of 6400 bytes, and places each block by its system number, so
// the order in which a test names the blocks has no effect on the file.
void writeNetPlayers(const LeagueGame& game, const std::vector<Block>& blocks) {
  std::string file(640000, '\0');
  for (const Block& b : blocks) {
    // System 4 starts at 3 * 6400 = 19200. Its second player then stands at 19200 + 10 + 64 =
    // 19274, behind the 10 bytes of the date and one entry.
    const std::size_t at = static_cast<std::size_t>(b.system - 1) * 6400;
    file.replace(at, b.date.size(), b.date);
    for (std::size_t n = 0; n < b.players.size(); ++n) {
      const Remote& p = b.players[n];
      // 17 bytes of name, 43 for the numbers and 4 blanks make the 64 of an entry. The length must
      // hold, since a replacement of another length would shift everything behind it.
      std::string entry = padRight(p.name, 17) + std::string(43, '\0') + "    ";
      Bytes bytes{reinterpret_cast<std::uint8_t*>(entry.data()), entry.size()};
      encodeFixed32(bytes, 18, p.experience);
      bytes[22] = static_cast<std::uint8_t>(p.classCode);
      encodeFixed32(bytes, 23, p.joust);
      encodeFixed32(bytes, 40, p.bounty);
      encodeFixed32(bytes, 44, p.turns);
      encodeFixed32(bytes, 48, p.duel);
      file.replace(at + 10 + 64 * n, 64, entry);
    }
  }
  game.write("net.plr", file);
}

// Reads the record, changes two fields and writes it back, so that the rest of the player stays as
// the fixture made it. The class is set on every call, to 1 unless the test gives another.
void setExperience(LeagueGame& game, int player, std::int32_t experience, int classId = 1) {
  PlayerRecord record = game.player(player);
  record.members[0].experience = experience;
  record.classId = static_cast<std::int16_t>(classId);
  game.writePlayerRecord(player, record);
}

// The ranked lines of a file: what stands between the second and the last separator.
std::vector<std::string> rankedLines(const LeagueGame& game, std::string_view file) {
  const std::string text = game.read(file);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_GE(lines.size(), 4u) << file;
  EXPECT_EQ(lines[0], lines[2]);
  EXPECT_EQ(lines[0], lines.back());
  // The first three lines are separator, heading and separator, and the last is the closing
  // separator; an empty ranking has just these 4 lines and gives an empty vector.
  return {lines.begin() + 3, lines.end() - 1};
}

// "~07001 ~14Brom    ..." -> "Brom"
std::vector<std::string> rankedNames(const LeagueGame& game, std::string_view file) {
  std::vector<std::string> names;
  // The name starts at column 10, behind "~07001 ~14" with its two colour codes, the rank and a
  // blank, and is 17 columns wide.
  for (const std::string& line : rankedLines(game, file)) names.push_back(trimRight(line.substr(10, 17)));
  return names;
}

// "~07001 ~14Our BBS    ... ~13 40" -> "Our BBS 40"
std::vector<std::string> systemTotals(const LeagueGame& game, std::string_view file) {
  std::vector<std::string> totals;
  // The name takes 32 columns from column 10. Column 46 is the place of the sign, a blank or a
  // minus, and is kept: a total of 40 reads "Our BBS 40", one of -10 reads "Seventh BBS-10".
  for (const std::string& line : rankedLines(game, file))
    totals.push_back(trimRight(line.substr(10, 32)) + line.substr(46));
  return totals;
}

TEST(BuildRankings, AnEmptyLeagueGivesHeadingsOnlyAndListsEverySystemWithNothing) {
  LeagueGame game;
  game.write("king.kmr", "old king\r\n");
  // System 1 is the coordinator, which may write king.kmr. That the old file is still there at the
  // end therefore comes from the empty castle list, not from the system's number.
  game.ctx->league.ownSystem = 1;
  buildRankings(*game.ctx);
  for (const char* file : kRankingFiles) {
    if (!std::string_view(file).ends_with("bbs.net")) {
      EXPECT_TRUE(rankedLines(game, file).empty()) << file;
    } else {
      // Equal totals are listed by system number, here 1, 2, 4, 5 and 7. Systems 3 and 6 are not
      // in the fixture's league and do not appear.
      EXPECT_EQ(systemTotals(game, file), (std::vector<std::string>{"Coordinator BBS 0", "Our BBS 0", "Fourth BBS 0",
                                                                    "Fifth BBS 0", "Seventh BBS 0"}))
          << file;
    }
  }
  // The whole file is compared once, so that colour codes, column gaps and line ends of the
  // heading are fixed too; the other checks look only at the ranked lines.
  EXPECT_EQ(game.read("xp.net"), kSeparator +
                                     "~07### ~14NAME               ~13EXP      ~11TURNS   ~15TYPE   ~12SYSTEM\r\n" +
                                     kSeparator + kSeparator);
  EXPECT_EQ(game.read("king.kmr"), "old king\r\n");
  // Inputs that do not exist are read as empty, not made.
  for (const char* input : {"net.plr", "castles2.kmr", "ibbs/castles.net"}) EXPECT_FALSE(game.exists(input)) << input;
  // The console shows the name in DOS form with a backslash, while the tests read the same file as
  // ibbs/bounty.net.
  EXPECT_NE(game.console.text().find("\xfe Writing " + game.ctx->gamePath + "IBBS\\BOUNTY.NET"), std::string::npos);
}

TEST(BuildRankings, EqualValuesRankLocalPlayersFirstThenBySystemAndList) {
  LeagueGame game;
  setExperience(game, 1, 500);
  setExperience(game, 2, 500);
  // System 5 is named first here but stands behind system 4 in the file, so Cato and Eli must come
  // before Dara. The totals tie as well: 500 + 500 for both systems 2 and 4, and the lower number
  // goes first.
  writeNetPlayers(game, {{5, "12-01-2026", {{"Dara", 500}}}, {4, "12-21-2026", {{"Cato", 500}, {"Eli", 500}}}});
  buildRankings(*game.ctx);
  EXPECT_EQ(rankedNames(game, "xp.net"), (std::vector<std::string>{"Brom", "Aelin", "Cato", "Eli", "Dara"}));
  EXPECT_EQ(systemTotals(game, "xpbbs.net"),
            (std::vector<std::string>{"Our BBS 1000", "Fourth BBS 1000", "Fifth BBS 500", "Coordinator BBS 0",
                                      "Seventh BBS 0"}));
}

TEST(BuildRankings, OnlyListsOfThisAndTheLastMonthFromListedOtherSystemsCount) {
  LeagueGame game;
  // Each block that must not count has a value of its own, so a wrongly accepted one would show as
  // an extra name and as a total in its system's line. Players of this system come from its own
  // player records, not from its block in net.plr.
  Block own{2, "12-20-2026", {{"Mirror", 90}}};         // this system's own block
  Block unlisted{3, "12-20-2026", {{"Stranger", 80}}};  // system 3 is not in the nodelist
  // The first day of the last month still counts, and the last day of the month before it no
  // longer does: the two dates lie one day apart, on either side of the limit.
  Block lastMonth{4, "11-01-2026", {{"Cato", 70}}};
  Block twoMonthsOld{5, "10-31-2026", {{"Dara", 60}}};
  Block undated{7, "", {{"Eli", 50}}};
  writeNetPlayers(game, {own, unlisted, lastMonth, twoMonthsOld, undated});
  buildRankings(*game.ctx);
  EXPECT_EQ(rankedNames(game, "xp.net"), (std::vector<std::string>{"Cato"}));
  EXPECT_EQ(systemTotals(game, "xpbbs.net"), (std::vector<std::string>{"Fourth BBS 70", "Coordinator BBS 0",
                                                                       "Our BBS 0", "Fifth BBS 0", "Seventh BBS 0"}));
}

TEST(BuildRankings, AListWhoseDateIsNoDateIsTooOld) {
  // Every date here is ten characters long, so only the content decides. The rejected ones have a
  // month or day outside its range, a wrong separator, a letter O for a zero, or digits shifted by
  // one place. A date after the clock's month, as in January 2027, is accepted.
  const struct {
    const char* date;
    bool ranked;
  } cases[] = {
      {"12-20-2026", true},  {"01-15-2027", true},  {"99-99-2026", false}, {"13-01-2026", false},
      {"00-15-2026", false}, {"12-00-2026", false}, {"12-32-2026", false}, {"12/20/2026", false},
      {"12-2O-2026", false}, {"1-20-2026 ", false}, {" 12-20-202", false},
  };
  for (const auto& c : cases) {
    // A new game for each case, so that no ranking file of the case before can pass for the
    // result.
    LeagueGame game;
    writeNetPlayers(game, {{4, c.date, {{"Cato", 70}}}});
    buildRankings(*game.ctx);
    EXPECT_EQ(rankedNames(game, "xp.net"), c.ranked ? std::vector<std::string>{"Cato"} : std::vector<std::string>{})
        << c.date;
  }
}

TEST(BuildRankings, ASystemWhoseTotalIsBelowZeroIsListedAfterTheOthers) {
  LeagueGame game;
  writeNetPlayers(game, {{4, "12-20-2026", {{"Cato", -50}}},
                         {5, "12-20-2026", {{"Dara", 30}}},
                         {7, "12-20-2026", {{"Eli", 5}, {"Finn", -15}}}});
  buildRankings(*game.ctx);
  EXPECT_EQ(rankedNames(game, "xp.net"), (std::vector<std::string>{"Dara", "Eli"}));
  EXPECT_EQ(systemTotals(game, "xpbbs.net"), (std::vector<std::string>{"Fifth BBS 30", "Coordinator BBS 0", "Our BBS 0",
                                                                       "Seventh BBS-10", "Fourth BBS-50"}));
}

TEST(BuildRankings, LocalPlayersFrom100OnAndDeletedOnesAreLeftOut) {
  LeagueGame game;
  std::vector<std::string> names;
  // Player 50 gets a name that starts with #, the mark of a deleted player; the names run two past
  // 99, the last player number that counts.
  for (int n = 1; n <= 101; ++n) names.push_back(n == 50 ? "#Gone" : "P" + std::to_string(n));
  game.setPlayers(names);
  for (int n : {50, 99, 100, 101}) setExperience(game, n, 1000 + n);
  buildRankings(*game.ctx);
  EXPECT_EQ(rankedNames(game, "xp.net"), (std::vector<std::string>{"P99"}));
  // 1099 is 1000 + 99: the players left out of the ranking are left out of their system's sum as
  // well.
  EXPECT_EQ(systemTotals(game, "xpbbs.net")[0], "Our BBS 1099");
}

TEST(BuildRankings, EachRankingTakesItsOwnValue) {
  LeagueGame game;
  // The values differ from each other, so a ranking that took the wrong member would show a wrong
  // number or order.
  PlayerRecord brom = game.player(1);
  brom.bounty = 11;
  brom.joustGold = 22;
  brom.duelGold = 33;
  // 259 is 256 + 3; the line expected below shows the class name for 3, Wizard, so the high byte
  // must be dropped.
  brom.classId = 259;  // low byte 3
  game.writePlayerRecord(1, brom);
  writeNetPlayers(game, {{4, "12-20-2026", {{"Cato", 0, 4, 44, 55, 66, 0}}}});
  buildRankings(*game.ctx);
  EXPECT_EQ(rankedLines(game, "ibbs/bounty.net"),
            (std::vector<std::string>{"~07001 ~14Cato              ~13 44       ~15Ranger ~12Fourth BBS",
                                      "~07002 ~14Brom              ~13 11       ~15Wizard ~12Our BBS"}));
  EXPECT_EQ(rankedNames(game, "joust.net"), (std::vector<std::string>{"Cato", "Brom"}));
  EXPECT_EQ(systemTotals(game, "joustbbs.net")[0], "Fourth BBS 55");
  EXPECT_EQ(systemTotals(game, "duelsbbs.net")[0], "Fourth BBS 66");
  EXPECT_EQ(systemTotals(game, "duelsbbs.net")[1], "Our BBS 33");
}

TEST(BuildRankings, ReceivedNamesCannotBreakALine) {
  LeagueGame game;
  game.ctx->league.ownSystem = 1;
  // The carriage return and line feed become the two blanks inside "Bad  Name"; the 0x1A at the
  // end becomes a blank that is trimmed off.
  writeNetPlayers(game, {{4, "12-20-2026", {{"Bad\r\nName\x1a", 10}}}});
  CastleRecord fort = testing::structureAt(10, 10, "Hold", 0, 4);
  // The owner has the same raw bytes as the player's name. The structure must still be found for
  // the player, so names are matched on what was received and blanked only for output.
  fort.ownerCharacter = padRight("Bad\r\nName\x1a", 17);
  game.writeCastleSlot("castles2.kmr", 1, fort);
  buildRankings(*game.ctx);
  EXPECT_EQ(rankedNames(game, "xp.net"), (std::vector<std::string>{"Bad  Name"}));
  EXPECT_EQ(rankedNames(game, "castle.net"), (std::vector<std::string>{"Bad  Name"}));
  EXPECT_EQ(game.read("king.kmr"), "~07The ~14KING~07 of the realm is ~09<<*~11Bad  Name~09*>>~07 of Fourth BBS\r\n");
}

// Structures around the league for Brom (player 1 here) and Cato of system 4.
struct CastleLeague : LeagueGame {
  // Kind 2 counts under C, 1 under F and 0 under O, for 3, 2 and 1 points. Every structure carries
  // an owner that either earns its place in the result or tests one reason to be passed over, so a
  // changed line here changes the numbers of the two tests that use this league.
  CastleLeague() {
    // " Blank" is a real entry of system 4 and owns a local structure below, so its absence from
    // castle.net shows that the first character of the name decides. Class 5 makes Cato the Cleric
    // of the expected lines.
    writeNetPlayers(*this, {{4, "12-20-2026", {{"Cato", 0, 5}, {" Blank", 0}, {"#Gone", 0}}}});
    setExperience(*this, 1, 0, 1);
    int slot = 0;
    // Each call takes the next slot, so the local structures stand without a gap. ownerPlayer
    // names a player of this system by number; with 0 there, the owner is told by ownerSystem and
    // name.
    auto local = [&](int kind, int ownerPlayer, int ownerSystem, std::string_view owner) {
      CastleRecord r = testing::structureAt(++slot, 1, "Local", ownerPlayer, ownerSystem);
      r.kind = static_cast<std::int16_t>(kind);
      r.ownerCharacter = padRight(owner, 17);
      writeCastleSlot("castles2.kmr", slot, r);
    };
    local(2, 1, 0, "Someone Else");  // Brom's by number, whatever the name
    local(3, 1, 0, "Brom");          // a pending outpost is no structure yet
    local(1, 0, 4, "Cato");          // captured by Cato of system 4
    local(1, 0, 5, "Cato");          // another Cato, of system 5
    local(0, 0, 4, " Blank");        // owners must start with a visible character
    std::vector<CastleRecord> block5;
    auto league = [&](int system, int k, int kind, int ownerSystem, std::string_view owner) {
      CastleRecord r = testing::structureAt(k, system, "Away", 0, ownerSystem);
      r.kind = static_cast<std::int16_t>(kind);
      r.ownerCharacter = padRight(owner, 17);
      // Each system has 100 slots, counted from 1: the second structure of system 4 goes to 3 *
      // 100 + 2 = 302.
      writeCastleSlot("ibbs/castles.net", (system - 1) * 100 + k, r);
    };
    league(4, 1, 2, 4, "Cato");
    league(4, 2, 0, 2, "Brom  ");  // Brom's, captured on system 4
    league(4, 3, 0, 4, "Cato");
    league(4, 4, 0, 0, "Cato");  // the end marker ends the list
    league(4, 5, 2, 4, "Cato");  // left from a longer list
    league(5, 1, 0, 4, "Cato");
    league(5, 2, 0, 4, "#Cato");  // the structure of a deleted player is one of the list
    league(5, 3, 2, 4, "Cato");
    league(5, 4, 2, 4, "");  // a blank owner name ends the list
    league(5, 5, 2, 4, "Cato");
    league(6, 1, 2, 4, "Cato");  // system 6 is not in the nodelist
  }
};

TEST(BuildRankings, StructuresAreCountedWhereverTheyStand) {
  CastleLeague game;
  buildRankings(*game.ctx);
  // Cato's two under C are entry 1 of system 4 and entry 3 of system 5, the one under F is the
  // captured local structure, and the two under O are entry 3 of system 4 and entry 1 of system 5.
  // Brom has a local one under C and the one captured on system 4.
  EXPECT_EQ(rankedLines(game, "castle.net"),
            (std::vector<std::string>{"~07001 ~14Cato              ~13 2  1  2  ~15Cleric ~12Fourth BBS",
                                      "~07002 ~14Brom              ~13 1  0  1  ~15Knight ~12Our BBS"}));
  // Points decide the systems: Cato's 6 + 2 + 2 over Brom's 3 + 1.
  EXPECT_EQ(
      systemTotals(game, "castbbs.net"),
      (std::vector<std::string>{"Fourth BBS 10", "Our BBS 4", "Coordinator BBS 0", "Fifth BBS 0", "Seventh BBS 0"}));
  EXPECT_FALSE(game.exists("king.kmr"));  // only the coordinator names the king
}

TEST(BuildRankings, TheCoordinatorNamesTheKing) {
  CastleLeague game;
  game.ctx->league.ownSystem = 1;  // Brom's outpost on system 4 is now of another player
  buildRankings(*game.ctx);
  // His local structure still counts, since it is tied to player number 1 and not to a system
  // number; only the one that names system 2 as its owner is gone.
  EXPECT_EQ(rankedLines(game, "castle.net")[1],
            "~07002 ~14Brom              ~13 1  0  0  ~15Knight ~12Coordinator BBS");
  EXPECT_EQ(game.read("king.kmr"), "~07The ~14KING~07 of the realm is ~09<<*~11Cato~09*>>~07 of Fourth BBS\r\n");
}

// Owner names that start with any byte but a zero byte or a blank are
// structures of the list, and the scan goes on past them.
TEST(BuildRankings, OnlyAnEmptyOrBlankOwnerNameEndsASystemsList) {
  // The tested owner stands in entry 1 and Cato's castle in entry 2, so Cato ranks only if the
  // scan goes past entry 1. "\x90mile" is there because 0x90 may be negative as a plain char, and
  // a signed comparison with the blank would end the list.
  const struct {
    std::string owner;
    bool ends;
  } cases[] = {
      {"[Guild]", false}, {"_Rook", false},  {"@Home", false}, {"\x90mile", false}, {"#Gone", false},
      {"zed", false},     {"~Tilde", false}, {" Lead", true},  {"   ", true},       {std::string(17, '\0'), true},
  };
  for (const auto& c : cases) {
    LeagueGame game;
    writeNetPlayers(game, {{4, "12-20-2026", {{"Cato", 0, 5}}}});
    auto league = [&](int k, int kind, std::string_view owner) {
      CastleRecord r = testing::structureAt(k, 5, "Away", 0, 4);
      r.kind = static_cast<std::int16_t>(kind);
      r.ownerCharacter = owner.size() == 17 ? std::string(owner) : padRight(owner, 17);
      game.writeCastleSlot("ibbs/castles.net", leagueCastleSlot(5, k), r);
    };
    league(1, 0, c.owner);
    // Cato is a known player of system 4 and the owner in entry 1 is not, so the expected file has
    // one line or none.
    league(2, 2, "Cato");
    buildRankings(*game.ctx);
    EXPECT_EQ(rankedLines(game, "castle.net"),
              c.ends ? std::vector<std::string>{}
                     : std::vector<std::string>{"~07001 ~14Cato              ~13 1  0  0  ~15Cleric ~12Fourth BBS"})
        << c.owner;
  }
}

// The castle entry holds 255 of each kind at the most; the points count
// every structure.
TEST(BuildRankings, CastlePointsCountStructuresBeyondTheEntrysByte) {
  LeagueGame game;
  // A system's list has 100 slots, so two full lists give 200 castles, still within a byte; the
  // third brings them to 300. The entry then shows 255, and the system gets 300 * 3 = 900 points.
  for (const int system : {1, 4, 5}) {
    for (int k = 1; k <= 100; ++k) {
      CastleRecord r = testing::structureAt(k, system, "Many", 0, 2);
      r.kind = 2;
      r.ownerCharacter = padRight("Brom", 17);
      game.writeCastleSlot("ibbs/castles.net", leagueCastleSlot(system, k), r);
    }
  }
  buildRankings(*game.ctx);
  EXPECT_EQ(rankedLines(game, "castle.net"),
            std::vector<std::string>{"~07001 ~14Brom              ~13 255 0 0  ~15 ~12Our BBS"});
  EXPECT_EQ(systemTotals(game, "castbbs.net")[0], "Our BBS 900");
}

// "ibbs\castles.net" -> "ibbs/castles.net"
std::string slashed(std::string_view dosName) {
  std::string name(dosName);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Reads asked of each file, by host path: how many, and the bytes asked for.
class ReadCounter : public FileSystemWrapper {
 public:
  struct Tally {
    int reads = 0;
    std::uint64_t bytesAsked = 0;
  };

  using FileSystemWrapper::FileSystemWrapper;
  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) override {
    // Both ways of opening a file have to pass through counted(), or the reads made through the
    // other one would be missing from the tallies.
    return counted(FileSystemWrapper::open(dosPath, mode, share, newCase));
  }
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override {
    std::optional<File> file = FileSystemWrapper::openIfExists(dosPath, mode, share);
    if (!file) return std::nullopt;
    return counted(std::move(*file));
  }
  Tally of(std::string_view dosPath) const {
    // The tallies are kept under the resolved host path, so a DOS name finds the file whatever its
    // slashes. A file that was not opened gives zeros.
    const auto it = tallies_.find(resolve(dosPath).string());
    return it == tallies_.end() ? Tally{} : it->second;
  }

 private:
  class CountedFile : public FileImplWrapper {
   public:
    CountedFile(File target, Tally& tally) : FileImplWrapper(std::move(target)), tally_(tally) {}
    std::size_t readAt(std::uint64_t offset, Bytes buffer) const override {
      ++tally_.reads;
      // The size of the buffer is counted, not the number of bytes returned, so a request that
      // reaches past the used range shows even where the file has less to give.
      tally_.bytesAsked += buffer.size();
      return FileImplWrapper::readAt(offset, buffer);
    }

   private:
    Tally& tally_;
  };

  File counted(File file) {
    // The path is taken first, because file is moved from in the next statement.
    const std::filesystem::path path = file.hostPath();
    return File(std::make_unique<CountedFile>(std::move(file), tallies_[path.string()]), path);
  }
  // A std::map leaves its elements in place when others are added, which the counted files rely
  // on: each holds a reference to its tally and must not outlive this object.
  std::map<std::string, Tally> tallies_;
};

// A damaged or hostile file may be of any size: past the range the rankings
// use, net.plr, castles2.kmr and ibbs\castles.net hold more records, and the
// rankings neither read them nor change. The league lists system 99, whose
// block ends each used range with a player and structures of its own.
TEST(BuildRankings, ReadOnlyTheRangesTheyUseOfInputsOfAnySize) {
  LeagueGame game;
  // System 99 has the last block that is used in net.plr and in the league castle file, so its
  // records lie right at the end of both ranges.
  game.ctx->league.nodes[99] = {"Last BBS", "1:100/99"};
  setExperience(game, 1, 10);
  writeNetPlayers(game, {{4, "12-20-2026", {{"Cato", 20, 5}}}, {99, "12-20-2026", {{"Last", 30, 2}}}});
  auto owned = [](int k, int kind, int ownerSystem, std::string_view owner) {
    CastleRecord r = testing::structureAt(k, 1, "Keep", 0, ownerSystem);
    r.kind = static_cast<std::int16_t>(kind);
    r.ownerCharacter = padRight(owner, 17);
    const auto bytes = encodeCastle(r);
    // The rest of the slot is filled with the letter T instead of zeros, so a reader that looked
    // past the record would not find it empty.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) +
           std::string(CastleRecord::kSlotSize - bytes.size(), 'T');
  };
  // One structure, 98 empty slots and one more structure make exactly 100 slots.
  std::string local = owned(1, 1, 4, "Cato") + std::string(98 * CastleRecord::kSlotSize, '\0');
  local += owned(100, 2, 99, "Last");  // the last slot counted
  // Zeros up to the first slot of system 99, number 98 * 100 + 1 = 9801. The 100 structures after
  // them, 99 of kind 0 and a last one of kind 2, end at slot 9900.
  std::string league(leagueCastleSlot(99, 1) * CastleRecord::kSlotSize - CastleRecord::kSlotSize, '\0');
  for (int k = 1; k <= 100; ++k) league += owned(k, k == 100 ? 2 : 0, 99, "Last");
  game.write("castles2.kmr", local);
  game.write("ibbs/castles.net", league);
  // Asked before the tails are added, so the expected files come from the used ranges alone.
  const std::map<std::string, std::string> expected = testing::referenceRankings(*game.ctx);

  // Records past each used range that would rank if they were read.
  const struct {
    std::string_view file;
    std::uint64_t usedBytes;
    std::string tailRecord;
  } inputs[] = {
      {"net.plr", 99 * NetPlayerFile::kBlockSize,
       "12-20-2026" + padRight("Tail", 17) + std::string(NetPlayerFile::kBlockSize - 27, 'T')},
      {"castles2.kmr", 100 * CastleRecord::kSlotSize, owned(1, 2, 4, "Cato")},
      {"ibbs\\castles.net", 9900 * CastleRecord::kSlotSize, owned(1, 2, 99, "Last")},
  };
  constexpr std::size_t kTailBytes = 4 << 20;
  for (const auto& input : inputs) {
    std::string content = game.read(slashed(input.file));
    // Cuts or fills the file to exactly the used range, so that the first tail record starts where
    // the next real one would. net.plr, for one, was written with 100 blocks and loses the last.
    content.resize(input.usedBytes, '\0');
    while (content.size() < input.usedBytes + kTailBytes) content += input.tailRecord;
    game.write(slashed(input.file), content);
  }

  ReadCounter counter(game.fs);
  // The context takes everything but the file system from the fixture, so the rebuild sees the
  // same game and only its file accesses are counted.
  RunContext ctx(Platform{counter, game.console, game.clock, game.random});
  ctx.gamePath = game.ctx->gamePath;
  ctx.league = game.ctx->league;
  ctx.gameState = game.ctx->gameState;
  buildRankings(ctx);

  for (const auto& input : inputs) {
    const ReadCounter::Tally tally = counter.of(ctx.gameFile(input.file));
    EXPECT_EQ(tally.reads, 1) << input.file;
    // An upper limit and not an exact size: asking for less than the range is allowed, asking for
    // more is not, even when the extra bytes would be thrown away.
    EXPECT_LE(tally.bytesAsked, input.usedBytes) << input.file;
  }
  for (const auto& [name, content] : expected) EXPECT_EQ(game.read(slashed(name)), content) << name;
  // Last has the local castle in slot 100 and the one in the last league slot, besides 99
  // structures of kind 0. The line comes out right only if both ranges are read to their very end.
  EXPECT_NE(game.read("castle.net").find("~14Last              ~13 2  0  99 "), std::string::npos);
}

// This system's own block of ibbs\castles.net counts, and here it is the
// last block read: this system has the highest number of the league.
TEST(BuildRankings, TheOwnBlockCountsWhenThisSystemIsTheLastListed) {
  LeagueGame game;
  game.ctx->league.ownSystem = 7;
  writeNetPlayers(game, {{5, "12-20-2026", {{"Dara", 40}}}, {7, "12-20-2026", {{"Mirror", 90}}}});
  // Both structures count the same for their owners, so the order at the end puts the local Brom
  // before the received Dara.
  for (const auto& [system, owner] : {std::pair{5, "Dara"}, std::pair{7, "Brom"}}) {
    CastleRecord r = testing::structureAt(1, system, "Keep", 0, system);
    r.kind = 2;
    r.ownerCharacter = padRight(owner, 17);
    game.writeCastleSlot("ibbs/castles.net", leagueCastleSlot(system, 1), r);
  }
  const std::map<std::string, std::string> expected = testing::referenceRankings(*game.ctx);
  buildRankings(*game.ctx);
  for (const auto& [name, content] : expected) EXPECT_EQ(game.read(slashed(name)), content) << name;
  EXPECT_EQ(rankedNames(game, "castle.net"), (std::vector<std::string>{"Brom", "Dara"}));
  // Mirror has 90 in the block of system 7 in net.plr and would lead; for players the own block is
  // skipped, although for structures it is read.
  EXPECT_EQ(rankedNames(game, "xp.net"), (std::vector<std::string>{"Dara"}));
}

// A league of 12 systems whose files are drawn at random: values, names that
// collide, dates, structures, block ends. The indexed rebuild must write
// exactly what the step-by-step reading of the rules gives.
TEST(BuildRankings, GivesTheSameFilesAsTheRulesReadStepByStep) {
  // The pool is small so that names meet across systems and files. It holds names with a blank at
  // the start, in the middle and at the end, one of a deleted player, and one whose first byte is
  // above 0x7F.
  const std::vector<std::string> pool = {"Brom", "Cato",   "Dara ", "Eli",     "#Gone",   " Lead",
                                         "zed",  "Eli  x", "Ann",   "[Guild]", "\x90mile"};
  const int lastName = static_cast<int>(pool.size()) - 1;
  const std::vector<std::string> dates = {"12-01-2026", "11-30-2026", "10-15-2026", "01-01-2027",
                                          "",           "xx-yy-zzzz", "99-99-2026"};
  // The seeds are fixed and named in the failure messages, so a failing league can be drawn again.
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    auto draw = [&rng](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    auto value = [&]() -> std::int32_t {
      const int shape = draw(0, 9);
      // One value in ten is 0, one is negative and one is 2000000000, two of which already exceed
      // a 32-bit sum. The rest lie from 1 to 30, so that many players tie.
      return shape == 0 ? 0 : shape == 1 ? -draw(1, 50) : shape == 2 ? 2000000000 : draw(1, 30);
    };
    LeagueGame game;
    // Systems 3, 6 and 13 stay out of the nodelist, while the loops below write blocks for them as
    // well; those must be ignored.
    for (int s = 8; s <= 12; ++s) game.ctx->league.nodes[s] = {"System " + std::to_string(s), ""};
    game.ctx->league.ownSystem = seed % 2 == 0 ? 1 : 2;
    std::vector<std::string> names;
    // About half the leagues have up to 8 local players, the others 95 to 110, around the limit of
    // 99.
    const int locals = draw(0, 1) == 0 ? draw(0, 8) : draw(95, 110);
    for (int n = 0; n < locals; ++n) names.push_back(pool[static_cast<std::size_t>(draw(0, lastName))]);
    game.setPlayers(names);
    for (int n = 1; n <= locals; ++n) {
      PlayerRecord r = game.player(n);
      r.members[0].experience = value();
      r.bounty = value();
      r.joustGold = value();
      r.duelGold = value();
      r.turnsTotal = draw(0, 3) == 0 ? 123456789 : draw(-5, 500);
      // Goes below zero and above 255, so that only the low byte can give the class.
      r.classId = static_cast<std::int16_t>(draw(-300, 300));
      game.writePlayerRecord(n, r);
    }
    std::vector<Block> blocks;
    for (int s = 1; s <= 13; ++s) {
      Block b{s, dates[static_cast<std::size_t>(draw(0, static_cast<int>(dates.size()) - 1))], {}};
      // About one block in five is full with 99 entries, which take 10 + 99 * 64 = 6346 of its
      // 6400 bytes.
      const int count = draw(0, 4) == 0 ? 99 : draw(0, 30);
      for (int n = 0; n < count; ++n) {
        b.players.push_back(
            {pool[static_cast<std::size_t>(draw(0, lastName))] + (draw(0, 2) == 0 ? std::to_string(n) : ""), value(),
             draw(0, 255), value(), value(), value(), draw(0, 99999)});
      }
      blocks.push_back(b);
    }
    writeNetPlayers(game, blocks);
    auto structure = [&](std::string_view file, int slot) {
      CastleRecord r = testing::structureAt(draw(0, 999), draw(0, 999), "S", 0, 0);
      // -1, 3 and 4 are no kind that counts, and must add nothing to an owner.
      r.kind = static_cast<std::int16_t>(draw(-1, 4));
      // A third of the draws try an owner by player number, up to 105 and so past the last one
      // that counts; the others leave the owner to system and name.
      r.ownerPlayer = static_cast<std::int16_t>(draw(0, 2) == 0 ? draw(0, 105) : 0);
      r.ownerSystem = static_cast<std::int16_t>(draw(0, 6) == 0 ? 0 : draw(1, 13));
      r.ownerCharacter = padRight(pool[static_cast<std::size_t>(draw(0, lastName))], 17);
      game.writeCastleSlot(file, slot, r);
    };
    const int localSlots = draw(0, 1) == 0 ? 100 : draw(0, 99);
    for (int slot = 1; slot <= localSlots; ++slot) structure("castles2.kmr", slot);
    for (int s = 1; s <= 13; ++s) {
      for (int k = 1; k <= draw(0, 100); ++k) structure("ibbs/castles.net", (s - 1) * 100 + k);
    }
    if (draw(0, 3) == 0) {
      for (int slot = 1; slot <= 300; ++slot) {  // one character with more than 255 castles
        CastleRecord r = testing::structureAt(slot, 0, "Many", 0, 4);
        r.kind = 2;
        // Slots 301 to 600 are the lists of systems 4 to 6, and this writes over what was drawn
        // for them above.
        r.ownerCharacter = padRight("Brom", 17);
        game.writeCastleSlot("ibbs/castles.net", 300 + slot, r);
      }
    }

    const std::map<std::string, std::string> expected = testing::referenceRankings(*game.ctx);
    buildRankings(*game.ctx);
    for (const auto& [name, content] : expected) {
      std::string file = name;
      std::replace(file.begin(), file.end(), '\\', '/');
      EXPECT_EQ(game.read(file), content) << name << ", seed " << seed;
    }
    // The loop above checks only files that are expected; this also catches a king file that
    // should not have been written.
    EXPECT_EQ(expected.contains("king.kmr"), game.exists("king.kmr")) << "seed " << seed;
    // Nine ranking files and at times the king: without this count, a file that the reference left
    // out would go uncompared.
    EXPECT_EQ(expected.size(), 9u + (expected.contains("king.kmr") ? 1 : 0));
  }
}

}  // namespace
}  // namespace km2
