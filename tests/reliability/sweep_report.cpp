/*
 * Adds each broken invariant as a non-fatal GoogleTest failure, so one call reports them all and
 * the calling test goes on.
 */
#include "tests/reliability/sweep_report.h"

#include <gtest/gtest.h>

namespace km2::reliability {

namespace {
constexpr std::size_t kExamples = 3;
}

void reportFailures(const SweepResult& result, const std::string& what, const std::string& unit) {
  for (const auto& [invariant, cases] : result.failures) {
    std::string examples;
    // Fewer than three cases are all shown.
    for (std::size_t i = 0; i < cases.size() && i < kExamples; ++i) examples += "\n    " + cases[i];
    ADD_FAILURE() << what << ": " << invariant << " (at " << cases.size() << " of " << result.pointsTried << " " << unit
                  << "), e.g." << examples;
  }
}

}  // namespace km2::reliability
