#include "tools/inbound/dispatcher.h"

#include <array>

#include "platform/text_util.h"
#include "tools/core/nodelist.h"
#include "tools/core/program_end.h"
#include "tools/inbound/block_header.h"
#include "tools/inbound/block_walk.h"
#include "tools/inbound/sections.h"
#include "tools/packets/packet_format.h"

namespace km2 {

namespace {

constexpr std::size_t kVersionColumns = 10;
constexpr std::size_t kNameColumns = 35;

// versions.net is read line by line up to an end-of-file byte: a line end or
// byte 26 in a received version would cut off or shift the other systems' lines.
std::string versionForTable(std::string version) {
  for (char& c : version) {
    if (c == '\n' || c == '\r' || c == '\x1a') c = ' ';
  }
  return padRight(version, kVersionColumns);
}

void recordVersion(RunContext& ctx, const BlockHeader& block) {
  if (!isSystemNumber(block.origin)) return;
  ctx.league.versions[static_cast<std::size_t>(block.origin)] = versionForTable(block.version) + ctx.clock.date();
}

std::string systemColumns(const RunContext& ctx, int system) {
  std::string text = ctx.league.name(system);
  if (text.size() < kNameColumns) text.resize(kNameColumns, ' ');
  std::string number = std::to_string(system);
  if (number.size() < 2) number.insert(0, 1, ' ');
  return text + " [" + number + "]";
}

void logBlockHeader(RunContext& ctx, const BlockHeader& block) {
  ctx.console.setColour(12);
  logLine(ctx, "> Orig : " + systemColumns(ctx, block.origin) + " (Version " + block.version + ")");
  ctx.console.setColour(10);
  logLine(ctx, "> Dest : " + systemColumns(ctx, block.destination));
}

// The block goes, exactly as received, to the queue of its next hop. A block
// that does not end inside the packet is not queued: it would swallow the
// block queued after it. Passing on and skipping are one step each, so that
// the steps stay in step when a new nodelist changes which it is.
BlockEnd passOnOrSkip(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  const int nextHop = ctx.league.hasName(block.destination) ? routeFor(ctx.league, block.destination) : 0;
  if (nextHop <= 0 || !ctx.league.hasName(nextHop)) {
    steps.step([] {});
    return walkBlock(in, FallbackRule::Skip);
  }
  const std::uint64_t start = in.position();
  const BlockEnd end = walkBlock(in, FallbackRule::PassOn);
  if (end != BlockEnd::Ended) return end;
  steps.queueStep(nextHop, block.text, in, start, in.position());
  return end;
}

void recordStatus(RunContext& ctx, const BlockHeader& block) {
  File file = ctx.fs.open(ctx.gameFile("ibbs\\status.net"), OpenMode::Binary, Share::Default);
  const auto offset = static_cast<std::uint64_t>(2 * block.origin - 1);
  std::array<std::uint8_t, 2> cell{};
  file.readAt(offset, cell);
  cell[1] = static_cast<std::uint8_t>(block.status);
  file.writeAt(offset, cell);
}

void reportUnknownData(RunContext& ctx, const BlockHeader& block, std::uint8_t code) {
  ctx.console.setColour(7);
  logLine(ctx, "# Unknown Data (" + signedText(code) + " ) from Kestrelmoor II " + block.version);
}

BlockEnd applyBlock(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  steps.step([&] { recordStatus(ctx, block); });
  return readSections(
      in,
      [&](const InboundSectionKind& kind) {
        return kind.apply(ctx, block, in, steps) == SectionOutcome::StopPacket ? AfterSection::Stop
                                                                               : AfterSection::ReadOn;
      },
      [&](std::uint8_t code) {
        reportUnknownData(ctx, block, code);
        return BlockEnd::Stopped;
      });
}

}  // namespace

void dispatchPacket(RunContext& ctx, const File& packet, PacketProgress& steps) {
  PacketReader in(packet);
  dispatchPacket(ctx, in, steps);
}

void dispatchPacket(RunContext& ctx, PacketReader& in, PacketProgress& steps) {
  while (!in.atEnd()) {
    const std::optional<BlockHeader> block = readBlockHeader(in);
    if (!block) return;
    recordVersion(ctx, *block);
    logBlockHeader(ctx, *block);
    BlockEnd end;
    if (block->destination != ctx.league.ownSystem) {
      end = passOnOrSkip(ctx, *block, in, steps);
    } else if (!isSystemNumber(block->origin)) {
      steps.step([] {});
      end = walkBlock(in, FallbackRule::Skip);
    } else {
      end = applyBlock(ctx, *block, in, steps);
    }
    if (end != BlockEnd::Ended) return;
  }
}

bool recordPacketVersions(RunContext& ctx, PacketReader& in) {
  bool any = false;
  while (!in.atEnd()) {
    const std::optional<BlockHeader> block = readBlockHeader(in);
    if (!block) break;
    recordVersion(ctx, *block);
    any = true;
    if (walkBlock(in, FallbackRule::Skip) != BlockEnd::Ended) break;
  }
  return any;
}

}  // namespace km2
