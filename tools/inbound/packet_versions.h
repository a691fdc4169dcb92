// The versions that the blocks of the packets received carry (versions.net)
// after a run that stopped: the packets it had applied whole are listed as
// received by the next run's recovery, which does not read them again.
#pragma once

#include "tools/core/run_context.h"

namespace km2 {

// Before recoverInterruptedInbound: the versions of the journal's finished
// packets that are not listed as received yet go into versions.net, which
// survives a power cut before they are listed.
void keepVersionsOfFinishedPackets(RunContext& ctx);

}  // namespace km2
