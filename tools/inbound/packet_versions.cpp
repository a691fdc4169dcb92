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
  std::map<std::string, std::uint64_t> finished;  // name -> size
  for (const JournalPacket& p : readJournalOf(ctx).packets) {
    if (p.done) finished[p.identity.name] = p.identity.size;
  }
  if (finished.empty()) return;
  const ReceivedPackets received(ctx);
  bool recorded = false;
  for (const auto& [name, size] : finished) {
    if (received.contains(name)) continue;
    // A file under its name of another size is a new packet.
    const std::optional<File> file = ctx.fs.openIfExists(ctx.inboundPath + name, OpenMode::Input, Share::DenyNone);
    if (!file || file->size() != size) continue;
    PacketReader in(*file);
    recorded = recordPacketVersions(ctx, in) || recorded;
  }
  if (!recorded) return;
  const std::string path = writeVersionsFile(ctx);
  ctx.fs.open(path, OpenMode::Input, Share::DenyNone).sync();
  ctx.fs.syncDirectory(dosDirectoryOf(path));
}

}  // namespace km2
