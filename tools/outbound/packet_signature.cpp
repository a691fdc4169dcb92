/*
 * Computes the 16-bit signature of a packet file or of bytes in memory, and checks a signed file
 * against its last two bytes. Both ways feed a SignatureStream; files go through it in pieces,
 * front to back. Progress draws a percentage on the console while a signature is made, but not
 * while one is checked.
 */
#include "tools/outbound/packet_signature.h"

#include <algorithm>
#include <vector>

#include "platform/dos_path.h"
#include "platform/text_util.h"
#include "tools/outbound/signature_stream.h"

namespace km2 {

namespace {

// Packets carry whole player lists; pieces this size stay in the cache.
constexpr std::size_t kPieceSize = 64 * 1024;
constexpr double kProgressInterval = 2.0;

class Progress {
 public:
  // Prints the name once and leaves the cursor behind six spaces; show steps back over the last
  // five and overwrites them. Timing starts here, so a file done within two seconds shows its
  // final figure alone.
  Progress(RunContext& ctx, std::string_view fileDosPath, std::uint64_t length)
      : ctx_(ctx), length_(length), lastShown_(ctx.clock.secondsSinceMidnight()) {
    ctx_.console.setColour(9);
    ctx_.console.print(toUpperAscii(fileDosPath) + "      ");
    ctx_.console.setColour(13);
  }

  void update(std::uint64_t done) {
    const double now = ctx_.clock.secondsSinceMidnight();
    double elapsed = now - lastShown_;
    // The clock restarts at midnight: from 86399 to 2 gives -86397, which becomes 3 seconds.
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
    // An empty file counts as complete, which also avoids dividing by zero. The division rounds
    // down: 65536 of 200000 bytes shows 32%.
    const std::uint64_t percent = length_ == 0 ? 100 : done * 100 / length_;
    ctx_.console.cursorLeft(5);
    ctx_.console.print(padRight(std::to_string(percent) + "%", 5));
  }

  RunContext& ctx_;
  std::uint64_t length_;
  double lastShown_;
};

// Covers the first length bytes. If the file ends early, the result covers what was read and the
// last percentage stays below 100.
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

}  // namespace

std::uint16_t signatureOf(ConstBytes bytes) {
  SignatureStream signature;
  signature.feed(bytes);
  return signature.value();
}

// Mode 0 returns the signature of the whole file, any other mode 1 for a match and 0 for a
// mismatch.
int packetSignature(RunContext& ctx, std::string_view fileDosPath, int mode, std::string_view shownName) {
  const File file = ctx.fs.open(fileDosPath, OpenMode::Input, Share::DenyNone);
  const std::uint64_t size = file.size();
  if (mode == 0) {
    Progress progress(ctx, shownName.empty() ? fileDosPath : shownName, size);
    return signatureOfRange(file, size, &progress);
  }
  // Too short to hold a signature; size - 2 would wrap around, as size is unsigned.
  if (size < 2) return 0;
  std::uint8_t stored[2] = {};
  file.readAt(size - 2, stored);
  // Stored high byte first: 0x12 0x34 reads as 0x1234.
  const int expected = (stored[0] << 8) | stored[1];
  return signatureOfRange(file, size - 2, nullptr) == expected ? 1 : 0;
}

}  // namespace km2
