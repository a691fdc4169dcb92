// FTS-0001 stored netmail for the front-end mailer: one message per next hop
// and run with the packet file attached, or a text message to one system.
#pragma once

#include <string>
#include <string_view>

#include "tools/driver/run_context.h"

namespace km2 {

enum class NetmailKind { Packet = 0, Broadcast = 1 };

// Packet: returns the full path of the packet file for the next hop towards
// destination (the caller appends its block to it); writes the message when
// this run has none for that hop yet. Broadcast: writes a message carrying
// the text of fileName to destination itself and returns fileName.
// Either way the returned name becomes the current message file.
std::string writeNetmail(RunContext& ctx, int destination, int origin, std::string_view fileName, NetmailKind kind);

}  // namespace km2
