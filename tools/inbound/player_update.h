// Changing one player's record the way the game does it: open players.kmr
// shared, read the record, change it, write it back, close. No record lock.
#pragma once

#include <cstdint>
#include <functional>

#include "gamefiles/player_record.h"
#include "tools/core/run_context.h"
#include "tools/core/shared_routines.h"

namespace km2 {

// True for a player number from 1 to the game's player count.
bool isLocalPlayer(const RunContext& ctx, int player);

void updatePlayerRecord(RunContext& ctx, int player, const std::function<void(PlayerRecord&)>& change);

}  // namespace km2
