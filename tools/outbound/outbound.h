// OUTBOUND: one packet block per league system from the game's outgoing
// files, appended to the packet file of its next hop, every packet signed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "tools/core/run_context.h"

namespace km2 {

// OUTBOUND; the dispatcher ends the run normally after it.
void runOutbound(RunContext& ctx);

// The content of ibbs\status.net, empty when there is none; a run reads it
// once.
std::string readStatusCells(RunContext& ctx);
// The status digit of blocks for system: its byte of the status cells when
// 0..3, else 1.
char statusDigit(std::string_view statusCells, int system);

// Coordinator only: whether the nodelist differs from the copy last sent,
// or the one run in about thirty that resends it anyway.
bool checkNodelist(RunContext& ctx);

// The packet files of a run being built, by packet path, open until signed.
using OpenPackets = std::map<std::string, File>;

// Names the packet file for destination through the netmail writer and
// appends a new block header with its status digit at its end.
File& startPacket(RunContext& ctx, OpenPackets& packets, int destination, char status);

}  // namespace km2
