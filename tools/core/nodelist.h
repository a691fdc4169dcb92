// Loading the league tables: km2nodes.kmr groups and HOST lines, hold.kmr,
// versions.net; routing a destination to its next hop.
#pragma once

#include <string>

#include "tools/core/run_context.h"

namespace km2 {

// Fills ctx.league from the nodelist, HOST routing, hold.kmr and (when the
// own system was found) versions.net. Illegal system numbers are logged.
void loadLeagueTables(RunContext& ctx);

// The system a packet for destination is addressed to (the next hop).
int routeFor(const LeagueTables& league, int destination);

// The versions.net text: one 70-character line per system with a name; the
// own system and blank-named systems get a blank version (and their entries
// are cleared).
std::string encodeVersionsFile(LeagueTables& league);
// Rewrites versions.net through a temporary file renamed into place.
void writeVersionsFile(RunContext& ctx);

}  // namespace km2
