// The pseudo-random generator: a 24-bit state, re-seeded from the time of day
// before each draw. The seed replaces the upper 16 bits of the state and keeps
// its lowest 8, so draws within one clock tick still differ.
#pragma once

#include <cstdint>
#include <deque>

namespace km2 {

class Random {
 public:
  virtual ~Random() = default;
  virtual void seedFromTime(double secondsSinceMidnight) = 0;
  // A fraction r with 0 <= r < 1; advances the state.
  virtual double draw() = 0;
};

class Lcg24Random : public Random {
 public:
  explicit Lcg24Random(std::uint32_t state = 0x50000) : state_(state & kMask) {}
  void seedFromTime(double secondsSinceMidnight) override;
  double draw() override;
  std::uint32_t state() const { return state_; }

  static std::uint16_t seedOf(double secondsSinceMidnight);

 private:
  static constexpr std::uint32_t kMask = 0xFFFFFF;
  std::uint32_t state_;
};

// Gives the fractions it was handed, in order, then repeats the last; for tests.
class ScriptedRandom : public Random {
 public:
  explicit ScriptedRandom(std::deque<double> fractions) : fractions_(std::move(fractions)) {}
  void seedFromTime(double) override {}
  double draw() override {
    if (fractions_.size() > 1) {
      const double r = fractions_.front();
      fractions_.pop_front();
      return r;
    }
    return fractions_.empty() ? 0.0 : fractions_.front();
  }

 private:
  std::deque<double> fractions_;
};

}  // namespace km2
