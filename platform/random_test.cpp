/*
 * Checks that seeding by clock time leaves the low byte of the generator's state alone, and that
 * draws seeded this way stay apart and spread evenly.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <set>

namespace km2 {
namespace {

TEST(RandomTest, SeedReplacesUpperSixteenBitsAndKeepsLowestEight) {
  Lcg24Random random(0xABCDEF);
  random.seedFromTime(1234.56);
  EXPECT_EQ(random.state() & 0xFF, 0xEFu);
  EXPECT_EQ(random.state() >> 8, Lcg24Random::seedOf(1234.56));
}

TEST(RandomTest, DrawsWithinOneClockTickStillDiffer) {
  Lcg24Random random(7);
  std::set<double> draws;
  for (int i = 0; i < 60; ++i) {
    // The time is the same in each pass, so a difference can come only from the state the last
    // draw left behind.
    random.seedFromTime(43200.25);
    const double r = random.draw();
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    draws.insert(r);
  }
  EXPECT_EQ(draws.size(), 60u);
}

TEST(RandomTest, DrawsAreRoughlyUniform) {
  Lcg24Random random(1);
  int buckets[10] = {};
  for (int i = 0; i < 100000; ++i) {
    random.seedFromTime(i * 0.37);
    buckets[static_cast<int>(random.draw() * 10)]++;
  }
  for (int b : buckets) {
    EXPECT_GT(b, 9000);
    EXPECT_LT(b, 11000);
  }
}

}  // namespace
}  // namespace km2
