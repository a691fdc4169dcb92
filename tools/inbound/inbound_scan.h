// INBOUND: every received packet checked, forwarded or applied, then the
// league rankings rebuilt. Ends the run itself.
#pragma once

#include "tools/core/run_context.h"

namespace km2 {

void runInbound(RunContext& ctx);

}  // namespace km2
