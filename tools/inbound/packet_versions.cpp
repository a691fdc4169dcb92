#include "tools/inbound/packet_versions.h"

#include <algorithm>
#include <vector>

#include "platform/dos_path.h"
#include "tools/core/nodelist.h"
#include "tools/inbound/dispatcher.h"
#include "tools/inbound/inbound_files.h"
#include "tools/inbound/packet_progress.h"
#include "tools/inbound/packet_reader.h"
#include "tools/inbound/received_packets.h"

namespace km2 {

void keepVersionsOfFinishedPackets(RunContext& ctx) {
  // Two of one name are two packets (a system restored from a backup).
  std::vector<PacketIdentity> finished;
  for (const JournalPacket& p : readJournalOf(ctx).packets) {
    if (p.done && std::find(finished.begin(), finished.end(), p.identity) == finished.end())
      finished.push_back(p.identity);
  }
  if (finished.empty()) return;
  const ReceivedPackets received(ctx);
  bool recorded = false;
  const std::vector<ListedPacket> listing = listInboundPackets(ctx);
  for (const PacketIdentity& identity : finished) {
    // Any other file under its name is a new packet.
    const std::optional<std::string> path = finishedPacketFile(ctx, listing, identity);
    if (!path) continue;
    if (received.check(identity.name, packetFingerprint(identity)) == Receipt::Duplicate) continue;
    const File file = ctx.fs.open(*path, OpenMode::Input, Share::DenyNone);
    PacketReader in(file);
    recorded = recordPacketVersions(ctx, in) || recorded;
  }
  if (!recorded) return;
  const std::string path = writeVersionsFile(ctx);
  ctx.fs.open(path, OpenMode::Input, Share::DenyNone).sync();
  ctx.fs.syncDirectory(dosDirectoryOf(path));
}

}  // namespace km2
