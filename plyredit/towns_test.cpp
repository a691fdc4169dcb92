/*
 * Lays out town records byte by byte and checks decodeTown on one of them and findStartingTown on
 * a towns.kmr of one hundred.
 */
#include "plyredit/towns.h"

#include <gtest/gtest.h>

#include "tests/support/test_game.h"

namespace km2 {
namespace {

TEST(TownsTest, DigitFieldsAndTheFlagBit) {
  std::string bytes(TownRecord::kSize, ' ');
  bytes.replace(0, 5, "Ashby");
  // Bit 2 is set besides bit 0, so a test that compared the whole byte with 1 would fail here.
  bytes[31] = '\x05';
  bytes.replace(34, 6, "098203");
  const TownRecord t = decodeTown(asBytes(bytes));
  EXPECT_EQ(t.name, "Ashby" + std::string(26, ' '));
  EXPECT_TRUE(t.isStartingTown());
  EXPECT_EQ(t.x, 98);
  EXPECT_EQ(t.y, 203);
}

TEST(TownsTest, AtMost99TownsAreRead) {
  testing::TestGame game;
  std::string file;
  for (int i = 0; i < 100; ++i) {
    std::string t(TownRecord::kSize, '0');
    // Only index 99, one past the limit of 99 records, carries the flag.
    t[31] = i == 99 ? '\x01' : '\x00';
    t.replace(34, 3, i == 98 ? "099" : "000");
    file += t;
  }
  game.write("towns.kmr", file);
  const File towns = game.fs.open("towns.kmr", OpenMode::Input, Share::DenyNone);
  const auto town = findStartingTown(towns);
  ASSERT_TRUE(town);
  EXPECT_EQ(town->x, 99);  // the 99th, unflagged; the flagged 100th is never read
  EXPECT_FALSE(town->isStartingTown());
}

}  // namespace
}  // namespace km2
