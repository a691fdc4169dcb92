#include "tools/inbound/player_update.h"

#include <algorithm>
#include <limits>

namespace km2 {

bool isLocalPlayer(const RunContext& ctx, int player) { return player >= 1 && player <= ctx.gameState.playerCount; }

void updatePlayerRecord(RunContext& ctx, int player, const std::function<void(PlayerRecord&)>& change) {
  File file = ctx.fs.open(ctx.gameFile("players.kmr"), OpenMode::Binary, Share::DenyNone);
  PlayerRecord record = readPlayer(file, player);
  change(record);
  writePlayer(file, player, record);
}

std::int32_t saturatingAdd(std::int32_t value, std::int64_t amount) {
  const std::int64_t sum = static_cast<std::int64_t>(value) + amount;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace km2
