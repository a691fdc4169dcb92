// km2league status: one line per league system, or the same as JSON.
#pragma once

#include <string>

#include "tools/core/run_context.h"
#include "tools/league/league_status.h"

namespace km2 {

// Lines in UTF-8, each ended by LF; a header line first.
std::string statusText(const RunContext& ctx, const LeagueStatus& status);
std::string statusJson(const RunContext& ctx, const LeagueStatus& status);

// A JSON string of a code page 437 text, and of a UTF-8 one.
std::string jsonString(std::string_view cp437);
std::string jsonUtf8String(std::string_view utf8);

}  // namespace km2
