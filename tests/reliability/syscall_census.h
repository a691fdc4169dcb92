// The system calls of one plain run that can change a file, read from a trace,
// numbered per kind as strace's "when=" counts them, so that a sweep can stop
// or fail the run at each one.
#pragma once

#include <map>
#include <optional>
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

// The argument of strace's "-e trace=" for these kinds.
std::string traceSet(const std::vector<std::string>& kinds);

// Runs the command once under strace in a case that holds a fresh fixture.
// Throws when the traced run does not end normally.
Census takeCensus(const CaseDir& dir, const std::string& command);

// Reads a trace written with strace -f -y.
Census parseTrace(const std::string& trace, const CaseDir& dir);

// One line of such a trace: "PID kind(arguments) = result".
struct TraceLine {
  std::string kind;
  std::string arguments;
  std::string result;  // empty when the line holds none
  bool succeeded = false;
};
std::optional<TraceLine> splitTraceLine(const std::string& line);

// The paths a traced call names: quoted arguments, or with -y the file behind
// a descriptor ("3</path>"); a name after a directory descriptor (openat,
// unlinkat, renameat) lies in that directory.
std::vector<std::string> pathsNamed(const std::string& kind, const std::string& arguments);

}  // namespace km2::reliability
