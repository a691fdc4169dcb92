#include "tools/outbound/castle_refresh.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamefiles/castle_record.h"
#include "gamefiles/return_entry.h"
#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/core/shared_routines.h"

namespace km2 {

namespace {

constexpr std::string_view kCastleFile = "castles2.kmr";
constexpr std::string_view kCastleList = "castles.net";
constexpr std::string_view kLeagueCastles = "ibbs\\castles.net";
constexpr std::string_view kReturnEntries = "ibbs\\retatt.net";
constexpr std::string_view kCastleCommands = "castcom.net";

constexpr int kMapSize = 1000;
constexpr int kHighestPlayer = 100;
constexpr int kReleaseOdds = 9;
constexpr int kMostReturnSlots = 1000;

bool isLookedUp(const RunContext& ctx, int system) {
  return system != ctx.league.ownSystem && ctx.league.hasName(system);
}

// A system's block as read: records 1 to 100, up to the end marker.
bool blockHolds(ConstBytes block, int x, int y) {
  for (int k = 1; k <= kLeagueBlockSlots; ++k) {
    const CastleRecord r = decodeCastle(CastleSlotFile::recordIn(block, static_cast<std::uint64_t>(k)));
    if (r.ownerSystem == 0) return false;
    if (r.ownerSystem > 0 && r.kind < kPendingOutpost && r.x == x && r.y == y) return true;
  }
  return false;
}

// The castle lists of every league system, read at the first lookup: only
// INBOUND writes ibbs\castles.net, and never while this run holds the run lock.
class LeagueLists {
 public:
  explicit LeagueLists(RunContext& ctx) : ctx_(ctx) {}

  bool holds(int system, int x, int y) {
    if (!isLookedUp(ctx_, system)) return false;
    if (!read_) {
      blocks_ = readAll();
      read_ = true;
    }
    const ConstBytes all(blocks_);
    const std::size_t start = static_cast<std::size_t>(system - 1) * kLeagueBlockSlots * CastleRecord::kSlotSize;
    return blockHolds(start < all.size() ? all.subspan(start) : ConstBytes{}, x, y);
  }

 private:
  // A missing file or a short one: the lists never received read as empty.
  std::vector<std::uint8_t> readAll() {
    std::optional<File> file = ctx_.fs.openIfExists(ctx_.gameFile(kLeagueCastles), OpenMode::Input, Share::DenyWrite);
    if (!file) return {};
    return CastleSlotFile(*file).readSlots(1, static_cast<std::uint64_t>(kMaxSystem) * kLeagueBlockSlots);
  }

