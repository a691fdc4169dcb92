/*
 * Collects the journal's finished packets, finds the file of each and reads it once more for its
 * versions, then writes versions.net once for all of them, and only if some packet recorded
 * something.
 */
#include "tools/inbound/packet_versions.h"

#include <map>

#include "platform/dos_path.h"
#include "tools/core/nodelist.h"
#include "tools/inbound/dispatcher.h"
#include "tools/inbound/packet_progress.h"
#include "tools/inbound/packet_reader.h"
#include "tools/inbound/received_packets.h"

namespace km2 {

void keepVersionsOfFinishedPackets(RunContext& ctx) {
  std::map<std::string, PacketIdentity> finished;
  for (const JournalPacket& p : readJournalOf(ctx).packets) {
    if (p.done) finished[p.identity.name] = p.identity;
  }
  if (finished.empty()) return;
  const ReceivedPackets received(ctx);
  bool recorded = false;
  for (const auto& [name, identity] : finished) {
    // Any other file under its name is a new packet.
    const std::optional<std::string> path = finishedPacketFile(ctx, identity);
    if (!path) continue;
    if (received.check(name, packetFingerprint(identity)) == Receipt::Duplicate) continue;
    const File file = ctx.fs.open(*path, OpenMode::Input, Share::DenyNone);
    PacketReader in(file);
    // The call stands left of the || so that it runs for each packet, even after an earlier one
    // has set recorded.
    recorded = recordPacketVersions(ctx, in) || recorded;
  }
  if (!recorded) return;
  const std::string path = writeVersionsFile(ctx);
  ctx.fs.open(path, OpenMode::Input, Share::DenyNone).sync();
  // The directory is synced after the file, so that a newly created name lasts too.
  ctx.fs.syncDirectory(dosDirectoryOf(path));
}

}  // namespace km2
