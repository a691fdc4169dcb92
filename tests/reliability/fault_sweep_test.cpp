// Each command of the league's exchange, stopped or failed at every system
// call that can change a file, then run again: the league's data survives.
#include "tests/reliability/fault_sweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#include "tests/reliability/sweep_report.h"
#include "tests/reliability/tool_runner.h"

namespace km2::reliability {
namespace {

// Kills are swept at every point; errors at an even stride beyond this many,
// to keep the whole program within a few minutes on two cores should the
// runs come to make many more calls.
constexpr std::size_t kMostErrorPoints = 600;

const Scenario& scenarioNamed(const std::string& command) {
  return command == "OUTBOUND" ? outboundScenario() : inboundScenario();
}

class FaultSweep : public ::testing::TestWithParam<std::tuple<std::string, FaultKind>> {};

TEST_P(FaultSweep, LeagueDataSurvivesTheFaultAndTheNextRun) {
  ASSERT_FALSE(straceBinary().empty()) << "strace is not installed (scripts/install-deps installs it)";
  const auto& [command, fault] = GetParam();
  const Scenario& scenario = scenarioNamed(command);
  ScratchArea scratch;
  const CaseDir censusCase = scratch.newCase();
  scenario.writeCase(censusCase);
  const Census census = takeCensus(censusCase, command);
  std::string counts;
  for (const auto& [kind, count] : census.countByKind) counts += " " + kind + " " + std::to_string(count);
  std::printf("%s makes these calls:%s\n", command.c_str(), counts.c_str());
  const std::vector<FaultPoint> points = faultPoints(census, fault, kMostErrorPoints);
  ASSERT_FALSE(points.empty()) << "the traced run of " << command << " made no call that changes a file";

  const SweepResult result = sweepFaults(scenario, points, scratch);
  const std::string what = command + " " + faultName(fault);
  std::printf("%s\n", result.summaryLine(what).c_str());
  EXPECT_EQ(result.pointsTried, static_cast<int>(points.size()));
  reportFailures(result, what);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCall, FaultSweep,
    ::testing::Combine(::testing::Values("OUTBOUND", "INBOUND"),
                       ::testing::Values(FaultKind::Kill, FaultKind::DiskFull, FaultKind::IoError)),
    [](const auto& info) { return std::get<0>(info.param) + "_" + faultName(std::get<1>(info.param)); });

}  // namespace
}  // namespace km2::reliability
