/*
 * Keeps the best 100 of a stream of entries, sums amounts per system, and lays both out as lines
 * of text with colour codes. RankingList turns an entry into one number and keeps two vectors in
 * step: sorted positions of key and index, and the entries themselves, which stay put while the
 * positions shift. SystemTotals only sums until systemLines sorts and numbers the systems. The
 * line functions cut or pad their text to fixed lengths in which the colour codes are counted.
 */
#include "tools/rankings/ranking_list.h"

#include <algorithm>
#include <limits>

#include "platform/text_util.h"
#include "tools/core/shared_routines.h"

namespace km2 {

namespace {

constexpr int kMostCount = 255;
// The colour codes count: 3 for ~14, 17 for a stored name and 4 for the space and ~13 make 24,
// which leaves 10 for the value with its sign.
constexpr std::size_t kNameColumnsEnd = 34;  // T of a ranking line ends here
constexpr std::size_t kTurnsWidth = 8;
constexpr std::size_t kFortColumn = 27;
constexpr std::size_t kOutpostColumn = 30;
constexpr std::size_t kSystemNameWidth = 32;

// T up to its value column: the name and the colour of the value.
std::string nameText(const RankEntry& entry) { return "~14" + entry.name + " ~13"; }

// T cut or padded to its end, then class and system.
std::string lineFrom(int position, std::string text, std::string_view tail) {
  text = padRight(text, kNameColumnsEnd);
  text += tail;
  return "~07" + formatNumber(position, 3) + " " + text;
}

std::string classAndSystem(const RankEntry& entry, std::string_view systemName) {
  return "~15" + std::string(className(entry.classCode)) + " ~12" + std::string(systemName);
}

}  // namespace

void StructureCounts::add(int kind) {
  int* count = kind == 0 ? &outposts : kind == 1 ? &forts : kind == 2 ? &castles : nullptr;
  if (count != nullptr) ++*count;
}

void StructureCounts::add(const StructureCounts& other) {
  castles += other.castles;
  forts += other.forts;
  outposts += other.outposts;
}

StructureCounts StructureCounts::entryBytes() const {
  return {std::min(kMostCount, castles), std::min(kMostCount, forts), std::min(kMostCount, outposts)};
}

// Packing the counts compares castles first, then forts, then outposts, as long as each lies in 0
// to 255: one castle gives 65536 and beats 20 forts and 9 outposts, 5129. A larger count would
// spill into the field above.
std::int64_t RankingList::keyOf(const RankEntry& entry) const {
  if (order_ == RankOrder::Value) return entry.value;
  return std::int64_t{entry.counts.castles} << 16 | std::int64_t{entry.counts.forts} << 8 | entry.counts.outposts;
}

bool RankingList::wouldEnter(const RankEntry& entry) const {
  // An empty position holds 0 or three zero counts.
  const std::int64_t key = keyOf(entry);
  return key > 0 && (positions_.size() < kPositions || key > positions_.back().key);
}

void RankingList::insert(RankEntry entry) {
  if (!wouldEnter(entry)) return;
  const std::int64_t key = keyOf(entry);
  // Keys run from high to low, so the search stops at the first smaller one: with 7, 7, 5 held, a
  // new 7 gets index 2, below its equals.
  const auto p =
      static_cast<std::size_t>(std::upper_bound(positions_.begin(), positions_.end(), key,
                                                [](std::int64_t k, const Position& held) { return k > held.key; }) -
                               positions_.begin());
  std::size_t slot = held_.size();
  if (positions_.size() == kPositions) {
    // The last entry leaves; the new one takes its place in held_.
    slot = positions_.back().held;
    // p stays valid after the pop: wouldEnter has shown that the key beats the last one, so p is
    // at most 99.
    positions_.pop_back();
    held_[slot] = std::move(entry);
  } else {
    held_.push_back(std::move(entry));
  }
  positions_.insert(positions_.begin() + static_cast<std::ptrdiff_t>(p), {key, slot});
}

std::vector<RankEntry> RankingList::entries() const {
  std::vector<RankEntry> entries;
  entries.reserve(positions_.size());
  for (const Position& position : positions_) entries.push_back(held_[position.held]);
  return entries;
}

void SystemTotals::add(int system, std::int64_t amount) {
  auto& total = totals_.at(static_cast<std::size_t>(system));
  total = saturatingAdd(total, amount);
}

std::vector<std::string> SystemTotals::systemLines(const LeagueTables& league) const {
  std::vector<int> systems;
  for (int s = 1; s < static_cast<int>(totals_.size()); ++s) {
    if (league.hasName(s)) systems.push_back(s);
  }
  // systems is filled in number order and the sort is stable, which ranks the lower number first
  // among equal totals.
  std::stable_sort(systems.begin(), systems.end(), [this](int a, int b) {
    return totals_[static_cast<std::size_t>(a)] > totals_[static_cast<std::size_t>(b)];
  });
  std::vector<std::string> lines;
  for (const int s : systems) {
    lines.push_back(
        systemLine(static_cast<int>(lines.size()) + 1, league.name(s), totals_[static_cast<std::size_t>(s)]));
  }
  return lines;
}

std::string_view className(int classCode) {
  static constexpr std::array<std::string_view, 7> kNames = {"",       "Knight", "Thief ", "Wizard",
                                                             "Ranger", "Cleric", "Archer"};
  // The second modulo lifts a negative remainder: -1 gives 6, the archer, as 13 does.
  return kNames[static_cast<std::size_t>(((classCode % 7) + 7) % 7)];
}

std::string separatorLine() { return "~03" + std::string(71, '-'); }

std::string valueRankingLine(int position, const RankEntry& entry, bool withTurns, std::string_view systemName) {
  std::string tail;
  if (withTurns) tail = "~11" + padRight(std::to_string(entry.turnsTotal), kTurnsWidth);
  tail += classAndSystem(entry, systemName);
  return lineFrom(position, nameText(entry) + signedText(entry.value), tail);
}

std::string castleRankingLine(int position, const RankEntry& entry, std::string_view systemName) {
  std::string text = nameText(entry) + signedText(entry.counts.castles);
  // Only a short text is padded: 12 castles reach the fort column by themselves, and three-digit
  // counts push the later ones right until lineFrom cuts them.
  if (text.size() < kFortColumn) text.resize(kFortColumn, ' ');
  text += signedText(entry.counts.forts);
  if (text.size() < kOutpostColumn) text.resize(kOutpostColumn, ' ');
  text += signedText(entry.counts.outposts);
  return lineFrom(position, text, classAndSystem(entry, systemName));
}

std::string systemLine(int counter, std::string_view systemName, std::int32_t total) {
  return "~07" + formatNumber(counter, 3) + " ~14" + padRight(systemName, kSystemNameWidth) + " ~13" +
         signedText(total);
}

}  // namespace km2
