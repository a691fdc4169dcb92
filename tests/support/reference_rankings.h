// Test-only: the rankings evaluated step by step as their rules are worded,
// slot by slot and character by character, with none of the indexing of
// buildRankings; both must give the same files.
#pragma once

#include <map>
#include <string>

#include "tools/core/run_context.h"

namespace km2::testing {

// The content of every file a rebuild writes, by its name in the game
// directory ("xp.net", "ibbs\\bounty.net", "king.kmr" when written).
std::map<std::string, std::string> referenceRankings(RunContext& ctx);

}  // namespace km2::testing
