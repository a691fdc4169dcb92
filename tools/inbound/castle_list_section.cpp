// Section 210: a system's castle list, stored in its block of
// ibbs\castles.net; a structure there that a player of this system owns, and
// that this system does not hold at that position, is claimed into castles2.kmr.
#include <vector>

#include "gamefiles/castle_record.h"
#include "tools/core/program_end.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"

namespace km2 {

namespace {

// 99 structures and the end marker fill a system's block; a longer list must
// not reach the block of the next system.
constexpr int kMostStructures = kLeagueBlockSlots - 1;

void claimStructure(RunContext& ctx, CastleRecord record, std::string_view ownerName) {
  const std::string castles = ctx.gameFile("castles2.kmr");
  const CastleSlots slots = castleLookup(ctx.fs, castles, record.x, record.y, ctx.gameState.playerCount);
  if (slots.found != 0) return;
  if (slots.free == 0) {
    ctx.console.setColour(12);
    logLine(ctx, "# *** No free structure slot - claim of " + structureText(record) + " skipped");
    return;
  }
  record.ownerSystem = 0;
  record.ownerPlayer = static_cast<std::int16_t>(findPlayer(ctx.playerNames, ownerName));
  {
    File file = ctx.fs.open(castles, OpenMode::Binary, Share::Exclusive);
    writeCastle(file, slots.free, record);
  }
  File log = ctx.fs.open(ctx.gameFile(castleLogFile(slots.free)), OpenMode::Output, Share::Default);
  log.append("~10Structure Claimed!\r\n");
}

}  // namespace

void readCastleListSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  File league = ctx.fs.open(ctx.gameFile("ibbs\\castles.net"), OpenMode::Binary, Share::DenyNone);
  ctx.console.setColour(9);
  ctx.console.print("> Castle list");

  // The system's block is read and written back in one piece, in the step
  // that writes it, so that the write replaces the very bytes it read.
  std::vector<CastleRecord> stored;
  stored.reserve(kMostStructures + 1);
  CastleRecord last;
  bool lastStored = false;  // then it is stored.back()
  const std::string noBody(kCastleBodySize, '\0');
  readCastleList(in, [&](const CastleListEntry& entry) {
    const std::string& body = entry.body.empty() ? noBody : entry.body;
    last = decodeCastleListBody(asBytes(body), entry.owner, block.origin);
    lastStored = false;
    if (last.ownerSystem == ctx.league.ownSystem) {
      steps.step([&] { claimStructure(ctx, last, entry.owner); });
    } else if (static_cast<int>(stored.size()) < kMostStructures) {
      stored.push_back(std::move(last));
      lastStored = true;
    }
  });
  CastleRecord endMarker = lastStored ? stored.back() : std::move(last);
  endMarker.ownerSystem = 0;
  stored.push_back(std::move(endMarker));
  steps.step([&] {
    const std::uint64_t blockStart =
        static_cast<std::uint64_t>(leagueCastleSlot(block.origin, 1) - 1) * CastleRecord::kSlotSize;
    const std::size_t written = (stored.size() - 1) * CastleRecord::kSlotSize + CastleRecord::kSize;
    std::string slots(written, '\0');
    league.readAt(blockStart, {reinterpret_cast<std::uint8_t*>(slots.data()), slots.size()});
    for (std::size_t k = 0; k < stored.size(); ++k) {
      // A structure stored as it came is the bytes it was decoded into; only
      // the end marker changed since.
      const auto bytes = k + 1 < stored.size() ? stored[k].raw : encodeCastle(stored[k]);
      slots.replace(k * CastleRecord::kSlotSize, bytes.size(), reinterpret_cast<const char*>(bytes.data()),
                    bytes.size());
    }
    league.writeAt(blockStart, asBytes(slots));
  });
  ctx.console.printLine(" - Complete");
}

}  // namespace km2
