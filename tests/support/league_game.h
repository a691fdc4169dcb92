// A game directory on system 2 of a league "KM" with the systems 1, 2, 4, 5
// and 7, three players, and the directories CREATE makes, for the tests of
// what arrives from other systems.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gamefiles/castle_record.h"
#include "gamefiles/player_record.h"
#include "tests/support/tools_game.h"
#include "tools/core/run_context.h"

namespace km2::testing {

inline constexpr int kOwnSystem = 2;
inline constexpr std::string_view kToday = "12-22-2026";
// The date in the headers of the blocks the tests receive.
inline constexpr std::string_view kSent = "12-20-2026";

struct LeagueGame : TestGame {
  // Players Brom, Aelin and a deleted "#Gone".
  LeagueGame();

  std::unique_ptr<RunContext> ctx;

  // A fresh run context over the same game directory, as the next run of the
  // tools starts: game state and player names read from the files.
  void newRun();

  // Writes players.kmr, gamedata.kmr and the name table for these players.
  void setPlayers(const std::vector<std::string>& names);
  PlayerRecord player(int n) const;
  void writePlayerRecord(int n, const PlayerRecord& record) const;

  CastleRecord castle(std::string_view file, int slot) const;
  void writeCastleSlot(std::string_view file, int slot, const CastleRecord& record) const;

  std::string log() const { return read("kmtools.log"); }
};

// A structure record with the fields a castle list carries.
CastleRecord structureAt(int x, int y, std::string_view name, int ownerPlayer, int ownerSystem);

}  // namespace km2::testing
