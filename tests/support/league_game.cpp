/*
 * Sets up a small league game on disk together with the run context the tools work on. The
 * constructor makes the directories, then a context, then the players, and newRun can later
 * replace the context as a further run of a tool would. Player and castle helpers work on the
 * files' bytes directly, so they show what a tool stored, not what the context holds.
 */
#include "tests/support/league_game.h"

#include "gamefiles/game_state.h"
#include "gamefiles/player_names.h"
#include "platform/text_util.h"
#include "tests/support/game_fixture.h"

namespace km2::testing {

LeagueGame::LeagueGame() {
  for (const char* dir : {"maps", "ibbs", "playdng", "outbound"}) makeDirectories(dir);
  // newRun has to come before setPlayers, which changes and stores the game state held in ctx.
  newRun();
  setPlayers({"Brom", "Aelin", "#Gone"});
}

// Builds the context anew, so changes made only in the old one are lost; game state and names come
// back from the files.
void LeagueGame::newRun() {
  ctx = runContext(*this);
  ctx->config.leagueTag = "KM";
  const std::pair<int, const char*> systems[] = {
      {1, "Coordinator BBS"}, {2, "Our BBS"}, {4, "Fourth BBS"}, {5, "Fifth BBS"}, {7, "Seventh BBS"}};
  for (const auto& [number, name] : systems) {
    ctx->league.nodes[number] = {name, "1:100/" + std::to_string(number)};
  }
  // Each system is routed directly to itself; a test that needs a host changes the route
  // afterwards.
  for (int s = 1; s <= kMaxSystem; ++s) ctx->league.routes[s] = s;
  ctx->league.ownSystem = kOwnSystem;
  ctx->league.ownSystemFound = true;
  ctx->league.ownSystemText = "02";
  ctx->log.open(fs, ctx->gameFile("kmtools.log"));
  // The first call, from the constructor, finds no file yet. Later the state is read before the
  // names, because its player count says how many to load.
  if (exists("gamedata.kmr")) {
    ctx->gameState = readGameState(fs, ctx->gameFile("gamedata.kmr"));
    ctx->playerNames = loadPlayerNames(fs, ctx->gameFile("players.kmr"), ctx->gameState.playerCount);
  }
}

// Keeps players.kmr, gamedata.kmr and the context in step; the rest of the current game state is
// stored along with the new count.
void LeagueGame::setPlayers(const std::vector<std::string>& names) {
  std::vector<std::string> table;
  std::vector<PlayerRecord> records;
  for (const std::string& name : names) {
    table.push_back(padRight(name, PlayerRecord::kNameWidth));
    records.push_back(fixture::namedPlayer(name));
  }
  write("players.kmr", encodePlayersFile(records));
  ctx->gameState.playerCount = static_cast<std::int16_t>(names.size());
  write("gamedata.kmr", encodeGameState(ctx->gameState));
  ctx->playerNames = PlayerNameTable(table);
}

PlayerRecord LeagueGame::player(int n) const {
  const std::string bytes = read("players.kmr");
  // Players count from 1, so player 3 starts two slots in. Only the record's own bytes are
  // decoded, not the rest of the slot.
  return decodePlayer(asBytes(
      std::string_view(bytes).substr(static_cast<std::size_t>(n - 1) * PlayerRecord::kSlotSize, PlayerRecord::kSize)));
}

void LeagueGame::writePlayerRecord(int n, const PlayerRecord& record) const {
  std::string bytes = read("players.kmr");
  const auto encoded = encodePlayer(record);
  // Overwrites just the record, leaving the rest of its slot and the other players alone. A
  // position past the end of the file throws.
  bytes.replace(static_cast<std::size_t>(n - 1) * PlayerRecord::kSlotSize, encoded.size(), asString(encoded));
  write("players.kmr", bytes);
}

CastleRecord LeagueGame::castle(std::string_view file, int slot) const {
  std::string bytes = read(file);
  // Pads only the copy in memory: a slot beyond the end of the file reads as zeros, and the file
  // does not grow.
  bytes.resize(std::max<std::size_t>(bytes.size(), static_cast<std::size_t>(slot) * CastleRecord::kSlotSize), '\0');
  return decodeCastle(
      asBytes(std::string_view(bytes).substr(static_cast<std::size_t>(slot - 1) * CastleRecord::kSlotSize)));
}

void LeagueGame::writeCastleSlot(std::string_view file, int slot, const CastleRecord& record) const {
  std::string bytes = exists(file) ? read(file) : "";
  // Grows the file when needed but never shortens it. Writing slot 3 of a missing file leaves
  // slots 1 and 2 as zeros.
  bytes.resize(std::max<std::size_t>(bytes.size(), static_cast<std::size_t>(slot) * CastleRecord::kSlotSize), '\0');
  const auto encoded = encodeCastle(record);
  bytes.replace(static_cast<std::size_t>(slot - 1) * CastleRecord::kSlotSize, encoded.size(), asString(encoded));
  write(file, bytes);
}

CastleRecord structureAt(int x, int y, std::string_view name, int ownerPlayer, int ownerSystem) {
  // Decoding zero bytes gives every field not set below a known value.
  CastleRecord r = decodeCastle(std::vector<std::uint8_t>(CastleRecord::kSize));
  r.name = padRight(name, CastleRecord::kNameWidth);
  r.flag = padRight("Banner", CastleRecord::kFlagWidth);
  r.x = static_cast<std::int16_t>(x);
  r.y = static_cast<std::int16_t>(y);
  r.kind = 1;
  r.guards = 40;
  r.commanders = 4;
  r.bowmen = 12;
  r.treasury = 900;
  r.ownerPlayer = static_cast<std::int16_t>(ownerPlayer);
  r.ownerSystem = static_cast<std::int16_t>(ownerSystem);
  // The owner's name is stored as blanks, not as the zero bytes the record started from.
  r.ownerCharacter = padRight("", CastleRecord::kOwnerWidth);
  return r;
}

}  // namespace km2::testing
