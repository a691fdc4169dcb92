// ibbs\infile.run: the journal of the packets that INBOUND applies, written
// before the changes it describes, so that each change lands exactly once
// whatever stops a run (a kill, an error on every run, a power cut).
//
// Every change of a packet is one step. Before the writes of a step are made,
// the journal gets all of them: for each write its file, where it goes, the
// bytes it leaves there and a digest of what it replaces; for a block queued
// for another system, where the queue ended and where the block lies in the
// packet. A run that finds the journal of a run that stopped makes each
// journaled write that is missing and leaves each one that is there (see
// replay), and resumes the packet after its last journaled step. A step whose
// writes never reached the journal made none of them, and is made again.
//
// The file starts with "KM2J", then entries: kind, body length, body, and a
// digest of the body; an entry cut short or damaged ends the journal there.
// A group entry holds the entries of one sync, which count whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tools/core/write_capture.h"

namespace km2 {

struct PacketIdentity {
  std::string name;
  std::uint64_t size = 0;
  std::uint16_t signature = 0;  // the file's last two bytes
  bool operator==(const PacketIdentity&) const = default;
};

// A block passed on: appended to the queue of hop, which was queueLength long,
// as the header line, CR LF, and bytes [from, to) of the packet.
struct QueuedBlock {
  int hop = 0;
  std::uint64_t queueLength = 0;
  std::string header;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

struct JournalPacket {
  PacketIdentity identity;
  std::uint32_t stepsDone = 0;
  int assassinCount = 0;  // gamedata.kmr's count as the packet's steps left it
  bool done = false;
};

// The writes and queued blocks of the journal in the order they were made,
// each with the packet it belongs to.
struct JournalItem {
  std::size_t packet = 0;
  std::optional<CapturedWrite> write;
  std::optional<QueuedBlock> block;
};

struct Journal {
  std::vector<JournalPacket> packets;
  std::vector<JournalItem> items;
  bool legacy = false;  // the one-record file of earlier versions
};

inline constexpr std::string_view kJournalFile = "ibbs\\infile.run";

Journal readJournal(const File& file);

// The encoded entries, to append to the file (the first one after the
// magic, which journalStart gives).
std::string journalStart();
std::string packetEntry(const PacketIdentity& packet);
std::string stepEntry(std::uint32_t step, int assassinCount, const std::vector<CapturedWrite>& writes);
std::string blockEntry(std::uint32_t step, int assassinCount, const QueuedBlock& block);
std::string doneEntry();
// Entries made one, which a reader takes whole or not at all.
std::string groupEntry(std::string_view entries);
std::string resumeEntry(std::uint32_t stepsDone, int assassinCount);

enum class Replay : std::uint8_t {
  Landed,        // the write was there already
  Made,          // it was missing, and is made now
  ChangedSince,  // left: what it would write over was changed since
};

// Makes a journaled write that is missing. A slot that holds neither the
// journaled bytes nor the bytes they replaced was changed since the write
// landed or was lost (by the game, between the stopped run and this one): it
// is left as it is, since writing over it would undo that change. An append
// is never made into a file now shorter than where it went, nor again where
// its bytes lie past that place; a whole-file write is made only over the
// content it replaced.
Replay replayWrite(FileSystem& fs, const CapturedWrite& write);

}  // namespace km2
