/*
 * Runs a scenario again and again on copies of a fixture, with the fault at a different operation
 * each time, and adds up what was lost, doubled or torn. sweep first counts the operations of one
 * undisturbed run, then makes a new Point for each point and seed. A Point carries one store
 * through the faulted run, the game's play, the runs with unwritable files and the normal runs,
 * and hands back its report. What lasts from one run to the next is the store, the scenario object
 * and the report; each run gets its own file system object over that store.
 */
#include "tests/support/fault_sweep.h"

#include <cctype>
#include <set>

namespace km2::testing {

namespace {

constexpr std::size_t kFailuresShown = 8;

bool cutsPower(SweepMode mode) {
  return mode == SweepMode::PowerCut || mode == SweepMode::PowerCutStrict || mode == SweepMode::PowerCutRandom;
}

// Operations are numbered from 1, so a point past the last one gives a plan that never fires. The
// seed is set in every mode, though sweep shows it just for the random cut.
FaultPlan planFor(SweepMode mode, int point, std::uint64_t seed, const SweepSettings& settings) {
  FaultPlan plan;
  plan.at = point;
  plan.seed = seed;
  switch (mode) {
    case SweepMode::Kill:
      plan.kind = FaultKind::Kill;
      break;
    case SweepMode::FailOnce:
      plan.kind = FaultKind::Fail;
      plan.error = settings.onceError;
      break;
    case SweepMode::FailPersistent:
      plan.kind = FaultKind::Fail;
      plan.error = settings.persistentError;
      plan.persistent = true;
      break;
    case SweepMode::PowerCut:
      plan.kind = FaultKind::PowerCut;
      break;
    case SweepMode::PowerCutStrict:
      plan.kind = FaultKind::PowerCutStrict;
      break;
    case SweepMode::PowerCutRandom:
      plan.kind = FaultKind::PowerCutRandom;
      break;
  }
  return plan;
}

// The seed of the random power cut of one run at a point, its runs numbered
// from 1: shown with a failure, so that the run can be made again.
std::uint64_t sweepSeed(int point, int run) { return static_cast<std::uint64_t>(point) * 100 + run; }

// A run that a fault ends: a DosError is the end the error trap makes.
void runFaulted(SweepScenario& scenario, FileSystem& fs) {
  // Only these two exceptions are an expected end. Any other passes through and ends the whole
  // sweep.
  try {
    scenario.run(fs);
  } catch (const DosError&) {
  } catch (const RunKilled&) {
  }
}

// One point with one seed, from the fault to the final check. An object serves a single call of
// run, because the store and the report keep what that call left in them.
class Point {
 public:
  Point(const MemoryFileSystem& fixture, const ScenarioMaker& makeScenario)
      : store_(fixture.store()->copy()), dir_(fixture.currentDir()), scenario_(makeScenario()) {}

  SweepReport run(SweepMode mode, int point, std::uint64_t seed, const SweepSettings& settings) {
    bool finished = false;
    std::set<std::string> unwritable;
    {
      MemoryFileSystem memory(store_, dir_);
      FaultFileSystem faults(memory, planFor(mode, point, seed, settings));
      runFaulted(*scenario_, faults);
      // No fault has struck when the point lies past the last operation, as total + 1 does. In the
      // power cut modes the cut is then made here, once the scenario has returned.
      finished = !faults.faulted();
      if (finished && mode == SweepMode::PowerCutRandom) {
        faults.cutPowerAtRandom();
      } else if (finished && cutsPower(mode)) {
        faults.cutPower(mode == SweepMode::PowerCutStrict);
      }
      // Taken out before faults ends with this block: the loop below must keep the same files
      // failing.
      unwritable = faults.unwritable();
    }
    afterRun();
    {
      MemoryFileSystem memory(store_, dir_);
      scenario_->playGame(memory);
    }
    // Starts at 1 because the faulted run counts as the first: runsWhileUnwritable = 3 gives two
    // more runs here. With no unwritable file there are none.
    for (int run = 1; run < settings.runsWhileUnwritable && !unwritable.empty(); ++run) {
      MemoryFileSystem memory(store_, dir_);
      FaultPlan stillUnwritable;
      stillUnwritable.error = settings.persistentError;
      stillUnwritable.unwritable = unwritable;
      FaultFileSystem faults(memory, stillUnwritable);
      runFaulted(*scenario_, faults);
      afterRun();
    }
    // When a finished run is not to be repeated, check sees what that one run left, so nothing can
    // repair it first.
    for (int run = 0; run < settings.normalRuns && (!finished || settings.rerunAfterFinishedRun); ++run) {
      MemoryFileSystem memory(store_, dir_);
      // The faults are over by now, so an error is a problem to report and not an end to swallow
      // as in runFaulted. The steps after it still run.
      try {
        scenario_->run(memory);
      } catch (const DosError& e) {
        report_.problem(std::string("a normal run after the fault failed: ") + e.what());
      }
      afterRun();
    }
    MemoryFileSystem memory(store_, dir_);
    scenario_->check(memory, report_);
    return report_;
  }

