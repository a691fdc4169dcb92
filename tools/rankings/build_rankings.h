// The league rankings INBOUND rebuilds after the last packet: experience,
// bounty, joust and duel winnings, structures, each with the best 100
// characters of the league and (but for the bounty) the systems by their
// players' sum; on the coordinator also the king of the realm.
#pragma once

#include "tools/core/run_context.h"

namespace km2 {

void buildRankings(RunContext& ctx);

}  // namespace km2
