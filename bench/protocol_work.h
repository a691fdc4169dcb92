// The protocol-only yardstick of the benchmarks: what a run of INBOUND or
// OUTBOUND must do to the files for a given piece of work, and nothing else,
// written as straight-line code of its own. Every open the league's file
// protocol makes (start-up, each section's reader, each record the game
// shares, the rankings), in its sharing mode; in each open one read or write
// for each range of bytes the step needs (a read may span the unused bytes
// between the slots it needs; a write puts whole slots); the log lines; no
// journal, no progress record, no sync, no temporary file (km2_protocol
// follows a run with one sync of the file system). The work is told,
// not read back from the tools: the benchmark that made the packets or the
// outgoing files describes them here.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace km2::bench::protocol {

// One packet for this system, one block whose sections come in this order:
// player list, castle list, time data, notices, gold, armies, bounties.
struct InboundPacket {
  std::string name;  // in the directory "in"
  int origin = 0;
  int listedPlayers = 0;
  int listedStructures = 0;                          // structures of the origin's own players
  bool readBeforehand = false;                       // by a checksum program that stands for the signature check
  std::vector<std::pair<int, std::string>> notices;  // local player, text as received
  std::vector<int> goldTo, armiesTo, bountiesOn;     // local players
};

// A league of systems 1 to `systems`, each with a name and an address.
struct League {
  std::string gameDir;
  std::string tag;
  int ownSystem = 0;
  int systems = 0;
  int localPlayers = 0;
};

struct InboundWork {
  League league;
  std::vector<InboundPacket> packets;
  int playerRankingLines = 0;  // lines of each player ranking, at most 100
  int castleRankingLines = 0;  // characters that own structures, at most 100
};

// One packet file for one destination, its only block.
struct OutboundPacket {
  int destination = 0;
  std::string bytes;                  // the block and its signature
  std::vector<std::string> sections;  // the log label of each section in it
};

struct OutboundWork {
  League league;
  std::string castleList;                  // as the castle list refresh writes it into castles.net
  std::vector<std::string> outgoingFiles;  // the game's outgoing record files, as named in the game directory
  std::vector<OutboundPacket> packets;     // by ascending destination
};

void runInbound(const InboundWork& work);
void runOutbound(const OutboundWork& work);

}  // namespace km2::bench::protocol
