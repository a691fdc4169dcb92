// Packets reach the mailer whole and signed, exactly once, and what they
// carry is consumed only once they are there.
//
// A run builds and signs each packet under a temporary name, and under
// temporary names too the message that will attach it and the commit list:
// the list names each packet with its message number, the lines that record
// what it received and the files it has consumed. One sync keeps them all;
// then the list is renamed into place and carried out: the packets are
// renamed into place, then the files rewritten whole put in place, the work
// copies read settled, the consumed files deleted and the packets' messages
// placed (one whose temporary is gone is written afresh), then the lines
// appended. A run
// that dies before the list has its name leaves only temporary files, which
// the next run deletes, and its records wait in their files; a run that dies
// after it leaves the list, which the next run carries out before anything
// else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/core/run_context.h"
#include "tools/packets/commit_list.h"

namespace km2 {

// The commit list, in the game directory.
inline constexpr std::string_view kCommitList = "outbound\\commit.lst";

// Where the packet file at packetPath is built and signed.
std::string buildingPath(std::string_view packetPath);

struct PacketCommit {
  struct Packet {
    int hop;
    std::string path;  // built at buildingPath(path), signed
  };
  using Line = CommitActions::Line;
  std::vector<Packet> packets;
  std::vector<Line> lines;
  std::vector<std::string> consumed;  // deleted once the packets are in place
  // A work copy of a file the game appends to, whose first readUpTo bytes
  // the packets carry. A game node that opened the file before it was taken
  // may still write behind them: the copy is deleted only when no open of
  // it is left and it holds nothing more; else the bytes read are
  // overwritten with zeros, which the next run skips.
  using Taken = CommitActions::Taken;
  std::vector<Taken> taken;
  // Files written whole at temporaryPath(path), renamed into place.
  std::vector<std::string> placed;
  // The building files of packets, still open from their signing, that
  // the commit syncs without opening them again; it closes them.
  std::vector<File> builtFiles;
};

void commitPackets(RunContext& ctx, PacketCommit& commit);

// At the start of a run: carries out the commit list of a run that died
// after writing it, then deletes what dead runs left half made.
void finishInterruptedCommit(RunContext& ctx);

// For a new game, whose list of received packets starts empty at listPath:
// the commit list of a dead run loses the lines it would add there. Its
// packets and deletions stay for the next run, which loads the league to
// carry them out: dropped, they would send what the packets carry again.
void dropPendingLines(RunContext& ctx, std::string_view listPath);

}  // namespace km2
