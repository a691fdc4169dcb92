// The machinery every league ranking shares: the list of the best 100
// entries, the per-system totals, and the line layouts of the ranking and
// system files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/league_tables.h"

namespace km2 {

// Counts of one character's structures, every one counted: the castle points
// sum them all, while the castle entry holds each in one byte.
struct StructureCounts {
  int castles = 0;
  int forts = 0;
  int outposts = 0;

  void add(int kind);  // kinds other than 0 to 2 are not counted
  void add(const StructureCounts& other);
  std::int64_t points() const { return 3 * std::int64_t{castles} + 2 * std::int64_t{forts} + outposts; }
  // Each count held at 255, the most one byte of the castle entry carries.
  StructureCounts entryBytes() const;
};

struct RankEntry {
  std::int32_t value = 0;  // the castle ranking orders by counts instead
  std::int32_t turnsTotal = 0;
  StructureCounts counts;  // of the castle ranking: its entry's bytes
  int system = 0;
  std::string name;  // 17 bytes as stored
  std::uint8_t classCode = 0;
};

enum class RankOrder { Value, Counts };

class RankingList {
 public:
  static constexpr std::size_t kPositions = 100;

  explicit RankingList(RankOrder order) : order_(order) {}

  // The entry goes below every entry it does not beat, so among equals the
  // one collected first ranks higher; one that beats no empty position
  // (a value of 0 or less, no structures) never enters.
  void insert(RankEntry entry);
  // Whether insert would take an entry of these value or counts.
  bool wouldEnter(const RankEntry& entry) const;
  // Positions 1 to the number held, in order.
  std::vector<RankEntry> entries() const;

 private:
  // What decides the order: the value, or the counts as one number.
  std::int64_t keyOf(const RankEntry& entry) const;
  // A league collects ten thousand entries and more into each list: the
  // positions move as keys and indices, the entries stay where they came.
  struct Position {
    std::int64_t key;
    std::size_t held;  // in held_
  };
  RankOrder order_;
  std::vector<Position> positions_;
  std::vector<RankEntry> held_;
};

// One total per system number 1 to 100; index 0 unused.
class SystemTotals {
 public:
  // Held to the 32-bit range, like every other sum of received amounts.
  void add(int system, std::int64_t amount);
  std::int32_t total(int system) const { return totals_.at(static_cast<std::size_t>(system)); }

  // Every system with a nodelist name, also one whose total is below 0,
  // largest total first, then by system number, as lines of a system file.
  std::vector<std::string> systemLines(const LeagueTables& league) const;

 private:
  std::array<std::int32_t, kMaxSystem + 2> totals_{};
};

// "Knight", "Thief ", ...; "" for a code that is a multiple of 7.
std::string_view className(int classCode);

std::string separatorLine();
// "~07001 ~14Brom ..." of a value ranking; the TURNS column with turns.
std::string valueRankingLine(int position, const RankEntry& entry, bool withTurns, std::string_view systemName);
// The castle ranking: the three counts instead of the value.
std::string castleRankingLine(int position, const RankEntry& entry, std::string_view systemName);
std::string systemLine(int counter, std::string_view systemName, std::int32_t total);

}  // namespace km2
