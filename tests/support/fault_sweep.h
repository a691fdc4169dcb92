// The sweep: a command run with the fault at every point 1..total of its
// operations (a copy of the fixture each time), then run again as the next
// cron run (or the sysop) starts it, and checked: nothing lost, nothing
// applied or sent twice, no torn file.
//
// Per point: the faulted run; the game's play (a player's turn, records
// queued) as the scenario plays it; with a persistent error, more runs while
// the file stays unwritable; then the normal runs; after every run the
// scenario's afterRun (the mailer takes what it finds, what must hold at any
// time), and at the end its check. A power cut also comes once after the end of a run
// that finished (point total + 1): what a finished run promised must survive
// it. A scenario that a person starts (an editor, CREATE) is not run again
// after a run that finished. A random power cut is drawn at every point with
// several seeds, each a run of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fault_file_system.h"

namespace km2::testing {

enum class SweepMode { Kill, FailOnce, FailPersistent, PowerCut, PowerCutStrict, PowerCutRandom };
inline constexpr SweepMode kSweepModes[] = {SweepMode::Kill,     SweepMode::FailOnce,       SweepMode::FailPersistent,
                                            SweepMode::PowerCut, SweepMode::PowerCutStrict, SweepMode::PowerCutRandom};
std::string modeName(SweepMode mode);           // "kill", "error once", ...
std::string sweepModeTestName(SweepMode mode);  // the same without blanks and commas, for a test name

// What one point's runs left, as the scenario counts it.
struct SweepReport {
  int checked = 0;                    // records (or files) looked at
  int doubled = 0;                    // applied or sent more than once
  int lost = 0;                       // not applied or sent at all
  std::vector<std::string> problems;  // a torn file, a message without its packet, ...

  // One record that should be there `expected` times and is there `found` times.
  void count(int found, int expected, const std::string& what);
  void problem(std::string text) { problems.push_back(std::move(text)); }
  bool clean() const { return doubled == 0 && lost == 0 && problems.empty(); }
};

class SweepScenario {
 public:
  virtual ~SweepScenario() = default;
  // One run of the command on fs. A DosError ends it as the error trap would.
  virtual void run(FileSystem& fs) = 0;
  // After every run, on the files it left.
  virtual void afterRun(MemoryFileSystem& /*fs*/, SweepReport& /*report*/) {}
  // Once, between the faulted run and the next: the game, which the sysop
  // does not stop for a run that died.
  virtual void playGame(MemoryFileSystem& /*fs*/) {}
  // After the last run.
  virtual void check(MemoryFileSystem& fs, SweepReport& report) = 0;
};

struct SweepSettings {
  std::string command;  // named in the summary line
  // Cron starts the next run whatever the last one did; a person does not
  // start an editor again after it said it saved.
  bool rerunAfterFinishedRun = true;
  int onceError = kDiskFull;
  int persistentError = kPathFileAccess;
  int runsWhileUnwritable = 3;  // the faulted run and the ones after it, before the sysop mends the file
  int normalRuns = 1;           // after the faulted ones
  int seeds = 3;                // random power cuts drawn at each point
};

struct SweepResult {
  SweepMode mode = SweepMode::Kill;
  int points = 0;
  int seeds = 1;  // runs per point
  long checked = 0;
  long doubled = 0;
  long lost = 0;
  int failingPoints = 0;                   // points with a failing run
  int failingRuns = 0;                     // runs that failed, of points x seeds
  std::vector<std::string> firstFailures;  // "point 17 seed 1702:" and its problems, for the first few runs

  // "sweep OUTBOUND kill: 140 points x 1 seed, 2380 records checked, 0 lost, 0 doubled"
  std::string summaryLine(const std::string& command) const;
  std::string failures() const;  // the first failing points, one a line
};

using ScenarioMaker = std::function<std::unique_ptr<SweepScenario>()>;

// The operations of one normal run on a copy of the fixture.
int countOperations(const MemoryFileSystem& fixture, const ScenarioMaker& makeScenario);

SweepResult sweep(const MemoryFileSystem& fixture, const ScenarioMaker& makeScenario, SweepMode mode,
                  const SweepSettings& settings);

}  // namespace km2::testing
