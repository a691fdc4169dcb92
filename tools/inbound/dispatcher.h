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

}  // namespace km2
