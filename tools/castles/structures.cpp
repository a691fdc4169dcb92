/*
 * Finds, reads and rewrites structure records by slot, and searches the league for the one nearest
 * to a place. Each read or write opens the file exclusively for that call alone, so a separate
 * read and write let go of it in between, while changeStructure holds it across both. The search
 * works on copies in memory.
 */
#include "tools/castles/structures.h"

#include <cmath>
#include <vector>

namespace km2 {

namespace {

constexpr int kBestDistance = 500;
constexpr int kMostCoordinate = 1000;

// The records 1 to count of a castle file, read once.
std::vector<std::uint8_t> readSlots(RunContext& ctx, std::string_view name, int count) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * CastleRecord::kSlotSize);
  if (std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile(name), OpenMode::Input, Share::DenyWrite)) {
    bytes.resize(file->readAt(0, bytes));
  } else {
    bytes.clear();
  }
  // Records past the end of the file read as zero bytes: not owned.
  bytes.resize(static_cast<std::size_t>(count) * CastleRecord::kSlotSize, 0);
  return bytes;
}

// Records count from 1, so record 1 starts at byte 0. Steps go by the slot size, while only the
// record's own size is decoded.
CastleRecord recordAt(const std::vector<std::uint8_t>& bytes, int n) {
  return decodeCastle(
      ConstBytes(bytes).subspan(static_cast<std::size_t>(n - 1) * CastleRecord::kSlotSize, CastleRecord::kSize));
}

}  // namespace

CastleSlots lookUpStructure(RunContext& ctx, int x, int y) {
  return castleLookup(ctx.fs, ctx.gameFile(kStructuresFile), x, y, ctx.gameState.playerCount);
}

CastleRecord readStructure(RunContext& ctx, int slot) {
  File file = ctx.fs.open(ctx.gameFile(kStructuresFile), OpenMode::Binary, Share::Exclusive);
  return readCastle(file, slot);
}

void writeStructure(RunContext& ctx, int slot, const CastleRecord& record) {
  File file = ctx.fs.open(ctx.gameFile(kStructuresFile), OpenMode::Binary, Share::Exclusive);
  writeCastle(file, slot, record);
}

void changeStructure(RunContext& ctx, int slot, const std::function<void(CastleRecord&)>& change) {
  File file = ctx.fs.open(ctx.gameFile(kStructuresFile), OpenMode::Binary, Share::Exclusive);
  CastleRecord record = readCastle(file, slot);
  change(record);
  writeCastle(file, slot, record);
}

int nearestStructure(RunContext& ctx, int x, int y) {
  const int minimum = ctx.config.distanceBetweenCastles;
  int best = kBestDistance;
  int result = 0;
  auto consider = [&](const CastleRecord& r, int number) {
    // Either kind of owner counts: a pending outpost has local player 0 but a system number, and
    // must still block its surroundings.
    if (!(r.ownerPlayer > 0 || isSystemNumber(r.ownerSystem)) || r.x > kMostCoordinate || r.y > kMostCoordinate) {
      return;
    }
    const double dx = x - r.x;
    const double dy = y - r.y;
    // Rounded to a whole number first: an offset of (20, 4) is 20.4 away, becomes 20 and is still
    // within a minimum of 20.
    const auto distance = static_cast<int>(std::nearbyint(std::sqrt(dx * dx + dy * dy)));
    // The strict comparison keeps the first of equally near records and drops any at 500 or more,
    // even under a larger minimum.
    if (distance <= minimum && r.x > 0 && r.y > 0 && distance < best) {
      result = number;
      best = distance;
    }
  };
  const std::vector<std::uint8_t> league = readSlots(ctx, "ibbs\\castles.net", kMaxSystem * kLeagueBlockSlots);
  for (int s = 1; s <= kMaxSystem; ++s) {
    // The own system's block is skipped because its structures are taken from castles2.kmr below.
    if (!ctx.league.hasName(s) || s == ctx.league.ownSystem) continue;
    for (int k = 1; k <= kStructureSlots; ++k) {
      const int n = leagueCastleSlot(s, k);
      consider(recordAt(league, n), n);
    }
  }
  const std::vector<std::uint8_t> own = readSlots(ctx, kStructuresFile, kStructureSlots);
  for (int slot = 1; slot <= kStructureSlots; ++slot) consider(recordAt(own, slot), slot);
  return result;
}

}  // namespace km2
