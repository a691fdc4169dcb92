// km2league check: the set-up of a game directory linted, each problem
// found as one line that says what is wrong and how to mend it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/core/run_context.h"

namespace km2 {

struct CheckOptions {
  // Mailer set-ups to hold against km2.cfg: host paths, empty when not given.
  std::string binkdConfig;
  std::string crashmailPrefs;
  uid_t runningUser = 0;
};

using Problems = std::vector<std::string>;

// ctx is fresh: the check reads km2.cfg and the league files itself.
Problems checkSetUp(RunContext& ctx, const CheckOptions& options);

// The parts, in the order checkSetUp runs them; each appends to problems.
// checkConfiguration fills ctx's configuration and tells whether there is one.
bool checkConfiguration(RunContext& ctx, const CheckOptions& options, Problems& problems);
void checkNodelist(RunContext& ctx, Problems& problems);
void checkGameFiles(RunContext& ctx, const CheckOptions& options, Problems& problems);
void checkMailer(RunContext& ctx, const CheckOptions& options, Problems& problems);

// A path as the sysop is shown it: from the current directory when below it.
std::string shownHostPath(const RunContext& ctx, std::string_view dosPath);

}  // namespace km2
