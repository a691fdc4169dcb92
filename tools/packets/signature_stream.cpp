/*
 * Computes the packet signature in constant memory: bytes collect into 120-byte chunks, each full
 * chunk is folded into the accumulator, and only value() runs the register over the input, on at
 * most 239 bytes however long that input was. The constructor feeds the two prefix bytes first, so
 * the first 118 bytes from the caller complete the first chunk. value() changes nothing, so
 * feeding may go on after it.
 */
#include "tools/packets/signature_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace km2 {

namespace {

constexpr std::uint16_t kStartValue = 0x2A5B;

std::uint64_t loadLittle64(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  }
  return word;
}

void storeLittle64(std::uint64_t word, std::uint8_t* bytes) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// Two bytes that take the zeroed register to the start value.
std::array<std::uint8_t, 2> startPrefix() {
  const ShiftRegister15& reg = packetSignatureRegister();
  for (unsigned q = 0; q < 0x10000; ++q) {
    const std::array<std::uint8_t, 2> prefix = {static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(q >> 8)};
    if (reg.feed(0, prefix) == reg.start()) return prefix;
  }
  throw std::logic_error("no prefix reaches the signature start value");
}

}  // namespace

const ShiftRegister15& packetSignatureRegister() {
  static const ShiftRegister15 reg(kStartValue, 14, 13);
  return reg;
}

SignatureStream::SignatureStream() {
  static const std::array<std::uint8_t, 2> prefix = startPrefix();
  feed(prefix);
}

void SignatureStream::foldChunk(const std::uint8_t* chunk) {
  // Word 0 holds the highest powers; multiplying by z^64 moves every word
  // down by one, and the word that leaves the top comes back as (z^64 + 1)
  // times itself, into words 13 and 14.
  auto& a = accumulator_;
  const std::uint64_t top = a[0];
  // Runs upwards so that a[j + 1] still holds its old value when a[j] takes it; a[0] is
  // overwritten first, hence the copy in top.
  for (std::size_t j = 0; j + 1 < kChunkWords; ++j) a[j] = a[j + 1] ^ a[j] ^ loadLittle64(chunk + 8 * j);
  a[13] ^= top;
  a[14] = top ^ a[14] ^ loadLittle64(chunk + 8 * 14);
}

void SignatureStream::feed(ConstBytes bytes) {
  if (bytes.empty()) return;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  if (partialLength_ > 0) {
    const std::size_t take = std::min(n, kChunkBytes - partialLength_);
    std::memcpy(partial_.data() + partialLength_, p, take);
    partialLength_ += take;
    p += take;
    n -= take;
    // Returning here keeps the collected length, which the last line of the function would set to
    // 0. With 2 bytes held, 250 more fill up 118, fold one whole chunk and leave 12.
    if (partialLength_ < kChunkBytes) return;
    foldChunk(partial_.data());
    partialLength_ = 0;
  }
  for (; n >= kChunkBytes; n -= kChunkBytes, p += kChunkBytes) foldChunk(p);
  if (n > 0) std::memcpy(partial_.data(), p, n);
  partialLength_ = n;
}

std::uint16_t SignatureStream::value() const {
  // Before the first fold the accumulator is zero, and leading zeros leave a zeroed register at
  // zero, so short inputs need no case of their own.
  std::array<std::uint8_t, 2 * kChunkBytes> rest{};
  for (std::size_t j = 0; j < kChunkWords; ++j) storeLittle64(accumulator_[j], rest.data() + 8 * j);
  std::copy_n(partial_.begin(), partialLength_, rest.begin() + kChunkBytes);
  return packetSignatureRegister().feed(0, ConstBytes(rest.data(), kChunkBytes + partialLength_));
}

}  // namespace km2
