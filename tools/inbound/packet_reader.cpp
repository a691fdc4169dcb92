/*
 * Walks a packet forward through one window of bytes. Each constructor sets end_ two bytes short
 * of the file, and each walk takes what held() gives, moves pos_ over it and asks again, which
 * loads the next piece once pos_ has left the window. Readers over memory or a mapping leave file_
 * null, so their first window is their only one. copyTo stands apart: it moves neither pos_ nor
 * the window.
 */
#include "tools/inbound/packet_reader.h"

#include <algorithm>

namespace km2 {

namespace {
constexpr std::uint64_t kSignatureBytes = 2;
constexpr std::size_t kPieceSize = 64 * 1024;

// The test keeps the unsigned subtraction from wrapping: a file of one byte has no data, not a
// huge end.
std::uint64_t dataEnd(std::uint64_t fileSize) { return fileSize > kSignatureBytes ? fileSize - kSignatureBytes : 0; }

}  // namespace

PacketReader::PacketReader(std::string fileBytes)
    : piece_(std::move(fileBytes)), view_(piece_), end_(dataEnd(piece_.size())) {}

PacketReader::PacketReader(const MappedBytes& mapped)
    : view_(reinterpret_cast<const char*>(mapped.bytes().data()), mapped.bytes().size()), end_(dataEnd(view_.size())) {}

PacketReader::PacketReader(const File& file) : file_(&file), end_(dataEnd(file.size())) {}

// With 100002 bytes in the file, end_ is 100000: the load at 0 takes 65536 bytes and the load at
// 65536 the remaining 34464.
bool PacketReader::loadPieceAt(std::uint64_t offset) {
  if (!file_ || offset >= end_) return false;
  piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, end_ - offset)));
  const std::size_t n = file_->readAt(offset, {reinterpret_cast<std::uint8_t*>(piece_.data()), piece_.size()});
  piece_.resize(n);
  // Set again after each load, since resizing piece_ may have moved its bytes.
  view_ = piece_;
  pieceStart_ = offset;
  // A file that shrank under us ends here.
  if (n == 0) end_ = offset;
  return n > 0;
}

std::string PacketReader::readBytes(std::size_t n) {
  std::string out;
  while (out.size() < n) {
    const std::string_view bytes = held().substr(0, n - out.size());
    if (bytes.empty()) break;
    out += bytes;
    pos_ += bytes.size();
  }
  return out;
}

std::size_t PacketReader::skipBytes(std::size_t n) {
  std::size_t skipped = 0;
  while (skipped < n) {
    const std::size_t take = held().substr(0, n - skipped).size();
    if (take == 0) break;
    skipped += take;
    pos_ += take;
  }
  return skipped;
}

PacketReader::Field PacketReader::readField(std::uint8_t enderA, std::uint8_t enderB) {
  Field field;
  for (std::string_view bytes = held(); !bytes.empty(); bytes = held()) {
    const std::size_t at = firstOfEither(bytes, enderA, enderB);
    const std::size_t room = kMostFieldBytes - field.text.size();
    field.text += bytes.substr(0, std::min(at, room));
    // With 1048570 bytes kept there is room for 6: a further run of 10 adds 6 and sets cut, yet
    // pos_ passes all 10, so the next field still starts in the right place.
    field.cut = field.cut || at > room;
    pos_ += at;
    if (at < bytes.size()) {
      field.ender = static_cast<std::uint8_t>(bytes[at]);
      ++pos_;
      return field;
    }
  }
  return field;
}

std::optional<std::uint8_t> PacketReader::skipField(std::uint8_t enderA, std::uint8_t enderB) {
  for (std::string_view bytes = held(); !bytes.empty(); bytes = held()) {
    const std::size_t at = firstOfEither(bytes, enderA, enderB);
    pos_ += at;
    if (at < bytes.size()) {
      ++pos_;
      return static_cast<std::uint8_t>(bytes[at]);
    }
  }
  return std::nullopt;
}

void PacketReader::copyTo(File& target, std::uint64_t from, std::uint64_t to) const {
  to = std::min(to, end_);
  if (from >= to) return;
  if (!file_) {
    target.append(view_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    return;
  }
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, to - from)), '\0');
  while (from < to) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
    const std::size_t n = file_->readAt(from, {reinterpret_cast<std::uint8_t*>(buffer.data()), want});
    if (n == 0) break;
    target.append(std::string_view(buffer.data(), n));
    from += n;
  }
}

}  // namespace km2
