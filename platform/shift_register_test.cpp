/*
 * Pins the register to fixed results for two starts and tap pairs, and holds the table path
 * against the bitwise one.
 */
#include "platform/shift_register.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/coding.h"

namespace km2 {
namespace {

TEST(ShiftRegisterTest, LeagueVectors) {
  const ShiftRegister15 signature(0x2A5B, 14, 13);
  const ShiftRegister15 check(0x3C21, 14, 10);
  std::vector<std::uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  // No bytes leave the start value: 0x2A5B is 10843.
  EXPECT_EQ(signature.of({}), 10843);
  EXPECT_EQ(signature.of(asBytes("K2")), 12182);
  EXPECT_EQ(signature.of(all), 13384);
  EXPECT_EQ(check.of(asBytes(" 0 0")), 31474);
  EXPECT_EQ(check.of(asBytes(" 250 1000")), 30870);
  EXPECT_EQ(check.of(asBytes("-5 0")), 3442);
}

TEST(ShiftRegisterTest, TablesAgreeWithTheBitwiseDefinition) {
  const ShiftRegister15 reg(0x2A5B, 14, 13);
  std::vector<std::uint8_t> data(5000);
  // 131 is odd, so any 256 bytes in a row hold every byte value, and each inject_ entry is used.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  for (std::uint16_t start : {0, 1, 0x2A5B, 0x7FFF}) {
    EXPECT_EQ(reg.feed(start, data), reg.feedBitwise(start, data)) << start;
  }
}

}  // namespace
}  // namespace km2
