/*
 * Builds three tables with stepByte, the bit-by-bit step, and feeds bytes through them by XOR;
 * feedBitwise takes the slow path to the same result.
 */
#include "platform/shift_register.h"

namespace km2 {

namespace {
std::uint16_t stepByte(std::uint16_t reg, std::uint8_t byte, int tapA, int tapB) {
  for (int bit = 0; bit < 8; ++bit) {
    const unsigned feedback = ((byte >> bit) & 1u) ^ ((reg >> tapA) & 1u) ^ ((reg >> tapB) & 1u);
    reg = static_cast<std::uint16_t>(((reg << 1) | feedback) & 0x7FFF);
  }
  return reg;
}
}  // namespace

ShiftRegister15::ShiftRegister15(std::uint16_t start, int tapA, int tapB) : start_(start), tapA_(tapA), tapB_(tapB) {
  for (unsigned v = 0; v < 256; ++v) {
    // Each table isolates one part of the step, with the other inputs zero; linearity lets feed
    // XOR the parts together.
    inject_[v] = stepByte(0, static_cast<std::uint8_t>(v), tapA, tapB);
    advanceLow_[v] = stepByte(static_cast<std::uint16_t>(v), 0, tapA, tapB);
  }
  for (unsigned v = 0; v < 128; ++v) advanceHigh_[v] = stepByte(static_cast<std::uint16_t>(v << 8), 0, tapA, tapB);
}

std::uint16_t ShiftRegister15::feed(std::uint16_t reg, std::span<const std::uint8_t> bytes) const {
  // Fifteen bits leave at most 127 in reg >> 8, the last index of advanceHigh_.
  reg &= 0x7FFF;
  for (const std::uint8_t b : bytes) {
    reg = static_cast<std::uint16_t>(advanceLow_[reg & 0xFF] ^ advanceHigh_[reg >> 8] ^ inject_[b]);
  }
  return reg;
}

std::uint16_t ShiftRegister15::feedBitwise(std::uint16_t reg, std::span<const std::uint8_t> bytes) const {
  reg &= 0x7FFF;
  for (const std::uint8_t b : bytes) reg = stepByte(reg, b, tapA_, tapB_);
  return reg;
}

}  // namespace km2
