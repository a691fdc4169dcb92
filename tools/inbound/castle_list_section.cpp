// Section 210: a system's castle list, stored in its block of
// ibbs\castles.net; a structure there that a player of this system owns, and
// that this system does not hold at that position, is claimed into castles2.kmr.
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

  // The system's block is read once and written back in one piece.
  const std::uint64_t blockStart =
      static_cast<std::uint64_t>(leagueCastleSlot(block.origin, 1) - 1) * CastleRecord::kSlotSize;
  std::string slots(static_cast<std::size_t>(kLeagueBlockSlots) * CastleRecord::kSlotSize, '\0');
  league.readAt(blockStart, {reinterpret_cast<std::uint8_t*>(slots.data()), slots.size()});
  auto store = [&slots](int k, const CastleRecord& record) {
    const auto bytes = encodeCastle(record);
    slots.replace(static_cast<std::size_t>(k - 1) * CastleRecord::kSlotSize, bytes.size(),
                  reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };

  int k = 1;
  CastleRecord last;
  const std::string noBody(kCastleBodySize, '\0');
  readCastleList(in, [&](const CastleListEntry& entry) {
    const std::string& body = entry.body.empty() ? noBody : entry.body;
    last = decodeCastleListBody(asBytes(body), entry.owner, block.origin);
    if (last.ownerSystem == ctx.league.ownSystem) {
      steps.step([&] { claimStructure(ctx, last, entry.owner); });
    } else if (k <= kMostStructures) {
      store(k++, last);
    }
  });
  last.ownerSystem = 0;
  store(k, last);
  const std::size_t written = static_cast<std::size_t>(k - 1) * CastleRecord::kSlotSize + CastleRecord::kSize;
  steps.step([&] { league.writeAt(blockStart, asBytes(std::string_view(slots).substr(0, written))); });
  ctx.console.printLine(" - Complete");
}

}  // namespace km2
