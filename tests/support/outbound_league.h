// The test league with OUTBOUND run on it, for the outbound tests.
#pragma once

#include <memory>
#include <string_view>

#include "tests/support/test_league.h"

namespace km2::testing {

// Runs OUTBOUND in a fresh context of the league and returns it.
std::unique_ptr<RunContext> outboundRun(TestLeague& league, std::string_view mailer = "[None]");

}  // namespace km2::testing
