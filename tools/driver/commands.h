// The command routines that start-up hands control to. Each ends the run
// itself (normalEnd, showHelp or the error trap) except runOutbound, after
// which the dispatcher ends the run normally.
#pragma once

#include "tools/core/run_context.h"

namespace km2 {

void runSetupEditor(RunContext& ctx);    // SETUP
void runCreate(RunContext& ctx);         // CREATE
void runInbound(RunContext& ctx);        // INBOUND
void broadcastMessage(RunContext& ctx);  // MSG <file>
void runOutbound(RunContext& ctx);       // OUTBOUND

}  // namespace km2
