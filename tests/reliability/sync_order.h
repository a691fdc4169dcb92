// The order of a run's writes and syncs, read from its trace and checked
// against the rules that keep the league's data through a power cut. A disk
// may keep any write that was not synced and lose any other, so each rule
// says what must already be kept (synced, and for a name its directory
// synced) when a call is made, whatever the call itself later becomes.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/reliability/case_dir.h"

namespace km2::reliability {

struct SyncRule {
  std::string_view name;
  std::string_view holds;  // what the rule keeps true
};
const std::vector<SyncRule>& syncRules();

struct SyncViolation {
  std::string rule;    // a name of syncRules()
  std::string call;    // the call that breaks it: "line 120: rename(game/gamedata.kmr.km2tmp -> game/gamedata.kmr)"
  std::string detail;  // what was not kept then, and the line that made it
};

// The calls that the check reads, for strace's "-e trace=".
const std::vector<std::string>& syncOrderKinds();

// Reads a trace written with strace -f -y -s 4096 of a run in dir; the files
// that stood below dir before the run count as kept.
std::vector<SyncViolation> checkSyncOrder(const std::string& trace, const CaseDir& dir,
                                          const std::set<std::string>& filesBefore);

}  // namespace km2::reliability
