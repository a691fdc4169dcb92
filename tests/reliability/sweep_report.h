// Turns the violations of a sweep into test failures, one per invariant,
// each with its count and its first examples.
#pragma once

#include <string>

#include "tests/reliability/fault_sweep.h"

namespace km2::reliability {

void reportFailures(const SweepResult& result, const std::string& what, const std::string& unit = "points");

}  // namespace km2::reliability
