/*
 * Runs a tools command with one system call failing or killing it, runs it again normally, and
 * checks what the case directory then holds. faultPoints picks the calls from a census,
 * sweepFaults gives each point to runPoint on several threads, and checkPoint does the two runs
 * and their checks. The reports are merged into one SweepResult, grouped by the invariant broken.
 * A fault is addressed by the kind of call and its occurrence, so a run must make the same calls
 * as the census did.
 */
#include "tests/reliability/fault_sweep.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "tests/reliability/league_fixture.h"
#include "tests/reliability/tool_runner.h"

namespace km2::reliability {

namespace {

// A kind with no more calls than this is swept in full even when the error
// sweeps stride: renames, deletions and truncations are few and each matters.
constexpr int kRareKind = 24;

// Compares only at the start of the text and after each line feed, so "Error #" in the middle of a
// line does not count.
bool hasLineStarting(const std::string& text, std::string_view start) {
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, start.size(), start) == 0) return true;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// A killed run must have been killed where the census said. A run failed on
// a file of the case must end through the error trap and say so; a failure
// in loading a library or in writing to the console may end it otherwise.
void checkFaultTookEffect(const FaultPoint& point, const RunResult& run, const CaseDir& dir, CheckReport& report) {
  // Returns at once, because a run that was stopped for hanging would also fail the checks below
  // and bury the real finding.
  if (run.timedOut) {
    report.fail("a run hangs", "the run with the fault " + run.describe());
    return;
  }
  // SIGKILL cannot be caught, so no error message or log line is asked of a killed run.
  if (point.fault == FaultKind::Kill) {
    if (!run.killed()) report.fail("the fault point is not reached", "the run " + run.describe());
    return;
  }
  if (!point.call.onCaseFiles) return;
  // One text for all three checks below, so that SweepResult::add puts them under a single
  // invariant.
  constexpr std::string_view kUnreported = "a failed run does not end through the error trap";
  if (run.exited && run.exitStatus == 0) report.fail(std::string(kUnreported), "the run exited with status 0");
  if (!hasLineStarting(run.console, "Error #")) {
    report.fail(std::string(kUnreported), "no \"Error #\" line; the console ends \"" + lastLineOf(run.console) + "\"");
  }
  // The log is looked at only if it was open when the call failed. A log that is not found counts
  // as an empty last line and so as a failure.
  if (point.call.logOpen) {
    const auto log = findIgnoringCase(dir.game(), "kmtools.log");
    const std::string last = log ? lastLineOf(readFile(*log)) : "";
    if (last.find("Aborting!") == std::string::npos) {
      report.fail(std::string(kUnreported), "kmtools.log ends \"" + last + "\"");
    }
  }
}

CheckReport runPoint(const Scenario& scenario, const FaultPoint& point, ScratchArea& scratch) {
  const CaseDir dir = scratch.newCase();
  CheckReport report;
  try {
    scenario.writeCase(dir);
    // The sweep has nothing to do between the two runs; other callers can pass a function that
    // looks at the directory in the state the fault left.
    report = checkPoint(scenario, point, dir, [] {});
  } catch (const std::exception& e) {
    report.fail("the harness could not check the point", e.what());
  }
  scratch.discard(dir);
  return report;
}

// The cores this process may run on, as taskset or a container limits them.
int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The fallback may be 0 when the count is unknown; onEveryCore raises it to 2.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
  return CPU_COUNT(&set);
}

}  // namespace

CheckReport checkPoint(const Scenario& scenario, const FaultPoint& point, const CaseDir& dir,
                       const std::function<void()>& afterFault) {
  // Declared outside the try, so that violations found before an exception are still reported.
  CheckReport report;
  try {
    const RunResult faulty = runInCase(dir, toolsCommand(scenario.command, injectionPrefix(point)));
    checkFaultTookEffect(point, faulty, dir, report);
    afterFault();
    // Checked before the second run, which could clear away the traces. A report of its own lets
    // each invariant get the prefix that tells it from the same one broken at the end.
    CheckReport rightAfter;
    checkMailerFindsNoDeadFile(dir, rightAfter);
    for (Violation& v : rightAfter.violations) report.fail("right after the fault: " + v.invariant, v.detail);

    const RunResult rerun = runInCase(dir, toolsCommand(scenario.command));
    // A bad end is noted but does not stop the check: the final state is still examined.
    if (!rerun.endedNormally()) {
      report.fail("the normal run after the fault does not end normally",
                  "it " + rerun.describe() + "; its console ends \"" + lastLineOf(rerun.console) + "\"");
    }
    CheckReport final = scenario.checkFinal(dir);
    // Appended, not assigned, to keep what the earlier steps found. The record counts come from
    // the final check alone.
    report.violations.insert(report.violations.end(), final.violations.begin(), final.violations.end());
    report.recordsChecked = final.recordsChecked;
    report.recordsTwice = final.recordsTwice;
  } catch (const std::exception& e) {
    report.fail("the harness could not check the point", e.what());
  }
  return report;
}

