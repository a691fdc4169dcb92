// A member whose BBS address a wrong nodelist left out would stop before it
// read a packet, and so never read the coordinator's mended nodelist that
// waits in its inbound directory. Before such a run stops, it takes that
// nodelist out of the packets waiting, and nothing else of them.
#pragma once

#include <optional>
#include <string>

#include "tools/core/run_context.h"

namespace km2 {

// Replaces km2nodes.kmr with the nodelist section that INBOUND would apply
// last: of the packets waiting that pass INBOUND's checks (a packet of the
// league from a system of the nodelist, its signature, not received yet),
// in their order, the last section of a block from the coordinator for the
// system the packet is addressed to. The packet itself is not touched nor
// counted as received: INBOUND applies it whole later, its nodelist again
// with it (the same bytes). The name of the packet whose section was taken;
// none when no waiting packet carries one, and then nothing is written.
std::optional<std::string> takeCoordinatorNodelist(RunContext& ctx);

}  // namespace km2
