#include "tools/packets/packet_signature.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dos_path.h"
#include "platform/text_util.h"
#include "tools/packets/signature_stream.h"

namespace km2 {

namespace {

// Packets carry whole player lists; pieces this size stay in the cache.
constexpr std::size_t kPieceSize = 64 * 1024;
// A packet being built gathers small writes into pieces of kGatherSize, reads
// back what was copied into it in pieces of kReadBackPiece, and starts its
// writeback every kWritebackStep.
constexpr std::size_t kGatherSize = 1024 * 1024;
constexpr std::size_t kReadBackPiece = 256 * 1024;
constexpr std::uint64_t kWritebackStep = 2 * 1024 * 1024;
constexpr double kProgressInterval = 2.0;

class Progress {
 public:
  Progress(RunContext& ctx, std::string_view fileDosPath, std::uint64_t length)
      : ctx_(ctx), length_(length), lastShown_(ctx.clock.secondsSinceMidnight()) {
    ctx_.console.setColour(9);
    ctx_.console.print(toUpperAscii(fileDosPath) + "      ");
    ctx_.console.setColour(13);
  }

  void update(std::uint64_t done) {
    const double now = ctx_.clock.secondsSinceMidnight();
    double elapsed = now - lastShown_;
    if (elapsed < 0) elapsed += 24 * 60 * 60;  // past midnight
    if (elapsed > kProgressInterval) {
      show(done);
      lastShown_ = now;
    }
  }

  void finish(std::uint64_t done) {
    show(done);
    ctx_.console.newLine();
  }

 private:
  void show(std::uint64_t done) {
    const std::uint64_t percent = length_ == 0 ? 100 : done * 100 / length_;
    ctx_.console.cursorLeft(5);
    ctx_.console.print(padRight(std::to_string(percent) + "%", 5));
  }

  RunContext& ctx_;
  std::uint64_t length_;
  double lastShown_;
};

std::uint16_t signatureOfRange(const File& file, std::uint64_t length, Progress* progress) {
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(length, kPieceSize)));
  SignatureStream signature;
  std::uint64_t done = 0;
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, piece.size()));
    const std::size_t got = file.readAt(done, {piece.data(), want});
    if (got == 0) break;  // the file shrank under us
    signature.feed({piece.data(), got});
    done += got;
    if (progress) progress->update(done);
  }
  if (progress) progress->finish(done);
  return signature.value();
}

// Only this program writes a packet while it is built: the building file is
// held in a mode that shuts out every other process, a second open of it in
// this program is error 70, and each write at its end lands there whole. So
// the bytes written through here are signed as they are handed over, and
// only what is copied within the file system, which never passes through
// this process, is read back from the file. For the same reason the size is
// known without asking the file.
class SigningFile : public FileImpl {
 public:
  explicit SigningFile(std::unique_ptr<FileImpl> inner) : inner_(std::move(inner)) {
    const std::uint64_t already = inner_->size();
    readBack(0, already);
    writebackFrom_ = written_;
  }
  ~SigningFile() override {
    try {
      flush();
    } catch (...) {
      // A run that ends on an error never signs this packet; the commit
      // deletes its building file.
    }
  }

  std::uint64_t size() const override { return written_ + pending_.size(); }
  std::size_t readAt(std::uint64_t offset, Bytes buffer) const override {
    const_cast<SigningFile*>(this)->flush();
    return inner_->readAt(offset, buffer);
  }
  void writeAt(std::uint64_t offset, ConstBytes data) override {
    if (offset != size()) {
      flush();
      inner_->writeAt(offset, data);
      outOfOrder();
      return;
    }
    if (pending_.empty() && data.size() >= kGatherSize) {
      writeInOrder(data);
      return;
    }
    pending_.insert(pending_.end(), data.begin(), data.end());
    if (pending_.size() >= kGatherSize) flush();
  }
  void append(ConstBytes data) override { writeAt(size(), data); }
  void truncate(std::uint64_t length) override {
    flush();
    inner_->truncate(length);
    outOfOrder();
  }
  std::uint64_t copyFrom(const FileImpl& source, std::uint64_t sourceOffset, std::uint64_t length,
                         std::uint64_t offset) override {
    flush();
    if (offset != written_) {
      const std::uint64_t copied = inner_->copyFrom(source, sourceOffset, length, offset);
      outOfOrder();
      return copied;
    }
    std::uint64_t done = 0;
    while (done < length) {
      const std::uint64_t want = std::min(length - done, kWritebackStep);
      const std::uint64_t copied = inner_->copyFrom(source, sourceOffset + done, want, written_);
      readBack(written_, copied);
      startWriteback();
      done += copied;
      if (copied < want) break;
    }
    return done;
  }

