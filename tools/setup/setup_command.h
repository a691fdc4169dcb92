// SETUP: the setup editor, after start-up has read or defaulted km2.cfg.
#pragma once

#include "tools/core/run_context.h"

namespace km2 {

void runSetupEditor(RunContext& ctx);

}  // namespace km2
