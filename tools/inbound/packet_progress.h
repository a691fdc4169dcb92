// How far the received packet being applied has got, so that a run that dies
// or stops on an error part-way resumes the packet where it stopped: nothing
// is lost, and at most the one change in flight is made twice.
//
// Every change a packet makes (a record applied or dropped, a status cell, a
// block queued or skipped) is one step, met in the same order on every read
// of the same packet. After each step the count is written to
// ibbs\infile.run, with the packet's name, size and signature; a later run
// that meets the same packet passes over the steps already made.
//
// A block appended to a forwarding queue is the one change that takes more
// than one write: the queue's length before it is kept in the record while
// it is written, and a run that finds it there cuts the half-written block
// off again before anything reads the queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "tools/core/run_context.h"

namespace km2 {

struct PacketIdentity {
  std::string name;
  std::uint64_t size = 0;
  std::uint16_t signature = 0;  // the file's last two bytes
  bool operator==(const PacketIdentity&) const = default;
};

class PacketProgress {
 public:
  // Makes every step and records none (packets dispatched outside a run).
  explicit PacketProgress(RunContext& ctx) : ctx_(&ctx) {}
  // Picks up the record when it names this packet, else starts it afresh.
  static PacketProgress resume(RunContext& ctx, const PacketIdentity& packet);

  std::uint32_t stepsAlreadyMade() const { return resumeAt_; }

  void step(const std::function<void()>& change);
  // A block appended at the end of the forwarding queue of hop.
  void queueStep(int hop, const std::function<void(File& queue)>& append);

  // The packet is applied or passed on completely.
  void finish();

 private:
  void save(int queueHop, std::uint64_t queueLength);

  RunContext* ctx_;
  std::optional<File> file_;
  PacketIdentity packet_;
  std::uint32_t resumeAt_ = 0;  // steps made by earlier runs
  std::uint32_t met_ = 0;       // steps met by this run
};

// At the start of a run: cuts off a block that a dead run left half written
// at the end of a forwarding queue.
void repairInterruptedQueueAppend(RunContext& ctx);

// For a new game: the packet being applied is forgotten, so that the new
// game applies it from its start. A block it left half written at the end of
// a forwarding queue is cut off first, as no later run could find it.
void forgetPacketProgress(RunContext& ctx);

}  // namespace km2
