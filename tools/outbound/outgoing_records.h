// The game's outgoing record files, read once and sorted by destination
// system into the payload of the section each destination gets.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tools/driver/league_tables.h"

namespace km2 {

// Index = destination system; the records for it in file order, each in its
// packet layout. Empty: the destination gets no section from this file.
using RecordsByDestination = std::array<std::string, kMaxSystem + 1>;

// Each takes the whole content of its file.
RecordsByDestination sortAssassins(std::string_view content);
RecordsByDestination sortNotices(std::string_view content);
RecordsByDestination sortGold(std::string_view content);
RecordsByDestination sortSpells(std::string_view content);
RecordsByDestination sortCastleCommands(std::string_view content);
RecordsByDestination sortReturnedDates(std::string_view content);  // the first record per destination only
RecordsByDestination sortBounties(std::string_view content);
RecordsByDestination sortArmies(std::string_view content);

}  // namespace km2
