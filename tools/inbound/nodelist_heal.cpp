#include "tools/inbound/nodelist_heal.h"

#include <set>

#include "platform/dos_path.h"
#include "tools/inbound/block_header.h"
#include "tools/inbound/block_walk.h"
#include "tools/inbound/inbound_files.h"
#include "tools/inbound/received_packets.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"
#include "tools/packets/packet_signature.h"

namespace km2 {

namespace {

constexpr std::string_view kNodelistFile = "km2nodes.kmr";

// A block its addressee applies, read as the dispatcher reads it, up to its
// end or to what stops the packet there: a code this system does not know,
// or a section only the coordinator may send from another system. Each
// complete nodelist section of the coordinator replaces nodelist.
BlockEnd walkAppliedBlock(PacketReader& in, int origin, std::optional<std::string>& nodelist) {
  return readSections(
      in,
      [&](const InboundSectionKind& kind) {
        const bool coordinatorsOnly = kind.code == SectionCode::Nodelist || kind.code == SectionCode::ConfigData;
        if (coordinatorsOnly && origin != kCoordinator) return AfterSection::Stop;
        if (kind.code != SectionCode::Nodelist) {
          kind.skip(in);
        } else if (std::optional<std::string> text = readUpToListEnd(in)) {
          nodelist = std::move(text);
        }
        return AfterSection::ReadOn;
      },
      [](std::uint8_t) { return BlockEnd::Stopped; });
}

// The last nodelist of the coordinator that the packet's addressee would
// apply; the blocks for other systems are only walked.
std::optional<std::string> lastCoordinatorNodelist(PacketReader& in, int addressee) {
  std::optional<std::string> nodelist;
  while (!in.atEnd()) {
    const std::optional<BlockHeader> block = readBlockHeader(in);
    if (!block) break;
    const bool applied = block->destination == addressee && isSystemNumber(block->origin);
    const BlockEnd end = applied ? walkAppliedBlock(in, block->origin, nodelist) : walkBlock(in, FallbackRule::PassOn);
    if (end != BlockEnd::Ended) break;
  }
  return nodelist;
}

}  // namespace

std::optional<std::string> takeCoordinatorNodelist(RunContext& ctx) {
  // A packet met again in the listing is the duplicate INBOUND rejects.
  ReceivedIndex taken = receivedIndex(ctx);
  std::optional<std::string> nodelist;
  std::string from;
  for (const ListedPacket& packet : listInboundPackets(ctx)) {
    const std::string path = ctx.inboundPath + packet.listedName;
    if (!ctx.league.hasName(packet.sender)) continue;
    const File file = ctx.fs.open(path, OpenMode::Input, Share::DenyNone);
    const ReceivedKey key{packet.name, packetFingerprint(packetIdentity(packet.name, file))};
    if (taken.check(key.name, key.fingerprint) == Receipt::Duplicate || !signatureMatches(ctx, path)) continue;
    taken.insert(key);
    PacketReader in(file);
    if (std::optional<std::string> text = lastCoordinatorNodelist(in, packet.destination)) {
      nodelist = std::move(text);
      from = packet.name;
    }
  }
  if (!nodelist) return std::nullopt;
  const std::string path = ctx.gameFile(kNodelistFile);
  ctx.fs.replaceFile(path, *nodelist, Share::DenyRead);
  // The run goes on as the system this list names; a power cut must not
  // take the list back from under what the run then writes.
  ctx.fs.syncDirectory(dosDirectoryOf(path));
  return from;
}

}  // namespace km2
