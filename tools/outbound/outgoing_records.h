// The game's outgoing record files, read once and sorted by destination
// system into the payload of the section each destination gets.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/league_tables.h"

namespace km2 {

// Index = destination system; the records for it in file order, each in its
// packet layout. Empty: the destination gets no section from this file.
using RecordsByDestination = std::array<std::string, kMaxSystem + 1>;

struct SortedRecords {
  RecordsByDestination byDestination;
  // Why each record that no packet can carry was left out ("value 300 does
  // not fit one byte"), in file order.
  std::vector<std::string> dropped;
};

// Each takes the whole content of its file.
SortedRecords sortAssassins(std::string_view content);
SortedRecords sortNotices(std::string_view content);
SortedRecords sortGold(std::string_view content);
SortedRecords sortSpells(std::string_view content);
SortedRecords sortCastleCommands(std::string_view content);
SortedRecords sortReturnedDates(std::string_view content);  // the first record per destination only
SortedRecords sortBounties(std::string_view content);
SortedRecords sortArmies(std::string_view content);

}  // namespace km2
