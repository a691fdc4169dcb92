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
// The file starts with "KM2R", then entries: kind, body length, body, and a
// digest of all three. A group entry holds the entries of one sync, which
// count whole or not at all. Each file a write names is one of the run's
// directories and a path below it (run_directories.h), so that a game tree
// moved whole finishes its stopped run in the new place. The entries after
// the last sync may be lost or torn by a power cut, any of them: the journal
// ends at the first one that is, unless a later entry says that the journal
// was synced past it; then the journal is damaged, and a run stops on it
// rather than make a step twice or lose one. Journals of the previous
// version ("KM2J", host paths, stopping at the first bad entry) are read
// where their paths lie inside this run's directories; the 38-byte record
// of earlier versions only when the file is exactly such a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tools/core/run_directories.h"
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
  // Its group's writes were all made (the mark after them is unsynced: a
  // power cut may keep it and lose a write).
  bool made = false;
};

struct Journal {
  std::vector<JournalPacket> packets;
  std::vector<JournalItem> items;
  std::size_t keptItems = 0;    // the items before it are synced where they went
  std::size_t lastGroupAt = 0;  // the first item of the last group read
  bool legacy = false;          // the one-record file of earlier versions
};

inline constexpr std::string_view kJournalFile = "ibbs\\infile.run";

// The journal with each write's file as a host path of this run. A damaged
// journal, or one that names a file outside the directories, is error 75
// against the file, and nothing of it is read.
Journal readJournal(const File& file, const RunDirectories& directories);

// The journal as a run appends to it: the first append after a sync starts
// with a mark of how far the sync reached, by which a later run tells
// damage from what a power cut tore.
class JournalFile {
 public:
  explicit JournalFile(File file) : file_(std::move(file)) {}
  std::uint64_t size() const { return file_.size(); }
  void append(const std::string& entries);
  void sync();

 private:
  File file_;
  std::uint64_t synced_ = 0;
  std::uint64_t marked_ = 0;
};

// The encoded entries, to append to the file (the first one after the
// magic, which journalStart gives).
std::string journalStart();
std::string packetEntry(const PacketIdentity& packet);
// Each write's host path is named from the directories of the run.
std::string stepEntry(const RunDirectories& directories, std::uint32_t step, int assassinCount,
                      const std::vector<CapturedWrite>& writes);
std::string blockEntry(std::uint32_t step, int assassinCount, const QueuedBlock& block);
std::string doneEntry();
// After a group's writes are made; after the writes before it are synced.
std::string madeEntry();
std::string keptEntry();
// Entries made one, which a reader takes whole or not at all, built at the
// end of out: entries, then (when there are writes) the step entry of
// writes, then tail.
void appendGroupEntry(std::string& out, std::string_view entries, const RunDirectories& directories, std::uint32_t step,
                      int assassinCount, const std::vector<CapturedWrite>& writes, std::string_view tail);
std::string resumeEntry(std::uint32_t stepsDone, int assassinCount);
std::string syncedEntry(std::uint64_t syncedLength);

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
