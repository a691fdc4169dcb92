// A game directory as the tests, the benchmarks, the demo and the fuzz target
// lay it out before the tools run: configuration, nodelist, players,
// structures, game state and directories, each written only when it is set.
// It writes through a FileSystem, so it lands on the disk or in memory alike,
// and needs no test framework.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/file_system.h"
#include "tools/core/config_record.h"

namespace km2::fixture {

// One system as its group of km2nodes.kmr lists it.
struct LeagueMember {
  int system = 0;
  std::string name;  // of the BBS
  std::string address;
  std::string sysop;
  std::vector<int> hosts = {};  // the systems reached through this one
};

// Four lines a member, each ending CR LF; a host's number line goes on with
// " HOST" and the systems it hosts.
std::string nodelistText(const std::vector<LeagueMember>& members);

// A blank record with this character name, blank-padded.
PlayerRecord namedPlayer(std::string_view name);

struct GameFixture {
  // Made first, in this order, below the game directory: by default the
  // inbound and mail directories inside it and the game's own.
  std::vector<std::string> directories = {"in", "mail", "outbound", "ibbs", "maps", "playdng"};
  std::optional<ConfigRecord> config;  // km2.cfg
  std::vector<LeagueMember> members;   // km2nodes.kmr
  std::vector<PlayerRecord> players;   // players.kmr
  // castles2.kmr: structure n in whole slot n, written over those slots of a
  // file already there, so that the slots after them are kept.
  std::vector<CastleRecord> structures;
  // gamedata.kmr; a player count left at 0 is the number of players.
  std::optional<GameState> state;

  // Sets config to the record SETUP starts from, to change from there.
  ConfigRecord& configure();
  // The same with the game path dir and the inbound and mail directories
  // dir/in and dir/mail.
  ConfigRecord& configureUnder(const std::string& dir);
  // Adds a blank player with this name after the others.
  PlayerRecord& addPlayer(std::string_view name);

  // Makes dir (its parent must exist) and writes what is set into it.
  void write(FileSystem& fs, const std::string& dir) const;
};

}  // namespace km2::fixture
