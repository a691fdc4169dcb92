/*
 * Checks the ranking list, the sums and the line layouts against values worked out by hand and,
 * for the list, against a stable sort of the same input. Two helpers build entries with names
 * padded to the stored 17 bytes; a third strips the colour codes so that columns can be counted as
 * on the screen. The list tests read the result back through entries(), whose order is the ranking
 * itself.
 */
#include "tools/rankings/ranking_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <vector>

namespace km2 {
namespace {

// The name may have at most 17 characters: for a longer one the unsigned subtraction wraps and
// building the padding throws.
RankEntry entry(std::string_view name, std::int32_t value, int classCode = 1, std::int32_t turns = 0) {
  RankEntry e;
  e.name = std::string(name) + std::string(17 - name.size(), ' ');
  e.value = value;
  e.classCode = static_cast<std::uint8_t>(classCode);
  e.turnsTotal = turns;
  e.system = 2;
  return e;
}

// The value stays 0, so a list ordered by value would refuse such an entry; only the counts rank
// it.
RankEntry castles(std::string_view name, int c, int f, int o, int classCode = 3) {
  RankEntry e = entry(name, 0, classCode);
  e.counts = {c, f, o};
  return e;
}

// The line as the game shows it: the colour codes take no column.
std::string shown(const std::string& line) { return std::regex_replace(line, std::regex("~[0-9]{2}"), ""); }

TEST(RankingLines, BromInTheExperienceRanking) {
  const std::string line = valueRankingLine(1, entry("Brom", 12345, 1, 678), true, "The Keep");
  EXPECT_EQ(line, "~07001 ~14Brom              ~13 12345    ~11678     ~15Knight ~12The Keep");
  const std::string visible = shown(line);
  // find counts from 0 and screen columns from 1, hence the + 1: position, space, 17 of name,
  // space and sign fill 23 columns, so the value starts in 24.
  EXPECT_EQ(visible.find("12345") + 1, 24u);
  EXPECT_EQ(visible.find("678") + 1, 33u);
  EXPECT_EQ(visible.find("Knight") + 1, 41u);
  EXPECT_EQ(visible.find("The Keep") + 1, 48u);
}

TEST(RankingLines, BromInTheCastleRanking) {
  const std::string line = castleRankingLine(2, castles("Brom", 2, 1, 4), "The Keep");
  EXPECT_EQ(line, "~07002 ~14Brom              ~13 2  1  4  ~15Wizard ~12The Keep");
  const std::string visible = shown(line);
  EXPECT_EQ(visible.substr(23, 8), "2  1  4 ");
  EXPECT_EQ(visible.find("Wizard") + 1, 33u);
}

TEST(RankingLines, TheKeepInASystemFile) {
  EXPECT_EQ(systemLine(1, "The Keep", 40210), "~07001 ~14The Keep                         ~13 40210");
  EXPECT_EQ(systemLine(12, std::string(40, 'N'), 0), "~07012 ~14" + std::string(32, 'N') + " ~13 0");
}

TEST(RankingLines, CutsAndPaddings) {
  struct Case {
    const char* what;
    std::string line;
    std::string expected;
  };
  // The cuts of values and counts follow from the 34 characters a line keeps before its class, of
  // which the name and colour codes take 24: a sign and nine digits fit, the tenth digit goes.
  const Case cases[] = {
      {"a ten-digit value keeps its first nine digits", valueRankingLine(100, entry("Ann", 1234567890), false, "S"),
       "~07100 ~14Ann               ~13 123456789~15Knight ~12S"},
      {"a turn figure of nine digits keeps its first eight",
       valueRankingLine(3, entry("Ann", 5, 2, 123456789), true, "S"),
       "~07003 ~14Ann               ~13 5        ~1112345678~15Thief  ~12S"},
      {"class code 0 has no name", valueRankingLine(4, entry("Ann", 5, 0), false, "S"),
       "~07004 ~14Ann               ~13 5        ~15 ~12S"},
      {"class code 7 has no name", valueRankingLine(4, entry("Ann", 5, 7), false, "S"),
       "~07004 ~14Ann               ~13 5        ~15 ~12S"},
      {"class code 13 is an archer", valueRankingLine(4, entry("Ann", 5, 13), false, ""),
       "~07004 ~14Ann               ~13 5        ~15Archer ~12"},
      {"12 castles leave no room before the forts", castleRankingLine(5, castles("Ann", 12, 3, 4), "S"),
       "~07005 ~14Ann               ~13 12 3  4  ~15Wizard ~12S"},
      {"three-digit counts are cut at the class column", castleRankingLine(6, castles("Ann", 255, 255, 255, 4), "S"),
       "~07006 ~14Ann               ~13 255 255 2~15Ranger ~12S"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected) << c.what;
}

TEST(RankingList, EqualValuesKeepTheOrderOfCollection) {
  RankingList list(RankOrder::Value);
  for (const RankEntry& e : {entry("A", 5), entry("B", 7), entry("C", 5), entry("D", 7), entry("E", 6)}) {
    list.insert(e);
  }
  std::string order;
  for (const RankEntry& e : list.entries()) order += e.name[0];
  EXPECT_EQ(order, "BDEAC");
}

TEST(RankingList, KeepsTheBestHundredAndNeverNothing) {
  RankingList list(RankOrder::Value);
  list.insert(entry("Zero", 0));
  list.insert(entry("Negative", -3));
  EXPECT_TRUE(list.entries().empty());
  // The values fall from 1000 to 881, so P0 to P99 fill the list down to 901 and the last 20 are
  // refused.
  for (int i = 0; i < 120; ++i) list.insert(entry("P" + std::to_string(i), 1000 - i));
  ASSERT_EQ(list.entries().size(), 100u);
  EXPECT_EQ(list.entries().back().value, 901);
  list.insert(entry("Equal", 901));  // equal to the 100th: not better, does not enter
  EXPECT_EQ(list.entries().back().name.substr(0, 3), "P99");
  // P99 leaves, and the new entry stands below P98, which holds 902 already and came first.
  list.insert(entry("Better", 902));
  EXPECT_EQ(list.entries()[99].name.substr(0, 6), "Better");
  EXPECT_EQ(list.entries()[98].value, 902);
}

// Thousands of entries in any order, many of them equal, some pushed out
// again: the list holds what a stable sort of them all puts first.
TEST(RankingList, HoldsTheFirstHundredOfAStableSortOfEverythingCollected) {
  for (const std::uint32_t seed : {1u, 7u, 2024u}) {
    RankingList list(RankOrder::Value);
    std::vector<RankEntry> every;
    std::uint32_t state = seed;
    for (int i = 0; i < 3000; ++i) {
      // Unsigned arithmetic wraps modulo 2^32, so each seed gives the same run everywhere; the
      // upper bits are used below because the low bits of such a generator repeat after short
      // cycles.
      state = state * 1103515245u + 12345u;
      // Values from -20 to 179, the better ones coming later on the whole.
      const auto value = static_cast<std::int32_t>((state >> 16) % 100 + i / 30) - 20;
      every.push_back(entry("P" + std::to_string(i), value));
      list.insert(every.back());
    }
    // The list refuses values of 0 or less, so the reference must drop them before the two can
    // agree.
    std::erase_if(every, [](const RankEntry& e) { return e.value <= 0; });
    std::stable_sort(every.begin(), every.end(),
                     [](const RankEntry& a, const RankEntry& b) { return a.value > b.value; });
    // This shortens the reference only because more than 100 values are above 0; with fewer,
    // resize would add blank entries.
    every.resize(RankingList::kPositions);
    const std::vector<RankEntry> held = list.entries();
    ASSERT_EQ(held.size(), every.size()) << seed;
    for (std::size_t i = 0; i < held.size(); ++i) {
      EXPECT_EQ(held[i].name, every[i].name) << seed << ", position " << i + 1;
      EXPECT_EQ(held[i].value, every[i].value) << seed << ", position " << i + 1;
    }
  }
}

TEST(RankingList, CastlesFirstThenFortsThenOutposts) {
  RankingList list(RankOrder::Counts);
  // As keys, one castle gives 65536, 20 forts with 9 outposts 5129 and 20 forts alone 5120; None
  // has key 0 and does not enter.
  for (const RankEntry& e : {castles("None", 0, 0, 0), castles("Forts", 0, 20, 0), castles("Outposts", 0, 20, 9),
                             castles("Castle", 1, 0, 0), castles("Second", 1, 0, 0)}) {
    list.insert(e);
  }
  std::vector<std::string> names;
  for (const RankEntry& e : list.entries()) names.push_back(e.name.substr(0, e.name.find(' ')));
  EXPECT_EQ(names, (std::vector<std::string>{"Castle", "Second", "Outposts", "Forts"}));
}

TEST(StructureCounts, KindsAndTheLimitOfOneByte) {
  StructureCounts counts;
  // Kinds 3, -1 and 4 change nothing, so the points are 3 * 1 + 2 * 2 + 1 = 8.
  for (int kind : {0, 1, 1, 2, 3, -1, 4}) counts.add(kind);
  EXPECT_EQ(counts.outposts, 1);
  EXPECT_EQ(counts.forts, 2);
  EXPECT_EQ(counts.castles, 1);
  EXPECT_EQ(counts.points(), 8);
  // 300 more castles make 301, and the sum below brings 501 castles and 256 forts, one more than a
  // byte holds; outposts stay at 1.
  for (int i = 0; i < 300; ++i) counts.add(2);
  counts.add(StructureCounts{200, 254, 0});
  EXPECT_EQ(counts.castles, 501);
  EXPECT_EQ(counts.points(), 3 * 501 + 2 * 256 + 1);
  const StructureCounts bytes = counts.entryBytes();
  EXPECT_EQ(bytes.castles, 255);
  EXPECT_EQ(bytes.forts, 255);
  EXPECT_EQ(bytes.outposts, 1);
}

TEST(SystemTotals, LargestFirstThenLowerNumberAndOnlyNamedSystems) {
  LeagueTables league;
  for (int s : {1, 3, 4, 8, 9}) league.nodes[s].name = "S" + std::to_string(s);
  SystemTotals totals;
  totals.add(3, 50);
  totals.add(9, 50);
  totals.add(4, -1);
  totals.add(8, -1);
  totals.add(5, 70);  // no nodelist name
  totals.add(1, 0);
  EXPECT_EQ(totals.systemLines(league),
            (std::vector<std::string>{systemLine(1, "S3", 50), systemLine(2, "S9", 50), systemLine(3, "S1", 0),
                                      systemLine(4, "S4", -1), systemLine(5, "S8", -1)}));
  // 50 plus 2 to the power 40 passes the 32-bit range and stops at its top instead of wrapping.
  totals.add(9, std::int64_t{1} << 40);
  EXPECT_EQ(totals.total(9), 2147483647);
}

}  // namespace
}  // namespace km2
