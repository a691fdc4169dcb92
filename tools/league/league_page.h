// The league page: one self-contained HTML file (no script, no font, no
// other file) with the rankings and the king, the map of the realm, and the
// league as a tree with each system's last packet.
#pragma once

#include <string>
#include <string_view>

#include "tools/core/run_context.h"

namespace km2 {

inline constexpr std::string_view kDefaultPageFile = "league.html";

// The page of the game directory ctx has read (readGameDirectory, or a run
// of km2tools with its tables loaded).
std::string leaguePageHtml(RunContext& ctx);

// Writes the page through a temporary file renamed into place. An existing
// file that is no league page is never replaced (error 75): the page must
// not take the place of a game file. Nor is it written through a symbolic
// link to no file (error 75 as well), which would make it wherever the link
// points.
void writeLeaguePage(FileSystem& fs, std::string_view path, std::string_view html);

}  // namespace km2
