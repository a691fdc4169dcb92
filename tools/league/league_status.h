// What km2league status shows of each league system, and what the league
// page shows beside it: where its mail goes, when it was last heard from,
// what it runs, and what waits here for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/core/run_context.h"

namespace km2 {

// A system not heard from for longer is marked silent.
inline constexpr long kSilentAfterDays = 7;

struct SystemStatus {
  int system = 0;
  std::string name;     // code page 437, as listed
  std::string address;  // as listed
  bool self = false;
  int hop = 0;  // the system its packets are addressed to from here
  // From versions.net: the version text, trailing blanks removed.
  std::string version;
  // The latest of the date of the last block from it (versions.net) and of
  // the last packet it sent here (ibbs\infile.lst); empty when never.
  std::string lastPacket;
  // Negative when the last packet is dated after today: a clock is wrong.
  std::optional<long> daysSinceLastPacket;
  bool silent = false;
  // ibbs\status.net: the status the game sends it, and the status digit of
  // its last block; empty before the file has the cell.
  std::optional<int> statusSent;
  std::optional<int> statusReceived;
  // ibbs\dates.net: the smoothed round trip of time data, in days.
  std::optional<double> roundTripDays;
  int packetsWaiting = 0;  // packet files in outbound\ for it as next hop
  int blocksWaiting = 0;   // blocks for it in the outbound\outbound.N queues
};

// Files waiting in a folder: the names in order, and where it is as shown.
struct FolderFiles {
  std::string shownPath;
  std::vector<std::string> names;
};

struct LeagueStatus {
  std::string today;                  // mm-dd-yyyy
  std::vector<SystemStatus> systems;  // the listed systems in number order
  FolderFiles inbound;                // the league's packets INBOUND has yet to take
  FolderFiles bad;                    // the rejected packets kept, the newest last
};

// ctx as readGameDirectory left it.
LeagueStatus readLeagueStatus(RunContext& ctx);

}  // namespace km2