  // The signature of the whole file with what is held back for it;
  // nullopt when it was not written in order.
  std::optional<std::uint16_t> signature() const {
    if (!inOrder_ || inner_->size() != written_) return std::nullopt;
    SignatureStream withPending = signature_;
    withPending.feed(pending_);
    return withPending.value();
  }
  void sync() override {
    flush();
    inner_->sync();
  }
  void startSync() override {
    flush();
    inner_->startSync();
  }
  void startSyncRange(std::uint64_t offset, std::uint64_t length) override {
    flush();
    inner_->startSyncRange(offset, length);
  }
  void syncFileSystem() override {
    flush();
    inner_->syncFileSystem();
  }
  std::uint64_t fileSystemId() const override { return inner_->fileSystemId(); }
  void flush() override {
    if (pending_.empty()) return;
    writeInOrder(pending_);
    pending_.clear();
  }

 private:
  // The signature is then made in one more pass over the file.
  void outOfOrder() {
    inOrder_ = false;
    written_ = inner_->size();
  }

  void writeInOrder(ConstBytes data) {
    inner_->writeAt(written_, data);
    signature_.feed(data);
    written_ += data.size();
    startWriteback();
  }

  void readBack(std::uint64_t offset, std::uint64_t length) {
    std::uint64_t done = 0;
    while (done < length) {
      back_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kReadBackPiece)));
      const std::size_t n = inner_->readAt(offset + done, back_);
      if (n == 0) {
        inOrder_ = false;
        break;
      }
      signature_.feed({back_.data(), n});
      done += n;
    }
    written_ = offset + done;
  }

  // The packet's writeback starts as it grows, so that its sync at the
  // commit waits only for the last few megabytes.
  void startWriteback() {
    if (written_ - writebackFrom_ < kWritebackStep) return;
    inner_->startSyncRange(writebackFrom_, written_ - writebackFrom_);
    writebackFrom_ = written_;
  }

  std::unique_ptr<FileImpl> inner_;
  SignatureStream signature_;
  std::uint64_t written_ = 0;  // bytes in the file, in order all fed to the signature
  std::uint64_t writebackFrom_ = 0;
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> back_;
  bool inOrder_ = true;
};

}  // namespace

void signWhileWriting(File& packet) {
  packet.wrap([](std::unique_ptr<FileImpl> inner) { return std::make_unique<SigningFile>(std::move(inner)); });
}

std::uint16_t writtenPacketSignature(RunContext& ctx, File& packet, std::string_view shownName) {
  auto* signing = dynamic_cast<SigningFile*>(packet.implementation());
  std::optional<std::uint16_t> signature = signing ? signing->signature() : std::nullopt;
  const std::uint64_t size = packet.size();
  Progress progress(ctx, shownName, size);
  if (signature) {
    progress.finish(size);
    return *signature;
  }
  // Written out of order: one more pass over the file.
  return signatureOfRange(packet, size, &progress);
}

std::uint16_t signatureOf(ConstBytes bytes) {
  SignatureStream signature;
  signature.feed(bytes);
  return signature.value();
}

std::uint16_t fileSignature(RunContext& ctx, std::string_view fileDosPath) {
  const File file = ctx.fs.open(fileDosPath, OpenMode::Input, Share::DenyNone);
  const std::uint64_t size = file.size();
  Progress progress(ctx, fileDosPath, size);
  return signatureOfRange(file, size, &progress);
}

bool signatureMatches(RunContext& ctx, std::string_view fileDosPath) {
  const File file = ctx.fs.open(fileDosPath, OpenMode::Input, Share::DenyNone);
  const std::uint64_t size = file.size();
  if (size < 2) return false;
  std::uint8_t stored[2] = {};
  file.readAt(size - 2, stored);
  return signatureOfRange(file, size - 2, nullptr) == storedSignature(stored);
}

bool signatureMatches(ConstBytes packet) {
  return packet.size() >= 2 && signatureOf(packet.first(packet.size() - 2)) == storedSignature(packet.last(2));
}

std::uint16_t storedSignature(ConstBytes lastTwo) { return static_cast<std::uint16_t>((lastTwo[0] << 8) | lastTwo[1]); }

}  // namespace km2
