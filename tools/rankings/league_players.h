// What the rankings read, each file once per run and only the part they use,
// whatever its size: the local players of players.kmr, the remote players of
// net.plr, and the structures of castles2.kmr and ibbs\castles.net indexed
// by owner.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gamefiles/net_players.h"
#include "tools/core/run_context.h"
#include "tools/rankings/owner_table.h"
#include "tools/rankings/ranking_list.h"

namespace km2 {

// Player numbers from 100 on never rank.
inline constexpr int kFirstUnranked = 100;

struct LeaguePlayer {
  int system = 0;
  int playerNumber = 0;  // local players only
  NetPlayerName name{};  // as stored
  std::uint8_t classCode = 0;
  std::int32_t experience = 0;
  std::int32_t bounty = 0;
  std::int32_t joustGold = 0;
  std::int32_t duelGold = 0;
  std::int32_t turnsTotal = 0;
};

// The ranked players in the order of collection, which decides ties: local
// players by number, then each listed system's players in list order.
struct LeaguePlayers {
  std::vector<LeaguePlayer> local;
  std::vector<LeaguePlayer> remote;
};

// Local records 1 to the player count below 100 that are not deleted and lie
// in the file; remote blocks of the listed other systems dated this or the
// previous month. A missing file holds no players.
LeaguePlayers readLeaguePlayers(RunContext& ctx);

// Whether a list dated so is recent enough to rank: this month or the last.
// A date that is not a date of the form mm-dd-yyyy is always too old.
bool isRecentList(std::string_view listDate, std::string_view today);

class StructureIndex {
 public:
  // Reads castles2.kmr (slots 1 to 100) and the blocks of the listed systems
  // in ibbs\castles.net; a missing file holds no structures.
  explicit StructureIndex(RunContext& ctx);
  StructureIndex(const StructureIndex&) = delete;  // the keys point into the files held
  StructureIndex& operator=(const StructureIndex&) = delete;

  // Structures in castles2.kmr by owner number, and elsewhere in the league
  // by name and this system.
  StructureCounts ofLocal(const LeaguePlayer& player, int ownSystem) const;
  // Structures anywhere in the league by name and system.
  StructureCounts ofRemote(const LeaguePlayer& player) const;

 private:
  std::string localFile_;
  std::string leagueFile_;
  // By owner number; the others belong to no ranked player.
  std::array<StructureCounts, kFirstUnranked> localByNumber_{};
  OwnerTable localByOwner_;   // castles2.kmr
  OwnerTable leagueByOwner_;  // ibbs\castles.net
};

}  // namespace km2
