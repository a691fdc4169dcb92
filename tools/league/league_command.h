// km2league: check, status and report of the game directory that is the
// current directory. It never changes a game file; report writes only its
// page.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace km2 {

enum LeagueExit : int {
  kLeagueDone = 0,
  kLeagueProblems = 1,  // check found an error
  kLeagueUsage = 64,
};

// args without the program name; platform.fs is the disk, through which only
// the page is written. Returns the exit status.
int runLeague(const std::vector<std::string>& args, const Platform& platform, uid_t runningUser, std::ostream& out,
              std::ostream& err);

}  // namespace km2
