// The league as a tree: the systems below the systems that host them, as
// the HOST lines of the nodelist make it, each with the hop its packets take
// from here and the date it was last heard from.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/core/nodelist.h"
#include "tools/league/league_status.h"

namespace km2 {

// Hosted system -> its host, as routing reads the HOST lines: a word naming
// no system is passed over, a later line wins.
std::map<int, int> hostOfSystems(const std::vector<NodelistGroup>& groups);

std::string leagueTreeHtml(const LeagueStatus& status, const std::map<int, int>& hostOf);

}  // namespace km2
