// A received packet read forward, byte by byte or a field at a time. The last
// two bytes of the file are its signature and are never read as data: a
// damaged block that runs into them simply ends. A packet read from its file
// is held one piece at a time, so that a packet of any size takes bounded
// memory; a text field longer than kMostFieldBytes keeps only its start.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/coding.h"
#include "platform/file_system.h"

namespace km2 {

class PacketReader {
 public:
  static constexpr std::size_t kMostFieldBytes = 1 << 20;

  // The whole file in memory (a packet of usual size, tests, fuzzing).
  explicit PacketReader(std::string fileBytes);
  // The whole file mapped, not copied; the mapping must stay while it is read.
  explicit PacketReader(const MappedBytes& mapped);
  // The file itself, read in pieces; it must stay open while it is read.
  explicit PacketReader(const File& file);
  // It views its own piece.
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;

  bool atEnd() const { return pos_ >= end_; }
  std::uint64_t position() const { return pos_; }

  std::optional<std::uint8_t> readByte() {
    if (pos_ >= end_ || (pos_ - pieceStart_ >= view_.size() && !loadPieceAt(pos_))) return std::nullopt;
    return static_cast<std::uint8_t>(view_[static_cast<std::size_t>(pos_++ - pieceStart_)]);
  }
  // Up to n bytes (n small); fewer at the end of the data.
  std::string readBytes(std::size_t n);

  // A run of bytes ended by enderA or enderB; the ender is consumed and not
  // part of the text. ender is empty when the data ended first; cut is set
  // when the run was longer than the text kept.
  struct Field {
    std::string text;
    std::optional<std::uint8_t> ender;
    bool cut = false;
    bool endedBy(std::uint8_t byte) const { return ender == byte; }
  };
  Field readField(std::uint8_t enderA, std::uint8_t enderB);

  // The same walks without keeping the bytes, for data that is read only to
  // stay in step: the count of bytes passed over, and the ender.
  std::size_t skipBytes(std::size_t n);
  std::optional<std::uint8_t> skipField(std::uint8_t enderA, std::uint8_t enderB);

  // The data bytes held from the position on, at least one unless the data
  // ended, for a walk that works in them directly and then passes over the
  // ones it took (at most all of them).
  std::string_view held() {
    const std::uint64_t from = pos_ - pieceStart_;
    if (pos_ < end_ && from < view_.size()) {
      const std::uint64_t limit = std::min<std::uint64_t>(view_.size(), end_ - pieceStart_);
      return std::string_view(view_.data() + from, static_cast<std::size_t>(limit - from));
    }
    return pos_ < end_ && loadPieceAt(pos_) ? held() : std::string_view();
  }
  void pass(std::size_t n) { pos_ += n; }

  // Appends the data bytes from one position up to another (both already
  // read or within the data) at the end of target, in pieces.
  void copyTo(File& target, std::uint64_t from, std::uint64_t to) const;

 private:
  bool loadPieceAt(std::uint64_t offset);

  const File* file_ = nullptr;
  std::string piece_;      // the bytes read from the file or handed over
  std::string_view view_;  // the bytes from pieceStart_ on: piece_, or the mapping
  std::uint64_t pieceStart_ = 0;
  std::uint64_t pos_ = 0;
  std::uint64_t end_ = 0;
};

// Where the first byte that is a or b lies in bytes; its size when none is.
// Inline: the walk of a list of millions of entries calls it for each.
inline std::size_t firstOfEither(std::string_view bytes, std::uint8_t a, std::uint8_t b) {
  // Eight bytes at a time: a byte of the word that equals a or b leaves a
  // zero byte in word ^ a or word ^ b, and the lowest zero byte of a word is
  // marked exactly by (x - ones) & ~x & highs (the ones above it may be false).
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const std::uint64_t as = kOnes * a;
  const std::uint64_t bs = kOnes * b;
  const auto firstMarked = [&](std::size_t from) {
    const ConstBytes eight = asBytes(bytes.substr(from, 8));
    const std::uint64_t word = decodeFixedU32(eight, 0) | (std::uint64_t{decodeFixedU32(eight, 4)} << 32);
    const std::uint64_t x = word ^ as;
    const std::uint64_t y = word ^ bs;
    const std::uint64_t marks = (((x - kOnes) & ~x) | ((y - kOnes) & ~y)) & kHighs;
    return marks == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(marks) / 8);
  };
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    const std::size_t in = firstMarked(at);
    if (in < 8) return at + in;
  }
  // The last eight bytes again, so that the tail takes no walk byte by byte:
  // those already searched hold neither, so the lowest mark is exact.
  if (at < bytes.size() && bytes.size() >= 8) {
    const std::size_t in = firstMarked(bytes.size() - 8);
    return in < 8 ? bytes.size() - 8 + in : bytes.size();
  }
  while (at < bytes.size() && static_cast<std::uint8_t>(bytes[at]) != a && static_cast<std::uint8_t>(bytes[at]) != b) {
    ++at;
  }
  return at;
}

}  // namespace km2
