// Two runs of one command started at the same moment on one game directory,
// as two nightly jobs that overlap: both end normally and the league's data
// comes out as from one run.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/reliability/fault_sweep.h"
#include "tests/reliability/sweep_report.h"
#include "tests/reliability/tool_runner.h"

namespace km2::reliability {
namespace {

constexpr std::size_t kRounds = 8;

// The case is checked only after both runs are over. Failures of the runs themselves and of the
// final data go into one report.
CheckReport runTwoAtOnce(const Scenario& scenario, ScratchArea& scratch) {
  const CaseDir dir = scratch.newCase();
  CheckReport report;
  scenario.writeCase(dir);
  const std::vector<RunResult> runs =
      runTogetherInCase(dir, {toolsCommand(scenario.command), toolsCommand(scenario.command)});
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].endedNormally()) {
      report.fail("a run started together with another does not end normally",
                  "run " + std::to_string(i + 1) + " " + runs[i].describe() + "; its console ends \"" +
                      lastLineOf(runs[i].console) + "\"");
    }
  }
  const CheckReport final = scenario.checkFinal(dir);
  // Added to the list instead of replacing it, or the failures of the two runs noted above would
  // be lost.
  report.violations.insert(report.violations.end(), final.violations.begin(), final.violations.end());
  report.recordsChecked = final.recordsChecked;
  report.recordsTwice = final.recordsTwice;
  scratch.discard(dir);
  return report;
}

class ConcurrentRuns : public ::testing::TestWithParam<std::string> {};

TEST_P(ConcurrentRuns, TwoRunsAtOnceEndNormallyAndCarryEveryRecordOnce) {
  // Any parameter other than "OUTBOUND" selects the inbound scenario; the suite below passes just
  // these two.
  const Scenario& scenario = GetParam() == "OUTBOUND" ? outboundScenario() : inboundScenario();
  ScratchArea scratch;
  std::vector<CheckReport> reports(kRounds);
  // Rounds run side by side, each in its own case directory and with its own element of reports,
  // so no lock is needed. The results are added up only after all threads have ended, in the order
  // of the rounds.
  onEveryCore(kRounds, [&](std::size_t i) { reports[i] = runTwoAtOnce(scenario, scratch); });
  SweepResult result;
  for (std::size_t i = 0; i < kRounds; ++i) result.add("round " + std::to_string(i + 1), reports[i]);
  const std::string what = scenario.command + " two at once";
  std::printf("%s\n", result.summaryLine(what, "rounds").c_str());
  reportFailures(result, what, "rounds");
}

INSTANTIATE_TEST_SUITE_P(Commands, ConcurrentRuns, ::testing::Values("OUTBOUND", "INBOUND"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace km2::reliability
