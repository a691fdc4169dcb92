// gamedata.kmr: the game-wide counters shared with the game, one item a line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace km2 {

struct GameState {
  std::int16_t playerCount = 0;    // line 1
  std::int16_t line3 = 0;          // game value
  std::int16_t attackCount = 0;    // line 4: records in ibbs\attacks.net
  std::string line6;               // game text
  std::int16_t assassinCount = 0;  // line 7: records in assassin.kmr
  std::array<std::int16_t, 7> lines8to14{};
  std::int16_t line15 = 0;
  std::int16_t blackCloud = 0;  // line 16, optional
};

// The most player names the tools keep in memory.
constexpr int kMaxPlayerNames = 200;

// Decodes the file's text; error 62 when it ends before line 15.
GameState decodeGameState(std::string_view text);
std::string encodeGameState(const GameState& state);

GameState readGameState(FileSystem& fs, std::string_view dosPath);
// Rewrites the file whole through a temporary file renamed into place.
void writeGameState(FileSystem& fs, std::string_view dosPath, const GameState& state);

}  // namespace km2
