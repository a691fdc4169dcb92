/*
 * Serves a packet's bytes from a string held in memory or from a File, through one window, piece_,
 * whose first byte is data offset pieceStart_. The sequential readers share pos_ and call
 * loadPieceAt when it passes the window, while copyTo takes absolute offsets and leaves pos_ and
 * the window alone.
 */
#include "tools/inbound/packet_reader.h"

#include <algorithm>

namespace km2 {

namespace {
constexpr std::uint64_t kSignatureBytes = 2;
constexpr std::size_t kPieceSize = 64 * 1024;

// A 10-byte file gives 8; one of 2 bytes or fewer gives 0, where the unsigned subtraction could
// wrap.
std::uint64_t dataEnd(std::uint64_t fileSize) { return fileSize > kSignatureBytes ? fileSize - kSignatureBytes : 0; }
}  // namespace

// end_ is computed from piece_, not from the moved-out argument; this relies on piece_ being
// declared before end_.
PacketReader::PacketReader(std::string fileBytes) : piece_(std::move(fileBytes)), end_(dataEnd(piece_.size())) {}

PacketReader::PacketReader(const File& file) : file_(&file), end_(dataEnd(file.size())) {}

bool PacketReader::loadPieceAt(std::uint64_t offset) {
  if (!file_ || offset >= end_) return false;
  // Clipping to end_ keeps the signature out of a loaded piece: with end_ at 100000, the load at
  // 65536 asks for 34464 bytes.
  piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, end_ - offset)));
  const std::size_t n = file_->readAt(offset, {reinterpret_cast<std::uint8_t*>(piece_.data()), piece_.size()});
  piece_.resize(n);
  pieceStart_ = offset;
  // A file that shrank under us ends here.
  if (n == 0) end_ = offset;
  return n > 0;
}

std::string PacketReader::readBytes(std::size_t n) {
  std::string out;
  while (out.size() < n && pos_ < end_) {
    if (pos_ - pieceStart_ >= piece_.size() && !loadPieceAt(pos_)) break;
    const auto from = static_cast<std::size_t>(pos_ - pieceStart_);
    // A packet in memory still has its signature in piece_, so the window's size alone is not a
    // bound.
    const std::size_t limit = std::min<std::uint64_t>(piece_.size(), end_ - pieceStart_);
    const std::size_t take = std::min(n - out.size(), limit - from);
    out.append(piece_, from, take);
    pos_ += take;
  }
  return out;
}

PacketReader::Field PacketReader::readField(std::uint8_t enderA, std::uint8_t enderB) {
  Field field;
  while (pos_ < end_) {
    if (pos_ - pieceStart_ >= piece_.size() && !loadPieceAt(pos_)) break;
    const std::size_t from = static_cast<std::size_t>(pos_ - pieceStart_);
    const std::size_t limit = std::min<std::uint64_t>(piece_.size(), end_ - pieceStart_);
    std::size_t at = from;
    while (at < limit && static_cast<std::uint8_t>(piece_[at]) != enderA &&
           static_cast<std::uint8_t>(piece_[at]) != enderB) {
      ++at;
    }
    // Text past the room is dropped but still passed over, so the ender is found and the next read
    // starts after it.
    const std::size_t room = kMostFieldBytes - field.text.size();
    field.text.append(piece_, from, std::min(at - from, room));
    field.cut = field.cut || at - from > room;
    pos_ = pieceStart_ + at;
    if (at < limit) {
      field.ender = static_cast<std::uint8_t>(piece_[at]);
      ++pos_;
      return field;
    }
  }
  return field;
}

void PacketReader::copyTo(File& target, std::uint64_t from, std::uint64_t to) const {
  to = std::min(to, end_);
  if (from >= to) return;
  if (!file_) {
    target.append(std::string_view(piece_).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    return;
  }
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, to - from)), '\0');
  while (from < to) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
    const std::size_t n = file_->readAt(from, {reinterpret_cast<std::uint8_t*>(buffer.data()), want});
    // Without this a read that returns nothing would loop forever.
    if (n == 0) break;
    target.append(std::string_view(buffer.data(), n));
    from += n;
  }
}

}  // namespace km2
