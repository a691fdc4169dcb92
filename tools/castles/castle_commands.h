// The castle commands that other systems send about the structures of this
// system: army transfers (A), constructions (C), flag (F), treasury guard (G),
// name (N), reserve (S), treasury (T), treasury withdraw (W), outposts built
// through the coordinator (B), attacks (K) and their acknowledgement (R).
#pragma once

#include "tools/castles/castle_command.h"
#include "tools/core/run_context.h"

namespace km2 {

// Applies one command from sender; a letter not listed is ignored.
void applyCastleCommand(RunContext& ctx, int sender, const CastleCommand& command);

}  // namespace km2
