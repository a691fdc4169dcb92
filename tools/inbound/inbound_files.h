// File helpers of the inbound routine.
#pragma once

#include <string_view>
#include <vector>

#include "tools/core/run_context.h"
#include "tools/inbound/packet_name.h"

namespace km2 {

// Copies source byte for byte to target: the target is created empty (or
// truncated), then every byte of the source is appended. Both are opened shared;
// a new target keeps the case of its name (packet files are upper case).
void copyFile(FileSystem& fs, std::string_view sourceDosPath, std::string_view targetDosPath);

// Keeps only the last 199 lines of a file of the game directory, dropping the
// empty ones among them; creates the file empty when it is missing. The file
// is rewritten through a temporary file renamed into place.
void trimToLastLines(RunContext& ctx, std::string_view name);

// The listing: the inbound directory's packets, in the order of their names,
// those of each sender and next hop in the order written (orderByCounter);
// none when the mailer has not made the directory yet. A name that the
// listing rules would cut into another name stands for no DOS file and is
// left alone, like any file that is not a packet; a second arrival that the
// mailer renamed is the packet of the name before the mailer's suffix.
std::vector<ListedPacket> listInboundPackets(RunContext& ctx);

}  // namespace km2
