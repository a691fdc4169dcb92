// One run of the tools: start-up in its fixed order, then one command.
#pragma once

#include <string>
#include <string_view>

#include "tools/core/run_context.h"

namespace km2 {

struct ToolsOptions {
  // KM2_LEAGUE_PAGE: where INBOUND writes the league page after the rankings.
  std::string leaguePage;
  // KM2_LOCK_WAIT: how many seconds an open waits at most for a lock that
  // another program holds.
  int lockWaitSeconds = kDefaultLockWaitSeconds;
};

// Runs the command tail (the arguments joined by single blanks) and returns
// the exit status: 0 after a normal end, one of ExitStatus when the run did
// not do its job, the error number when the error trap ended the run.
int runTools(std::string_view commandTail, const Platform& platform, const ToolsOptions& options = {});

}  // namespace km2
