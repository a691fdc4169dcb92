// The game's outgoing record files, read and sorted by destination system
// into the payload of the section each destination gets.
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

struct OutgoingRecord {
  std::size_t begin = 0;  // its bytes in the content
  std::size_t end = 0;
  int destination = 0;  // 0 names no system
  std::string packed;   // its packet layout; empty when it is never sent
  // Why no packet can carry it ("value 300 does not fit one byte").
  std::string dropped;
  // The content ends inside it: the game may still be writing it.
  bool cut = false;
};

// The records of one file in file order.
using SortedRecords = std::vector<OutgoingRecord>;

// The packet layouts of the records for each destination, in file order.
RecordsByDestination byDestination(const SortedRecords& sorted);

// Each takes the whole content of its file. Where the content ends inside a
// record, its missing lines read as empty texts, and the record is cut.
SortedRecords sortAssassins(std::string_view content);
SortedRecords sortNotices(std::string_view content);
SortedRecords sortGold(std::string_view content);
SortedRecords sortSpells(std::string_view content);
SortedRecords sortCastleCommands(std::string_view content);
SortedRecords sortReturnedDates(std::string_view content);  // the first record per destination only
SortedRecords sortBounties(std::string_view content);
SortedRecords sortArmies(std::string_view content);

}  // namespace km2
