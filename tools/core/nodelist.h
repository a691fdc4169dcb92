// Loading the league tables: km2nodes.kmr groups and HOST lines, hold.kmr,
// versions.net; routing a destination to its next hop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/core/run_context.h"

namespace km2 {

// Fills ctx.league from the nodelist, HOST routing, hold.kmr and (when the
// own system was found) versions.net. Illegal system numbers are logged.
void loadLeagueTables(RunContext& ctx);

// One group of four lines of km2nodes.kmr as the loader reads it, for a
// sysop's lint: where it starts, what it names and how much of it is there.
struct NodelistGroup {
  int firstLine = 0;  // from 1
  int lines = 0;      // 4 but for a group cut short by the end of the file
  int system = 0;     // 0 when the number line holds no system number
  std::string numberLine;
  std::string name;
  std::string address;
  // The words after HOST on the number line, as the loader reads them.
  std::vector<std::string> hostWords;
};
std::vector<NodelistGroup> readNodelistGroups(std::string_view content);

// The system number a nodelist number or HOST word stands for, 0 for none.
int nodelistSystemNumber(std::string_view text);

// The system a packet for destination is addressed to (the next hop).
int routeFor(const LeagueTables& league, int destination);

// The versions.net text: one 70-character line per system with a name; the
// own system and blank-named systems get a blank version (and their entries
// are cleared).
std::string encodeVersionsFile(LeagueTables& league);
// Rewrites versions.net through a temporary file renamed into place, not
// synced; returns its path.
std::string writeVersionsFile(RunContext& ctx);

}  // namespace km2
