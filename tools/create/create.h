// CREATE: a new game in the game directory, or the structure file alone reset.
#pragma once

#include "platform/screen_console.h"
#include "tools/core/run_context.h"

namespace km2 {

// CREATE; ends the run itself.
void runCreate(RunContext& ctx);

enum class CreationChoice { NewGame, CastlesOnly, Abort };

// The confirmation screen and its one key: "y" (any case) for a new game,
// "*" for the castles only, anything else (an extended key and the end of the
// input too) aborts.
CreationChoice confirmCreation(ScreenConsole& screen);

// Slots 1 to 99 of castles2.kmr empty, slot 100 the game's own; the slots
// after 100 keep what they hold.
void resetCastles(RunContext& ctx);

}  // namespace km2
