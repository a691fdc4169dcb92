// Rejected packets are kept for the sysop to look at, in the folder "bad"
// beside the inbound directory, each under a number that orders them by age
// ("000007-K2KM0402.001"); the newest are kept, at most 50 files and 64 MB.
#pragma once

#include <string>
#include <string_view>

#include "tools/core/run_context.h"

namespace km2 {

// The bad folder of an inbound path ("/srv/ftn/in\" gives "/srv/ftn/bad\").
std::string badFolderOf(std::string_view inboundPath);

// The path that a rejected file of this name gets in the bad folder.
std::string nextBadPath(RunContext& ctx, std::string_view fileName);

// Where a rejected file went.
struct BadFolderResult {
  enum class Outcome {
    Kept,     // at path, in the folder
    Deleted,  // larger than the folder keeps
    Stayed,   // at path, where it was: the folder could not take it
  };
  Outcome outcome;
  std::string path;
  // Why the folder could not be made, take the file or let the oldest go
  // ("file: cause"); empty when nothing failed.
  std::string failure;
};

// Moves the file under the next bad path, then deletes the oldest kept
// beyond the newest 50 files and 64 MB. A folder that fails is no reason to
// stop a run: the failure is returned.
BadFolderResult keepInBadFolder(RunContext& ctx, std::string_view fromPath, std::string_view fileName);

}  // namespace km2
