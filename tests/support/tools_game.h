// The test game as the tools see it.
#pragma once

#include <memory>

#include "tests/support/test_game.h"
#include "tools/core/run_context.h"

namespace km2::testing {

// A run context whose paths all name the game directory (inbound under "in",
// the mail directory under "mail", both made).
std::unique_ptr<RunContext> runContext(TestGame& game);

}  // namespace km2::testing
