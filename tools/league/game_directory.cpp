/*
 * Fills the run context step by step: the configuration first, then the game state, whose player
 * count goes to the name loader, then the league tables.
 */
#include "tools/league/game_directory.h"

#include "tools/core/nodelist.h"
#include "tools/core/shared_routines.h"

namespace km2 {

GameDirectory readGameDirectory(RunContext& ctx) {
  std::optional<File> file = ctx.fs.openIfExists(kConfigFile, OpenMode::Input, Share::DenyNone);
  if (!file || file->size() < 1) return GameDirectory::NoConfig;
  takeConfiguration(ctx, decodeConfig(asBytes(file->readAll())));
  file.reset();
  if (std::optional<File> state = ctx.fs.openIfExists(ctx.gameFile("gamedata.kmr"), OpenMode::Input, Share::DenyNone)) {
    ctx.gameState = decodeGameState(state->readAll());
  }
  ctx.playerNames = loadPlayerNames(ctx.fs, ctx.gameFile("players.kmr"), ctx.gameState.playerCount);
  loadLeagueTables(ctx);
  // Tested after the loading, so NoNodelist still leaves the configuration and names in ctx.
  if (!ctx.fs.exists(ctx.gameFile(kNodelistFile))) return GameDirectory::NoNodelist;
  return ctx.league.ownSystemFound ? GameDirectory::Ready : GameDirectory::NotListed;
}

}  // namespace km2
