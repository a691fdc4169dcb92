/*
 * Applies one change as a read, modify and write round on a single open file; if change throws,
 * the record is not written back.
 */
#include "tools/inbound/player_update.h"

namespace km2 {

bool isLocalPlayer(const RunContext& ctx, int player) { return player >= 1 && player <= ctx.gameState.playerCount; }

void updatePlayerRecord(RunContext& ctx, int player, const std::function<void(PlayerRecord&)>& change) {
  File file = ctx.fs.open(ctx.gameFile("players.kmr"), OpenMode::Binary, Share::DenyNone);
  PlayerRecord record = readPlayer(file, player);
  change(record);
  writePlayer(file, player, record);
}

}  // namespace km2
