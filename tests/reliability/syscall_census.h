// The system calls of one plain run that can change a file, read from a trace,
// numbered per kind as strace's "when=" counts them, so that a sweep can stop
// or fail the run at each one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/reliability/case_dir.h"

namespace km2::reliability {

struct TracedCall {
  std::string kind;          // "openat", "write", ...
  int occurrence = 0;        // 1 for the first call of its kind
  std::string target;        // the file it works on, below the case root when it lies there
  bool onCaseFiles = false;  // in the game, inbound or mail directory: not a library, not the console
  bool logOpen = false;      // kmtools.log had been opened before it
  std::string describe() const;
};

struct Census {
  std::vector<TracedCall> calls;  // in the order of the run
  std::map<std::string, int> countByKind;
};

// The kinds of call the sweep stops or fails the run at.
const std::vector<std::string>& fileChangingKinds();

// Runs the command once under strace in a case that holds a fresh fixture.
// Throws when the traced run does not end normally.
Census takeCensus(const CaseDir& dir, const std::string& command);

// Reads a trace written with strace -f -y.
Census parseTrace(const std::string& trace, const CaseDir& dir);

}  // namespace km2::reliability
