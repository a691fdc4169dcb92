// Runs km2tools, alone or under strace, as the sysop's batch job does: with
// the game directory as the current directory and its console output in a
// file.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/reliability/case_dir.h"

namespace km2::reliability {

struct RunResult {
  bool exited = false;  // otherwise killed by termSignal, or timed out
  int exitStatus = -1;
  int termSignal = 0;
  bool timedOut = false;
  long peakRssKb = 0;
  std::string console;

  bool endedNormally() const { return exited && exitStatus == 0; }
  // strace ends itself with the signal that killed its tracee.
  bool killed() const { return (!exited && termSignal == 9) || (exited && exitStatus == 128 + 9); }
  std::string describe() const;
};

// The last line of a console or log that is not empty.
std::string lastLineOf(const std::string& text);

const std::string& toolsBinary();
// The program's path in PATH; empty when it is not there.
std::string programInPath(const std::string& program);
// Empty when strace is not installed.
const std::string& straceBinary();

// km2tools with the command word, under the given prefix (strace and its options).
std::vector<std::string> toolsCommand(const std::string& command, std::vector<std::string> prefix = {});

RunResult runInCase(const CaseDir& dir, const std::vector<std::string>& argv,
                    std::chrono::seconds timeout = std::chrono::seconds(60));

// Starts every command in the game directory at the same moment, then waits
// for all of them; each one's console goes to its own file beside console.txt.
std::vector<RunResult> runTogetherInCase(const CaseDir& dir, const std::vector<std::vector<std::string>>& argvs,
                                         std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace km2::reliability
