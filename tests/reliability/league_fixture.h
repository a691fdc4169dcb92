// The fixture games: system 2 of league "KM", whose nodelist lists the
// systems 1, 2, 3, 5 and 7, system 7 being reached through its host 5.
// Every record a case carries has a payload of its own, so that each one can
// be traced through a run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gamefiles/castle_record.h"
#include "tests/reliability/case_dir.h"

namespace km2::reliability {

inline constexpr int kOwnSystem = 2;

std::string bbsName(int system);

struct LocalPlayer {
  int number;
  std::string name;
  std::int32_t bankGold;
};
const std::vector<LocalPlayer>& localPlayers();

// km2.cfg, the nodelist, gamedata.kmr, players.kmr, castles2.kmr with these
// structures and the directories CREATE makes; the league's lists count as
// sent today.
void writeLeagueGame(const CaseDir& dir, const std::vector<CastleRecord>& structures = {});

// ---- OUTBOUND: outgoing files of the game and a block waiting for system 5.

struct QueuedRecord {
  std::uint8_t section;
  int destination;
  std::string payload;  // the bytes the record takes in its section
  std::string label;
};

struct OutboundFixture {
  std::vector<QueuedRecord> records;
  std::string waitingBlock;                          // outbound\outbound.5, from system 1 for system 5
  std::map<std::string, std::string> outgoingFiles;  // name in the game directory, content
};

const OutboundFixture& outboundFixture();
void writeOutboundCase(const CaseDir& dir);

// ---- INBOUND: three packets for this system, one of them carrying a block
// for system 7, and one to forward to system 5 whole.

struct GoldGift {
  int player;
  std::int32_t amount;
  std::string sender;
};
struct ArmyArrival {
  int player;
  std::int32_t guards, commanders, bowmen, catapults;
  std::string sender;
};
struct BountyPlaced {
  int player;
  std::int32_t amount;
  std::string placer;
};
struct SpellCast {
  int player;
  std::uint8_t bits;
  std::string caster;
};
struct NoticeSent {
  int player;
  std::string text;
};
struct AssassinSent {
  std::string first;
  std::string second;
};
// An army transfer ("A") and a treasury deposit ("T") to the structure of a
// local player, which holds nothing before them.
struct CastleTransfer {
  int player;
  std::int32_t guards, commanders, bowmen;
};
struct TreasuryDeposit {
  int player;
  std::int32_t amount;
};

struct InboundPacket {
  std::string name;
  std::string bytes;
};

struct InboundFixture {
  std::vector<GoldGift> gold;
  std::vector<ArmyArrival> armies;
  std::vector<BountyPlaced> bounties;
  std::vector<SpellCast> spells;
  std::vector<NoticeSent> notices;
  std::vector<AssassinSent> assassins;
  std::vector<CastleTransfer> transfers;
  std::vector<TreasuryDeposit> deposits;
  std::vector<InboundPacket> applied;
  std::string passedOnBlock;  // inside an applied packet, for system 7
  InboundPacket forwarded;
};

// Where the structure of a local player stands.
int structureX(int player);
int structureY(int player);

const InboundFixture& inboundFixture();
void writeInboundCase(const CaseDir& dir);

}  // namespace km2::reliability
