// The game, played between a stopped run of a sweep and the next as a door
// game plays beside the tools: a player takes a turn, written as the game
// writes a record (the bytes of the fields it changed, nothing else), and
// players queue records for other systems, each appended whole to its file.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "gamefiles/player_record.h"
#include "tests/support/sweep_game.h"

namespace km2::testing {

// The bytes of one field of a player record: its offset and width.
struct PlayerField {
  std::size_t offset;
  std::size_t width;
};

// Player n (from 1) of players.kmr read through its codec, changed, and only
// the fields named written back.
void changePlayer(FileSystem& fs, int player, const std::function<void(PlayerRecord&)>& change,
                  std::initializer_list<PlayerField> fields);

// A turn the game played: one turn fewer and a step east.
struct PlayedTurn {
  int player;
  std::int16_t turnsLeft;
  std::int16_t mapX;
};
PlayedTurn playTurn(FileSystem& fs, int player);

// A record the game queues: its file below the game directory, its bytes,
// and the name in it that no other record carries.
struct GameRecord {
  std::string file;
  std::string bytes;
  std::string marker;
  int destination;
};

// One record of each file the game queues into (gold, spells, a bounty, an
// army, an assassin, a castle command, a notice), for destination, marked
// with tag, a few letters that the sweep's own records do not hold.
std::vector<GameRecord> gameRecords(std::string_view tag, int destination);
void queueRecords(FileSystem& fs, const std::vector<GameRecord>& records);

struct GamePlay {
  std::vector<PlayedTurn> turns;
  std::vector<GameRecord> records;
};

// The game's part of what the runs left, checked (each turn kept, each record
// there once and whole) and taken out of now, so that what is left compares
// with the runs of a game that nobody played.
void takeOutGame(GameImage& now, const GameImage& before, const GamePlay& play, SweepReport& report);

}  // namespace km2::testing
