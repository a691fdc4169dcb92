// INBOUND: every received packet checked, forwarded or applied, then the
// league rankings rebuilt. Ends the run itself.
#pragma once

#include <functional>

#include "tools/core/run_context.h"

namespace km2 {

// What the run does once the rankings are rebuilt (the league page).
using AfterRankings = std::function<void(RunContext&)>;

void runInbound(RunContext& ctx, const AfterRankings& afterRankings = {});

}  // namespace km2
