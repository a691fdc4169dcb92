// The league game of the inbound tests, with received packets dispatched.
#pragma once

#include <string>

#include "tests/support/league_game.h"

namespace km2::testing {

struct InboundGame : LeagueGame {
  // Places the packet in the inbound directory and dispatches it.
  void dispatch(const std::string& packet);
};

// A signed packet holding one block from origin to this system.
std::string packetFrom(int origin, const std::string& sections);

}  // namespace km2::testing
