// MSG <file>: the text file sent as netmail to every league system. Ends the
// run itself.
#pragma once

#include "tools/core/run_context.h"

namespace km2 {

void broadcastMessage(RunContext& ctx);

}  // namespace km2
