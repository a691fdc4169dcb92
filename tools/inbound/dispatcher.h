// The section dispatcher: applies a packet addressed to this system block by
// block, queues blocks for other systems in outbound\outbound.N, and skips
// blocks it cannot place.
#pragma once

#include "tools/core/run_context.h"
#include "tools/inbound/packet_progress.h"

namespace km2 {

void dispatchPacket(RunContext& ctx, const File& packet, PacketProgress& steps);
// The same over a packet read already (one held in memory).
void dispatchPacket(RunContext& ctx, PacketReader& in, PacketProgress& steps);

// Only the versions its blocks' headers carry, into the league's table, for
// a packet applied by a run that stopped before it wrote them: its blocks
// are walked, nothing is applied or logged. Returns whether it had any.
bool recordPacketVersions(RunContext& ctx, PacketReader& in);

}  // namespace km2
