// Rejected packets are kept for the sysop to look at, in the folder "bad"
// beside the inbound directory, each under a number that orders them by age
// ("000007-K2KM0402.001"); the newest 50 are kept.
#pragma once

#include <string>
#include <string_view>

#include "tools/core/run_context.h"

namespace km2 {

// The bad folder of an inbound path ("/srv/ftn/in\" gives "/srv/ftn/bad\").
std::string badFolderOf(std::string_view inboundPath);

// The path that a rejected file of this name gets in the bad folder.
std::string nextBadPath(RunContext& ctx, std::string_view fileName);

// Moves the file to that path and deletes the oldest kept beyond the newest 50.
void keepInBadFolder(RunContext& ctx, std::string_view fromPath, std::string_view badPath);

}  // namespace km2
