// The sweep: a fresh case for each fault point, a run of the command stopped
// or failed at that system call, the check of what the mailer would find
// right then, a normal run, and the check of the league's data after it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/reliability/case_dir.h"
#include "tests/reliability/invariants.h"
#include "tests/reliability/syscall_census.h"

namespace km2::reliability {

struct Scenario {
  std::string command;
  void (*writeCase)(const CaseDir& dir);
  CheckReport (*checkFinal)(const CaseDir& dir);
};
const Scenario& outboundScenario();
const Scenario& inboundScenario();

enum class FaultKind { Kill, DiskFull, IoError };
std::string faultName(FaultKind fault);  // "kill", "ENOSPC", "EIO"

struct FaultPoint {
  FaultKind fault;
  TracedCall call;
  std::string describe() const;
};

// strace and its options that make the fault at the point.
std::vector<std::string> injectionPrefix(const FaultPoint& point);

// A kill at every call of the census; an error at every call too while there
// are at most mostErrorPoints, else at an even stride that still takes every
// call of the rarer kinds.
std::vector<FaultPoint> faultPoints(const Census& census, FaultKind fault, std::size_t mostErrorPoints);

struct SweepResult {
  int pointsTried = 0;
  long recordsChecked = 0;
  long recordsTwice = 0;
  // By invariant, one "point: detail" for each point that breaks it, in the order of the points.
  std::map<std::string, std::vector<std::string>> failures;

  void add(const std::string& point, const CheckReport& report);
  std::string summaryLine(const std::string& what, const std::string& unit = "points") const;
};

// One point on a case laid out in dir: the run with the fault, afterFault
// (what a power cut then leaves, or nothing), the check of what the mailer
// would find right then, a normal run and the check of the league's data.
CheckReport checkPoint(const Scenario& scenario, const FaultPoint& point, const CaseDir& dir,
                       const std::function<void()>& afterFault);

SweepResult sweepFaults(const Scenario& scenario, const std::vector<FaultPoint>& points, ScratchArea& scratch);

// Runs job(0) to job(count - 1) on as many threads as the machine has cores.
void onEveryCore(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace km2::reliability
