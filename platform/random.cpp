#include "platform/random.h"

#include <cmath>

namespace km2 {

namespace {
// A full-period linear congruential step modulo 2^24 (multiplier 1 mod 4, odd
// increment). Modulo 2^24 the lowest 8 bits of the next state depend only on
// the lowest 8 bits of this one, which is what carries over between seeds.
constexpr std::uint32_t kMultiplier = 0x2C6FE5;
constexpr std::uint32_t kIncrement = 0x3B9ACB;
}  // namespace

std::uint16_t Lcg24Random::seedOf(double secondsSinceMidnight) {
  const auto centis = static_cast<std::uint32_t>(std::llround(secondsSinceMidnight * 100.0));
  return static_cast<std::uint16_t>((centis ^ (centis >> 16) ^ (centis << 5)) & 0xFFFF);
}

void Lcg24Random::seedFromTime(double secondsSinceMidnight) {
  state_ = (static_cast<std::uint32_t>(seedOf(secondsSinceMidnight)) << 8) | (state_ & 0xFF);
}

double Lcg24Random::draw() {
  state_ = static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * kMultiplier + kIncrement) & kMask);
  return static_cast<double>(state_) / 16777216.0;
}

}  // namespace km2
