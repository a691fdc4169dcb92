// The game directory as km2league reads it, the way km2tools starts a run:
// km2.cfg from the current directory, the game state and player names, the
// nodelist with its routing, hold.kmr and versions.net.
#pragma once

#include "tools/core/run_context.h"

namespace km2 {

enum class GameDirectory { Ready, NoConfig, NoNodelist, NotListed };

inline constexpr std::string_view kConfigFile = "km2.cfg";
inline constexpr std::string_view kNodelistFile = "km2nodes.kmr";

// Fills ctx from the files; a missing gamedata.kmr counts as no players.
// The tables are loaded quietly: ctx's console should show nothing.
GameDirectory readGameDirectory(RunContext& ctx);

}  // namespace km2
