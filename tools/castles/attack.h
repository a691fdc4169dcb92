// Attacks on the structures of this system (K) and, on the attacker's
// system, the acknowledgement that an attack was resolved (R).
//
// The defender's system acknowledges an extended attack at once with an R
// command and keeps a ReturnEntry in ibbs\retatt.net, from which OUTBOUND
// sends the R again until the entry ages out.
#pragma once

#include "tools/castles/castle_command.h"
#include "tools/core/run_context.h"

namespace km2 {

void attackStructure(RunContext& ctx, int sender, const CastleCommand& command);

// Clears the attacker's AttackRecord of ibbs\attacks.net whose attackId is x.
void acknowledgeAttack(RunContext& ctx, const CastleCommand& command);

}  // namespace km2
