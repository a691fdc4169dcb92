// The league game of the castle tests, with commands applied as system
// `sender` sends them, and what they queue for other systems read back.
#pragma once

#include <string>
#include <vector>

#include "platform/random.h"
#include "tests/support/league_game.h"
#include "tools/castles/castle_command.h"

namespace km2::testing {

// A command of player Kel at (x, y) with the payload P1, P2, P3.
CastleCommand castleCommand(char letter, int x, int y, std::int32_t p1 = 0, std::int32_t p2 = 0, std::int32_t p3 = 0,
                            std::string_view player = "Kel");

struct QueuedNotice {
  int destination;
  std::string target;  // a player's name, or byte 20 and a file name
  std::string body;    // unscrambled
};

struct CastleGame : LeagueGame {
  void apply(int sender, const CastleCommand& command) const;
  // Applies the command with every draw of the battle taken from random.
  void applyWith(Random& random, int sender, const CastleCommand& command);
  // The records of notices.net, unscrambled with this system's key.
  std::vector<QueuedNotice> queuedNotices() const;
  std::string fileOrEmpty(std::string_view name) const { return exists(name) ? read(name) : ""; }
};

}  // namespace km2::testing
