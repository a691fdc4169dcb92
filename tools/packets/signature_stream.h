// The league's packet signature over bytes fed in pieces of any size, fast
// enough for player lists of many megabytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/coding.h"
#include "platform/shift_register.h"

namespace km2 {

// The register of the packet signature: start value 0x2A5B, taps 14 and 13.
const ShiftRegister15& packetSignatureRegister();

// Run from zero, the register is linear in its input and its value depends
// only on the input bits as a polynomial modulo z^15 + z + 1 (first bit
// highest). Since z^960 = (z^15)^64 = z^64 + 1 there, every 120-byte chunk
// folds into a 120-byte accumulator with three exclusive-ors per 64-bit word;
// the register itself then reads only the accumulator and the last partial
// chunk. The start value enters as a two-byte prefix that drives the zeroed
// register to it.
class SignatureStream {
 public:
  SignatureStream();
  void feed(ConstBytes bytes);
  std::uint16_t value() const;

 private:
  static constexpr std::size_t kChunkBytes = 120;
  static constexpr std::size_t kChunkWords = kChunkBytes / 8;

  void foldChunk(const std::uint8_t* chunk);

  std::array<std::uint64_t, kChunkWords> accumulator_{};
  std::array<std::uint8_t, kChunkBytes> partial_{};
  std::size_t partialLength_ = 0;
};

}  // namespace km2