const Scenario& outboundScenario() {
  // Built once on the first call, which C++ makes safe between threads, and kept to the end of the
  // program, so the reference stays valid.
  static const Scenario scenario{"OUTBOUND", writeOutboundCase, checkOutboundFinal};
  return scenario;
}

const Scenario& inboundScenario() {
  static const Scenario scenario{"INBOUND", writeInboundCase, checkInboundFinal};
  return scenario;
}

std::string faultName(FaultKind fault) {
  switch (fault) {
    case FaultKind::Kill:
      return "kill";
    case FaultKind::DiskFull:
      return "ENOSPC";
    case FaultKind::IoError:
      return "EIO";
  }
  return "?";
}

std::vector<std::string> injectionPrefix(const FaultPoint& point) {
  const std::string action = point.fault == FaultKind::Kill       ? "signal=KILL"
                             : point.fault == FaultKind::DiskFull ? "error=ENOSPC"
                                                                  : "error=EIO";
  const std::string& kind = point.call.kind;
  // The third rename on a full disk gives "inject=rename:error=ENOSPC:when=3". Tracing is limited
  // to that kind, and the tools command follows this prefix.
  const std::string inject = "inject=" + kind + ":" + action + ":when=" + std::to_string(point.call.occurrence);
  return {straceBinary(), "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + kind, "-e", inject};
}

std::string FaultPoint::describe() const { return faultName(fault) + " at " + call.describe(); }

std::vector<FaultPoint> faultPoints(const Census& census, FaultKind fault, std::size_t mostErrorPoints) {
  // Rounded up, so that the stride alone picks no more than mostErrorPoints: 1000 calls with a
  // limit of 300 give stride 4 and 250 points. The limit must not be 0 for the error faults. Kills
  // are tried at each call.
  const std::size_t stride =
      fault == FaultKind::Kill
          ? 1
          : std::max<std::size_t>(1, (census.calls.size() + mostErrorPoints - 1) / mostErrorPoints);
  std::vector<FaultPoint> points;
  for (std::size_t i = 0; i < census.calls.size(); ++i) {
    const TracedCall& call = census.calls[i];
    // Calls of rare kinds are added whatever their index, so the result can exceed
    // mostErrorPoints.
    if (i % stride == 0 || census.countByKind.at(call.kind) <= kRareKind) points.push_back({fault, call});
  }
  return points;
}

void SweepResult::add(const std::string& point, const CheckReport& report) {
  ++pointsTried;
  recordsChecked += report.recordsChecked;
  recordsTwice += report.recordsTwice;
  // Groups a point's violations, so that it adds one line for each invariant: three of the same
  // kind give the first detail and "(and 2 more)".
  std::map<std::string, std::vector<std::string>> details;
  for (const Violation& v : report.violations) details[v.invariant].push_back(v.detail);
  for (const auto& [invariant, all] : details) {
    const std::string more = all.size() > 1 ? " (and " + std::to_string(all.size() - 1) + " more)" : "";
    failures[invariant].push_back(point + ": " + all.front() + more);
  }
}

std::string SweepResult::summaryLine(const std::string& what, const std::string& unit) const {
  return what + ": " + std::to_string(pointsTried) + " " + unit + " tried, " + std::to_string(recordsChecked) +
         " records checked, " + std::to_string(recordsTwice) + " records applied twice";
}

SweepResult sweepFaults(const Scenario& scenario, const std::vector<FaultPoint>& points, ScratchArea& scratch) {
  // Sized before the threads start; each job writes only its own element, so no lock is needed.
  std::vector<CheckReport> reports(points.size());
  onEveryCore(points.size(), [&](std::size_t i) { reports[i] = runPoint(scenario, points[i], scratch); });
  SweepResult result;
  // Added in the order of the points, so the result does not depend on which thread finished
  // first.
  for (std::size_t i = 0; i < points.size(); ++i) result.add(points[i].describe(), reports[i]);
  return result;
}

// A job must not let an exception out, since one that leaves a thread's function ends the whole
// program.
void onEveryCore(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  const std::size_t workers = std::max(2, usableCores());
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      // The atomic increment gives each index to exactly one worker, and a slow job holds up only
      // its own. With 3 jobs and 8 workers the counter ends at 11, as each worker takes one index
      // past the end before it stops.
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  }
  // The threads use next, count and job by reference, so all must end before this function
  // returns.
  for (std::thread& t : threads) t.join();
}

}  // namespace km2::reliability