 private:
  void afterRun() {
    MemoryFileSystem memory(store_, dir_);
    scenario_->afterRun(memory, report_);
  }

  std::shared_ptr<MemoryStore> store_;
  std::filesystem::path dir_;
  // One object for all the runs of the point, so what a scenario counts in its members carries
  // over into check.
  std::unique_ptr<SweepScenario> scenario_;
  SweepReport report_;
};

}  // namespace

std::string modeName(SweepMode mode) {
  switch (mode) {
    case SweepMode::Kill:
      return "kill";
    case SweepMode::FailOnce:
      return "error once";
    case SweepMode::FailPersistent:
      return "persistent error";
    case SweepMode::PowerCut:
      return "power cut";
    case SweepMode::PowerCutStrict:
      return "power cut, names too";
    case SweepMode::PowerCutRandom:
      return "random power cut";
  }
  return "?";
}

std::string sweepModeTestName(SweepMode mode) {
  std::string name;
  for (const char c : modeName(mode)) {
    // The cast matters: isalnum is undefined for a negative char. "power cut, names too" becomes
    // "powercutnamestoo".
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

// Adds one per record, not per extra copy: found 3 with expected 1 raises doubled by 1. Each
// mismatch is also a problem, so clean() fails either way.
void SweepReport::count(int found, int expected, const std::string& what) {
  ++checked;
  if (found == expected) return;
  if (found > expected) {
    ++doubled;
  } else {
    ++lost;
  }
  problem(what + ": " + std::to_string(found) + " times, not " + std::to_string(expected));
}

std::string SweepResult::summaryLine(const std::string& command) const {
  std::string line = "sweep " + command + " " + modeName(mode) + ": " + std::to_string(points) + " points x " +
                     std::to_string(seeds) + (seeds == 1 ? " seed, " : " seeds, ") + std::to_string(checked) +
                     " records checked, " + std::to_string(lost) + " lost, " + std::to_string(doubled) + " doubled";
  if (failingRuns > 0) {
    line += "; " + std::to_string(failingRuns) + " runs fail at " + std::to_string(failingPoints) + " points";
  }
  return line;
}

std::string SweepResult::failures() const {
  std::string text;
  for (const std::string& failure : firstFailures) text += failure + "\n";
  return text;
}

int countOperations(const MemoryFileSystem& fixture, const ScenarioMaker& makeScenario) {
  MemoryFileSystem memory(fixture.store()->copy(), fixture.currentDir());
  FaultFileSystem counter(memory);
  // Nothing is caught here: a scenario that fails without a fault has no valid total, and its
  // exception ends the sweep.
  makeScenario()->run(counter);
  return counter.operations();
}

SweepResult sweep(const MemoryFileSystem& fixture, const ScenarioMaker& makeScenario, SweepMode mode,
                  const SweepSettings& settings) {
  const int total = countOperations(fixture, makeScenario);
  SweepResult result;
  result.mode = mode;
  // With 5 operations the kill and error modes try points 1 to 5, and the power cut modes 1 to 6,
  // the sixth being the cut after the end.
  const int last = cutsPower(mode) ? total + 1 : total;
  result.seeds = mode == SweepMode::PowerCutRandom ? settings.seeds : 1;
  for (int point = 1; point <= last; ++point) {
    bool pointFails = false;
    for (int run = 1; run <= result.seeds; ++run) {
      // Point 17, run 2 gives 1702. Seeds of different points stay distinct while there are at
      // most 100 runs a point.
      const std::uint64_t seed = sweepSeed(point, run);
      const SweepReport report = Point(fixture, makeScenario).run(mode, point, seed, settings);
      result.checked += report.checked;
      result.doubled += report.doubled;
      result.lost += report.lost;
      if (report.clean()) continue;
      pointFails = true;
      ++result.failingRuns;
      // Limits just the texts kept; the totals above still include every failing run.
      if (result.firstFailures.size() < kFailuresShown) {
        std::string failure = "point " + std::to_string(point);
        if (mode == SweepMode::PowerCutRandom) failure += " seed " + std::to_string(seed);
        failure += ":";
        for (const std::string& problem : report.problems) failure += "\n  " + problem;
        result.firstFailures.push_back(failure);
      }
    }
    ++result.points;
    if (pointFails) ++result.failingPoints;
  }
  return result;
}

}  // namespace km2::testing
