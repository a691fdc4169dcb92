// outbound\outbound.N: the blocks waiting to be passed on to next hop N,
// appended by INBOUND and put in front of the next packet to N by OUTBOUND.
#pragma once

#include <string>

#include "tools/core/run_context.h"

namespace km2 {

inline std::string forwardQueueFile(const RunContext& ctx, int hop) {
  return ctx.gameFile("outbound\\outbound." + std::to_string(hop));
}

}  // namespace km2
