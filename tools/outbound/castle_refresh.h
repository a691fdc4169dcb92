// The castle list refresh is step 2 of OUTBOUND, so it lives here with the
// outbound routine. Before the run packs anything it rebuilds castles.net,
// this system's castle list that the run sends to the league; it gives up
// the slots of castles2.kmr held for other systems once they are no longer
// needed here; and it queues in castcom.net the castle commands that are sent
// again on every run until they have taken effect: the coordinator's build
// approvals (B) and the acknowledgements of attacks resolved here (R).
#pragma once

#include "tools/core/run_context.h"

namespace km2 {

// Once per OUTBOUND run, before any packet is made.
void refreshCastleList(RunContext& ctx);

// Whether the castle list that system last sent (its block of
// ibbs\castles.net) shows a structure at (x, y); never for this system or
// for one without a nodelist name.
bool findCastleAt(RunContext& ctx, int system, int x, int y);

}  // namespace km2
