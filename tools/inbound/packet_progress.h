// How far the received packets of a run have got, kept in the journal of
// inbound_journal.h so that each of their changes lands exactly once.
//
// Every change a packet makes (a record applied or dropped, a status cell, a
// block queued or skipped) is one step, met in the same order on every read
// of the same packet. A step's writes are held back while it runs, journaled,
// then made; a later run that meets the same packet passes over the steps
// already journaled. The steps of a packet are held together, up to a block
// queued, the packet's end or a bound of bytes and files, and journaled in
// one entry before the first of their writes is made: what the packet does
// between its steps is held with them. A step that fails has its writes
// dropped and the held steps before it made; anything else that leaves the
// packet part-way drops them all, and the next run makes them again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "tools/core/run_context.h"
#include "tools/inbound/inbound_journal.h"
#include "tools/inbound/received_packets.h"

namespace km2 {

class PacketReader;

class PacketProgress {
 public:
  // Makes every step and records none (packets dispatched outside a run).
  explicit PacketProgress(RunContext& ctx) : ctx_(&ctx) {}
  PacketProgress(PacketProgress&& other) noexcept;
  PacketProgress& operator=(PacketProgress&&) = delete;
  ~PacketProgress();
  // Picks up the journal's steps of this packet, or starts it.
  static PacketProgress resume(RunContext& ctx, const PacketIdentity& packet);
  // The same with the journal as the run found it, read once for all its
  // packets.
  static PacketProgress resume(RunContext& ctx, const Journal& journal, const PacketIdentity& packet);

  std::uint32_t stepsAlreadyMade() const { return resumeAt_; }

  void step(const std::function<void()>& change);
  // The block of in that lies in [from, to) goes to the forwarding queue of
  // hop, after its header line.
  void queueStep(int hop, const std::string& header, const PacketReader& in, std::uint64_t from, std::uint64_t to);

  // The packet is applied or passed on completely.
  void finish();
  // The host paths of the files its steps wrote.
  const std::set<std::string>& touchedFiles() const { return touched_; }

 private:
  void journal(const std::string& entry);
  // Journals the held steps, with tail after them, syncs the journal and
  // makes their writes, then after (a write past the capture that tail
  // describes).
  void makeHeldSteps(const std::string& tail = {}, const std::function<void()>& after = {});

  RunContext* ctx_;
  std::optional<File> file_;
  std::string unwritten_;       // entries that go with the next one journaled
  bool holding_ = false;        // the capture holds steps of this packet
  std::uint32_t resumeAt_ = 0;  // steps made by earlier runs
  std::uint32_t met_ = 0;       // steps met by this run
  std::set<std::string> touched_;
};

// The journal as it is now; empty when there is none.
Journal readJournalOf(RunContext& ctx);

// At the start of a run: makes what the journal of a run that stopped holds
// and is missing, completes the packets it had finished (listed as received,
// deleted), and keeps only where each unfinished packet resumes.
void recoverInterruptedInbound(RunContext& ctx);

struct AppliedPacket {
  std::string path;  // in the inbound directory
  std::string name;  // as listed as received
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
