// How far the received packets of a run have got, kept in the journal of
// inbound_journal.h so that each of their changes lands exactly once.
//
// Every change a packet makes (a record applied or dropped, a status cell, a
// block queued or skipped) is one step, met in the same order on every read
// of the same packet. A step's writes are held back while it runs, journaled,
// then made; a later run that meets the same packet passes over the steps
// already journaled. The steps of the packets a run applies one after
// another are held together, up to a block queued, a packet passed on or
// rejected, the run's end or a bound of bytes and files, and journaled in one
// entry, synced, before the first of their writes is made: what a packet does
// between its steps is held with them. A step that fails has its writes
// dropped and the held steps before it made; anything else that leaves a
// packet part-way drops them all, and the next run makes them again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "tools/core/run_context.h"
#include "tools/inbound/inbound_journal.h"
#include "tools/inbound/received_packets.h"

namespace km2 {

class PacketReader;

// The journal of one run and the steps held for it, across the packets the
// run applies: their writes and entries are journaled together, in one entry
// under one sync, before any of the writes is made; when a bound of bytes or
// files is reached, a block is queued, a step fails, or the run does
// something past the capture (a packet passed on or rejected, the run's end).
class HeldSteps {
 public:
  explicit HeldSteps(RunContext& ctx) : ctx_(ctx) {}
  HeldSteps(const HeldSteps&) = delete;
  HeldSteps& operator=(const HeldSteps&) = delete;
  // Drops what is still held: none of it was journaled, nor made.
  ~HeldSteps();

  // An entry that goes with the next group journaled.
  void add(std::string entry) { unwritten_ += entry; }
  // The writes from here on are held, for the step of the packet added last
  // that is made next.
  void holdStep();
  void stepMade(std::uint32_t step) { lastStep_ = step; }
  bool holding() const { return holding_; }
  bool overBounds() const;
  // Journals the entries added and the writes held (as a step of the packet
  // added last), then tail, syncs the journal when any write goes with them,
  // makes the writes, then after (writes past the capture that tail
  // describes).
  void make(const std::string& tail = {}, const std::function<void()>& after = {});
  // Makes what is held and lets the journal go: the run is at its end.
  void close() {
    make();
    file_.reset();
  }
  // The host paths of the files written; touch adds one written past the capture.
  const std::set<std::string>& touchedFiles() const { return touched_; }
  void touch(std::string hostPath) { touched_.insert(std::move(hostPath)); }

 private:
  JournalFile& journal();

  RunContext& ctx_;
  std::optional<JournalFile> file_;
  RunDirectories directories_{ctx_};  // that the journal names files from
  std::string unwritten_;             // kept until a journal write of it succeeds
  bool holding_ = false;
  std::uint32_t lastStep_ = 0;
  std::set<std::string> touched_;
};

class PacketProgress {
 public:
  // Makes every step and records none (packets dispatched outside a run).
  explicit PacketProgress(RunContext& ctx) : ctx_(&ctx) {}
  PacketProgress(PacketProgress&& other) noexcept = default;
  PacketProgress& operator=(PacketProgress&&) = delete;
  ~PacketProgress() = default;
  // Picks up the journal's steps of this packet, or starts it; its steps are
  // held with those of the run's other packets in held.
  static PacketProgress resume(RunContext& ctx, const Journal& journal, const PacketIdentity& packet, HeldSteps& held);
  // The same for a packet whose steps are held alone and journaled by its
  // end, with the journal as it is now.
  static PacketProgress resume(RunContext& ctx, const PacketIdentity& packet);

  std::uint32_t stepsAlreadyMade() const { return resumeAt_; }

  void step(const std::function<void()>& change);
  // The block of in that lies in [from, to) goes to the forwarding queue of
  // hop, after its header line.
  void queueStep(int hop, const std::string& header, const PacketReader& in, std::uint64_t from, std::uint64_t to);

  // The packet is applied or passed on completely.
  void finish();

 private:
  PacketProgress(RunContext& ctx, HeldSteps* held, std::unique_ptr<HeldSteps> own)
      : ctx_(&ctx), held_(held), own_(std::move(own)) {}

  RunContext* ctx_;
  HeldSteps* held_ = nullptr;       // none: steps are made, not journaled
  std::unique_ptr<HeldSteps> own_;  // held alone
  std::uint32_t resumeAt_ = 0;      // steps made by earlier runs
  std::uint32_t met_ = 0;           // steps met by this run
};

// The journal as it is now; empty when there is none.
Journal readJournalOf(RunContext& ctx);

// The file in the inbound directory that holds the packet, under its name or
// a mailer's rename of it; none when no file of its name has its size and
// signature.
std::optional<std::string> finishedPacketFile(RunContext& ctx, const PacketIdentity& identity);

// At the start of a run: makes what the journal of a run that stopped holds
// and is missing, completes the packets it had finished (listed as received,
// deleted), and keeps only where each unfinished packet resumes.
void recoverInterruptedInbound(RunContext& ctx);

struct AppliedPacket {
  std::string path;  // in the inbound directory
  ReceivedKey key;   // as listed as received
};

// At the end of a run whose packets are all applied: makes the journal and
// the files the packets changed (touched, by host path) survive a power cut,
// then the lines that list the packets as received and the packets' removal,
// then empties the journal. A power cut at any point leaves nothing applied
// that the journal cannot make again, and no packet listed as received whose
// changes it can lose.
void settleInboundRun(RunContext& ctx, ReceivedPackets& received, const std::vector<AppliedPacket>& applied,
                      const std::set<std::string>& touched);

// For a new game: the journal of a stopped run is forgotten, so that a packet
// it had not finished is applied to the new game from its start. The blocks
// that packet queued for other systems are cut off first (it queues them
// again), and the packets it had finished are deleted.
void forgetPacketProgress(RunContext& ctx);

}  // namespace km2
