// What the castle commands send back to another system through this system's
// own outgoing files, which OUTBOUND packs into the next packet for it: gold
// or experience (gold.net), castle commands (castcom.net) and armies
// (ibbs\army.net). Numbers are written as the game prints them, so that
// OUTBOUND reads back exactly the values written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "tools/castles/battle.h"
#include "tools/core/run_context.h"

namespace km2 {

// Gold for a player (experience when negative), with the text shown as its sender.
void queueGold(RunContext& ctx, std::string_view player, std::string_view text, std::int64_t amount, int destination);

// A castle command for destination: the values x, y, P1, P2, P3 on one line.
void queueCastleCommand(RunContext& ctx, int destination, std::string_view player, char letter,
                        std::initializer_list<long long> values);

// An army going home to a player on destination.
void queueArmy(RunContext& ctx, std::string_view player, std::string_view text, const Army& army, int destination);

}  // namespace km2
