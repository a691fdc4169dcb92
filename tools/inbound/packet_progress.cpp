#include "tools/inbound/packet_progress.h"

#include <algorithm>
#include <array>

#include "gamefiles/game_state.h"
#include "platform/coding.h"
#include "tools/packets/forward_queue.h"

namespace km2 {

namespace {

constexpr std::string_view kProgressFile = "ibbs\\infile.run";

struct ProgressRecord {
  static constexpr std::size_t kSize = 38;
  struct Offset {
    static constexpr std::size_t name = 0, sizeLow = 12, sizeHigh = 16, signature = 20, stepsDone = 22, queueHop = 26,
                                 queueLengthLow = 28, queueLengthHigh = 32, assassinCount = 36;
  };
  static constexpr std::size_t kNameWidth = 12;

  PacketIdentity packet;
  std::uint32_t stepsDone = 0;
  int queueHop = 0;  // 0: no block being queued
  std::uint64_t queueLength = 0;
  int assassinCount = 0;
};

std::array<std::uint8_t, ProgressRecord::kSize> encodeProgress(const ProgressRecord& r) {
  using O = ProgressRecord::Offset;
  std::array<std::uint8_t, ProgressRecord::kSize> bytes{};
  const Bytes b(bytes);
  encodeText(b, O::name, ProgressRecord::kNameWidth, r.packet.name);
  encodeFixed32(b, O::sizeLow, static_cast<std::int64_t>(r.packet.size & 0xFFFFFFFFu));
  encodeFixed32(b, O::sizeHigh, static_cast<std::int64_t>(r.packet.size >> 32));
  encodeFixed16(b, O::signature, r.packet.signature);
  encodeFixed32(b, O::stepsDone, r.stepsDone);
  encodeFixed16(b, O::queueHop, r.queueHop);
  encodeFixed32(b, O::queueLengthLow, static_cast<std::int64_t>(r.queueLength & 0xFFFFFFFFu));
  encodeFixed32(b, O::queueLengthHigh, static_cast<std::int64_t>(r.queueLength >> 32));
  encodeFixed16(b, O::assassinCount, r.assassinCount);
  return bytes;
}

// A record file that is empty or short names no packet.
std::optional<ProgressRecord> decodeProgress(ConstBytes b) {
  using O = ProgressRecord::Offset;
  if (b.size() < ProgressRecord::kSize) return std::nullopt;
  ProgressRecord r;
  std::string name = decodeText(b, O::name, ProgressRecord::kNameWidth);
  r.packet.name = name.substr(0, name.find_last_not_of(' ') + 1);
  r.packet.size = decodeFixedU32(b, O::sizeLow) | (static_cast<std::uint64_t>(decodeFixedU32(b, O::sizeHigh)) << 32);
  r.packet.signature = decodeFixedU16(b, O::signature);
  r.stepsDone = decodeFixedU32(b, O::stepsDone);
  r.queueHop = decodeFixed16(b, O::queueHop);
  r.queueLength =
      decodeFixedU32(b, O::queueLengthLow) | (static_cast<std::uint64_t>(decodeFixedU32(b, O::queueLengthHigh)) << 32);
  r.assassinCount = decodeFixed16(b, O::assassinCount);
  return r;
}

std::optional<ProgressRecord> readProgress(const File& file) {
  std::array<std::uint8_t, ProgressRecord::kSize> bytes{};
  const std::size_t n = file.readAt(0, bytes);
  return decodeProgress(ConstBytes(bytes.data(), n));
}

File openProgressFile(RunContext& ctx) {
  return ctx.fs.open(ctx.gameFile(kProgressFile), OpenMode::Binary, Share::Default);
}

}  // namespace

PacketProgress PacketProgress::resume(RunContext& ctx, const PacketIdentity& packet) {
  PacketProgress progress(ctx);
  progress.packet_ = packet;
  progress.file_.emplace(openProgressFile(ctx));
  const std::optional<ProgressRecord> record = readProgress(*progress.file_);
  if (record && record->packet == packet) {
    progress.resumeAt_ = record->stepsDone;
    // Assassins added by the dead run are counted in memory until their
    // section ends; the count it reached must not be handed out again.
    if (record->assassinCount > ctx.gameState.assassinCount) {
      ctx.gameState.assassinCount = static_cast<std::int16_t>(record->assassinCount);
      writeGameState(ctx.fs, ctx.gameFile("gamedata.kmr"), ctx.gameState);
    }
  }
  progress.save(0, 0);
  return progress;
}

void PacketProgress::save(int queueHop, std::uint64_t queueLength) {
  if (!file_) return;
  ProgressRecord record;
  record.packet = packet_;
  record.stepsDone = std::max(met_, resumeAt_);
  record.queueHop = queueHop;
  record.queueLength = queueLength;
  record.assassinCount = ctx_->gameState.assassinCount;
  file_->writeAt(0, encodeProgress(record));
}

void PacketProgress::step(const std::function<void()>& change) {
  if (met_ < resumeAt_) {
    ++met_;
    return;
  }
  change();
  ++met_;
  save(0, 0);
}

void PacketProgress::queueStep(int hop, const std::function<void(File& queue)>& append) {
  if (met_ < resumeAt_) {
    ++met_;
    return;
  }
  RunContext& ctx = *ctx_;
  File queue = ctx.fs.open(forwardQueueFile(ctx, hop), OpenMode::Binary, Share::Default);
  save(hop, queue.size());
  append(queue);
  ++met_;
  save(0, 0);
}

void PacketProgress::finish() {
  if (file_) file_->truncate(0);
  file_.reset();
}

void repairInterruptedQueueAppend(RunContext& ctx) {
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile(kProgressFile), OpenMode::Binary, Share::Default);
  if (!file) return;
  std::optional<ProgressRecord> record = readProgress(*file);
  if (!record || record->queueHop == 0) return;
  if (auto queue = ctx.fs.openIfExists(forwardQueueFile(ctx, record->queueHop), OpenMode::Binary, Share::Default)) {
    if (queue->size() > record->queueLength) queue->truncate(record->queueLength);
  }
  record->queueHop = 0;
  record->queueLength = 0;
  file->writeAt(0, encodeProgress(*record));
}

void forgetPacketProgress(RunContext& ctx) {
  repairInterruptedQueueAppend(ctx);
  if (std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile(kProgressFile), OpenMode::Binary, Share::Default)) {
    file->truncate(0);
  }
}

}  // namespace km2
