/*
 * Builds the ranking bulletins from one reading of the league's players. Four passes rank by a
 * single value, driven by a table, and a last one ranks by structures. A pass offers local players
 * before remote ones to a RankingList, which keeps the best, and adds their figures to
 * SystemTotals, which makes the lines of the system file. The finished lines go to
 * writeRankingFile, which frames them and replaces the file as a whole.
 */
#include "tools/rankings/build_rankings.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text_util.h"
#include "tools/rankings/league_players.h"
#include "tools/rankings/ranking_files.h"
#include "tools/rankings/ranking_list.h"

namespace km2 {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// One row drives one run of runValueRanking. The member pointer picks the field of LeaguePlayer
// that is both ranked and summed by system, so a further value ranking needs only a further row.
struct ValueRanking {
  std::string_view sortingText;
  std::int32_t LeaguePlayer::*value;
  bool withTurns;
  std::string_view screenName, fileName, heading;
  // Empty names: no system file.
  std::string_view systemScreenName, systemFileName, systemHeading;
};

constexpr std::string_view kGoldHeading = "~07### ~14NAME               ~13GOLD     ~15TYPE   ~12SYSTEM";

// Run in this order. The screen names only appear in the progress line, while the file names
// decide what is written. Bounty leaves its three system texts empty, and so gets no system file.
const ValueRanking kValueRankings[] = {
    {"\xfe Sorting players by experience....", &LeaguePlayer::experience, true, "XP.NET", ranking_file::experience,
     "~07### ~14NAME               ~13EXP      ~11TURNS   ~15TYPE   ~12SYSTEM", "XPBBS.NET",
     ranking_file::experienceSystems, "~07### ~14SYSTEM                            ~13TOTAL EXPERIENCE"},
    {"\xfe Sorting players by bounty....", &LeaguePlayer::bounty, false, "IBBS\\BOUNTY.NET", ranking_file::bounty,
     "~07### ~14NAME               ~13BOUNTY   ~15TYPE   ~12SYSTEM", "", "", ""},
    {"\xfe Sorting players by joust winnings....", &LeaguePlayer::joustGold, false, "JOUST.NET", ranking_file::joust,
     kGoldHeading, "JOUSTBBS.NET", ranking_file::joustSystems,
     "~07### ~14SYSTEM                            ~13TOTAL JOUST GOLD"},
    {"\xfe Sorting players by duel winnings....", &LeaguePlayer::duelGold, false, "DUELS.NET", ranking_file::duels,
     kGoldHeading, "DUELSBBS.NET", ranking_file::duelsSystems,
     "~07### ~14SYSTEM                            ~13TOTAL DUEL GOLD"},
};

// The game on another node may show a bulletin at any moment: it gets the
// old file or the new one, never half of one.
void writeRankingFile(RunContext& ctx, std::string_view screenName, std::string_view fileName, std::string_view heading,
                      const std::vector<std::string>& lines) {
  ctx.console.setColour(9);
  ctx.console.printLine("\xfe Writing " + ctx.gamePath + std::string(screenName));
  // The separator stands above and below the heading and again after the last line, so an empty
  // ranking still gives a complete frame.
  const std::string separator = separatorLine() + std::string(kLineEnd);
  std::string content = separator + std::string(heading) + std::string(kLineEnd) + separator;
  for (const std::string& line : lines) content += line + std::string(kLineEnd);
  content += separator;
  ctx.fs.replaceFile(ctx.gameFile(fileName), content, Share::Default, Durability::Rebuilt);
}

// Names other systems sent may hold any byte; none may break a line.
RankEntry entryFor(const LeaguePlayer& player, bool received) {
  // Leaves value and counts unset; the caller fills in the one its ranking order compares. Only
  // received names are blanked, local ones are taken as they are.
  RankEntry entry;
  entry.system = player.system;
  entry.name = received ? blankControls(nameText(player.name)) : std::string(nameText(player.name));
  entry.classCode = player.classCode;
  entry.turnsTotal = player.turnsTotal;
  return entry;
}

void runValueRanking(RunContext& ctx, const ValueRanking& ranking, const LeaguePlayers& players) {
  ctx.console.setColour(12);
  ctx.console.printLine(ranking.sortingText);
  RankingList list(RankOrder::Value);
  SystemTotals totals;
  auto collect = [&](const LeaguePlayer& player, bool received) {
    RankEntry probe;
    // The probe carries just the figure that is compared, so that no name is copied for a player
    // who would not enter the list. The entry inserted later must carry the same figure.
    probe.value = player.*ranking.value;
    // Added before the early return, so that players too low for the list still count towards
    // their system.
    totals.add(player.system, probe.value);
    if (!list.wouldEnter(probe)) return;
    RankEntry entry = entryFor(player, received);
    entry.value = probe.value;
    list.insert(std::move(entry));
  };
  // Local players go first because the order of collection decides ties.
  for (const LeaguePlayer& player : players.local) collect(player, false);
  for (const LeaguePlayer& player : players.remote) collect(player, true);

  std::vector<std::string> lines;
  for (const RankEntry& entry : list.entries()) {
    // The place is the count of lines so far plus one: the first entry finds no lines and gets 1.
    lines.push_back(
        valueRankingLine(static_cast<int>(lines.size()) + 1, entry, ranking.withTurns, ctx.league.name(entry.system)));
  }
  writeRankingFile(ctx, ranking.screenName, ranking.fileName, ranking.heading, lines);
  if (!ranking.systemFileName.empty()) {
    writeRankingFile(ctx, ranking.systemScreenName, ranking.systemFileName, ranking.systemHeading,
                     totals.systemLines(ctx.league));
  }
}

void runCastleRanking(RunContext& ctx, const LeaguePlayers& players) {
  ctx.console.setColour(12);
  ctx.console.printLine("\xfe Sorting players by castles....");
  // Built once and used by both loops below, so the structure files are not read again for each
  // player.
  const StructureIndex structures(ctx);
  const int own = ctx.league.ownSystem;
  RankingList list(RankOrder::Counts);
  SystemTotals totals;
  auto collect = [&](const LeaguePlayer& player, bool received, const StructureCounts& counts) {
    RankEntry probe;
    // Two measures of the same structures: the list compares the counts themselves, the system
    // totals add up points. With the weights in the system heading, 2 C, 1 F and 3 O make 6 + 2 +
    // 3 = 11 points.
    probe.counts = counts.entryBytes();
    totals.add(player.system, counts.points());
    if (!list.wouldEnter(probe)) return;
    RankEntry entry = entryFor(player, received);
    entry.counts = probe.counts;
    list.insert(std::move(entry));
  };
  // Local players own structures by player number as well as by name, hence the separate lookup.
  for (const LeaguePlayer& player : players.local) collect(player, false, structures.ofLocal(player, own));
  for (const LeaguePlayer& player : players.remote) {
    // Only a name that starts with a visible character owns structures.
    if (static_cast<unsigned char>(player.name[0]) > ' ') collect(player, true, structures.ofRemote(player));
  }

  const std::vector<RankEntry> ranked = list.entries();
  std::vector<std::string> lines;
  for (const RankEntry& entry : ranked) {
    lines.push_back(castleRankingLine(static_cast<int>(lines.size()) + 1, entry, ctx.league.name(entry.system)));
  }
  writeRankingFile(ctx, "CASTLE.NET", ranking_file::castles,
                   "~07### ~14NAME               ~13C  F  O  ~15TYPE   ~12SYSTEM", lines);
  // Only the coordinator names a king. The test for an empty list must stay, as front() needs an
  // entry; without one the king file is left as it was.
  if (own == kCoordinator && !ranked.empty()) {
    const RankEntry& king = ranked.front();
    const std::string line = "~07The ~14KING~07 of the realm is ~09<<*~11" + trimRight(king.name) + "~09*>>~07 of " +
                             ctx.league.name(king.system) + std::string(kLineEnd);
    ctx.fs.replaceFile(ctx.gameFile(ranking_file::king), line, Share::Exclusive, Durability::Rebuilt);
  }
  writeRankingFile(ctx, "CASTLEBBS.NET", ranking_file::castleSystems,
                   "~07### ~14SYSTEM                            ~13CASTLE POINTS (C=3, F=2, O=1)",
                   totals.systemLines(ctx.league));
}

}  // namespace

// The players are read once and shared by all five rankings, which therefore show the same state
// of the league.
void buildRankings(RunContext& ctx) {
  const LeaguePlayers players = readLeaguePlayers(ctx);
  for (const ValueRanking& ranking : kValueRankings) runValueRanking(ctx, ranking, players);
  runCastleRanking(ctx, players);
}

}  // namespace km2