  RunContext& ctx_;
  bool read_ = false;
  std::vector<std::uint8_t> blocks_;
};

// Four lines: destination, name, code, and the values as printed numbers one
// after the other. In one write, so that another node's game appending at the
// same time never comes between the lines.
void queueCastleCommand(RunContext& ctx, int destination, std::string_view name, char code,
                        std::initializer_list<long long> values) {
  std::string command = printedNumber(destination) + "\r\n" + blankControls(name) + "\r\n" + code + "\r\n";
  for (const long long value : values) command += printedNumber(value);
  command += "\r\n";
  ctx.fs.open(ctx.gameFile(kCastleCommands), OpenMode::Append, Share::Exclusive).append(command);
}

bool onMap(const CastleRecord& r) { return r.x > 0 && r.x <= kMapSize && r.y > 0 && r.y <= kMapSize; }

char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Outposts, forts and castles on the map whose owner's name starts with a
// letter (or "["); a name starting otherwise, or no name, is not listed.
bool isListed(const RunContext& ctx, const CastleRecord& r) {
  if (!isOwned(r, ctx.gameState.playerCount) || !onMap(r) || r.kind > 2) return false;
  const std::string owner = ownerDisplayName(r, ctx.playerNames);
  if (owner.empty()) return false;
  const char first = upperCase(owner.front());
  return first >= 'A' && first <= '[';
}

void release(File& castles, int slot, CastleRecord& r) {
  r.ownerPlayer = 0;
  r.ownerSystem = 0;
  r.ownerCharacter = "none";
  r.name = "spare";
  r.kind = 0;
  writeCastle(castles, slot, r);
}

// A slot held here for another system. The draw is made even when the
// lookup alone decides, so that the later slots and the nodelist check of
// the run always get the same draws.
void tidySlot(RunContext& ctx, LeagueLists& lists, File& castles, int slot, CastleRecord& r) {
  if (!isOwned(r, ctx.gameState.playerCount) || !onMap(r)) return;
  if (r.kind == kPendingOutpost && r.ownerSystem > 0) {
    // The coordinator approves an outpost again on every run until the
    // owner's system lists it as built, or gives up on it one run in nine.
    if (ctx.league.ownSystem != kCoordinator) return;
    const bool built = lists.holds(r.ownerSystem, r.x, r.y);
    const bool givenUp = randomInt(ctx, kReleaseOdds) == 1;
    if (built || givenUp) {
      release(castles, slot, r);
    } else {
      queueCastleCommand(ctx, r.ownerSystem, r.ownerCharacter, 'B', {r.x, r.y, 0, 0, 0});
    }
  } else if (isSystemNumber(r.ownerSystem) && r.ownerSystem != ctx.league.ownSystem) {
    // Captured: the captor's system claims the structure from our list, and
    // once it lists the structure itself ours is no longer needed. A captor
    // that has left the league is given up one run in nine.
    const bool claimed = lists.holds(r.ownerSystem, r.x, r.y);
    const bool givenUp = randomInt(ctx, kReleaseOdds) == 1;
    if (claimed || (!ctx.league.hasName(r.ownerSystem) && givenUp)) release(castles, slot, r);
  }
}

bool isMonth(std::string_view date) {
  const double month = parseLeadingNumber(date.substr(0, 2));
  return month >= 1 && month <= 12;
}

// Each acknowledgement goes again on every run until today's month count is
// more than one past the entry's; an entry that cannot be sent is freed at once.
void queueReturnedAttacks(RunContext& ctx) {
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile(kReturnEntries), OpenMode::Binary, Share::Exclusive);
  if (!file) return;  // no attack resolved here yet
  const std::uint64_t size = file->size();
  const std::vector<std::uint8_t> slots = ReturnEntrySlots(*file).readSlots(1, kMostReturnSlots);
  const int thisMonth = monthNumber(ctx.clock.date());
  for (int slot = 1; slot <= kMostReturnSlots && ReturnEntrySlots::offsetOf(slot) < size; ++slot) {
    ReturnEntry e = decodeReturnEntry(ReturnEntrySlots::recordIn(slots, static_cast<std::uint64_t>(slot)));
    if (e.system < 0) break;  // the end of the list
    if (!isSystemNumber(e.system)) continue;
    if (ctx.league.hasName(e.system) && isMonth(e.date)) {
      queueCastleCommand(ctx, e.system, trimRight(blankControls(e.playerName)), 'R', {e.attackId, 0, 0, 0, 0});
      if (thisMonth - monthNumber(e.date) <= 1) continue;
    }
    e.system = 0;
    writeReturnEntry(*file, slot, e);
  }
}

}  // namespace

bool findCastleAt(RunContext& ctx, int system, int x, int y) { return LeagueLists(ctx).holds(system, x, y); }

void refreshCastleList(RunContext& ctx) {
  ctx.console.setColour(10);
  ctx.console.printLine("\xfe Refreshing Outbound Castle Data");
  std::string list;
  // Shared: the game works on the file on other nodes meanwhile. A slot is
  // written back only when it is released, and at once.
  if (std::optional<File> castles = ctx.fs.openIfExists(ctx.gameFile(kCastleFile), OpenMode::Binary, Share::DenyNone)) {
    LeagueLists lists(ctx);
    const std::vector<std::uint8_t> slots = CastleSlotFile(*castles).readSlots(1, kStructureSlots);
    for (int slot = 1; slot <= kStructureSlots; ++slot) {
      CastleRecord r = decodeCastle(CastleSlotFile::recordIn(slots, static_cast<std::uint64_t>(slot)));
      if (r.ownerPlayer > kHighestPlayer || r.ownerPlayer < 0) r.ownerPlayer = 0;
      tidySlot(ctx, lists, *castles, slot, r);
      if (isListed(ctx, r)) list += encodeCastleListEntry(r, slot, ctx.playerNames);
    }
  }
  // Replaced once the whole list is made: a run that dies on the way leaves
  // the last list to be sent, never an empty or half one. Not synced: every
  // run makes it afresh before it packs it, and a packet holds its own copy.
  ctx.fs.replaceFile(ctx.gameFile(kCastleList), list, Share::Exclusive, Durability::Rebuilt);
  queueReturnedAttacks(ctx);
}

}  // namespace km2
