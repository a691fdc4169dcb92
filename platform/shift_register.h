// The 15-bit feedback shift register behind the league's packet signature and
// the player records' check values. For each bit of each byte, least
// significant first: feedback = bit ^ register[tapA] ^ register[tapB];
// register = ((register << 1) | feedback) & 0x7FFF.
//
// The register is linear, so eight steps are one table look-up per byte:
// after a byte, register' = advance[register] ^ inject[byte].
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace km2 {

class ShiftRegister15 {
 public:
  ShiftRegister15(std::uint16_t start, int tapA, int tapB);

  std::uint16_t start() const { return start_; }
  // Feeds bytes into a register value and returns the new value.
  std::uint16_t feed(std::uint16_t reg, std::span<const std::uint8_t> bytes) const;
  std::uint16_t of(std::span<const std::uint8_t> bytes) const { return feed(start_, bytes); }
  // The same, one bit at a time: the definition the tables are built from.
  std::uint16_t feedBitwise(std::uint16_t reg, std::span<const std::uint8_t> bytes) const;

 private:
  std::uint16_t start_;
  int tapA_;
  int tapB_;
  std::array<std::uint16_t, 256> inject_{};
  std::array<std::uint16_t, 256> advanceLow_{};   // contribution of register bits 0-7
  std::array<std::uint16_t, 128> advanceHigh_{};  // contribution of register bits 8-14
};

}  // namespace km2
