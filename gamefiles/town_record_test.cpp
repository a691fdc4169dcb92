/*
 * Checks the stored form of a town from both sides: records are built as plain strings, decoded,
 * changed and encoded again, and a file of 100 of them is searched through a test game.
 */
#include "gamefiles/town_record.h"

#include <gtest/gtest.h>

#include "tests/support/test_game.h"

namespace km2 {
namespace {

TEST(TownsTest, DigitFieldsAndTheFlagBit) {
  std::string bytes(TownRecord::kSize, ' ');
  bytes.replace(0, 5, "Ashby");
  // 5 is binary 101, so the low bit has to be picked out while another bit is set too.
  bytes[31] = '\x05';
  bytes.replace(34, 6, "098203");
  const TownRecord t = decodeTown(asBytes(bytes));
  EXPECT_EQ(t.name, "Ashby" + std::string(26, ' '));
  EXPECT_TRUE(t.isStartingTown());
  EXPECT_EQ(t.x, 98);
  EXPECT_EQ(t.y, 203);
}

TEST(TownsTest, EncodedAsDecodedWithTheUnreadBytesKept) {
  // The filler is neither a blank nor a zero, so bytes kept from raw can be told from padding or
  // cleared ones.
  std::string bytes(TownRecord::kSize, '\x7f');
  bytes.replace(34, 6, "000000");
  TownRecord t = decodeTown(asBytes(bytes));
  t.name = "Kestrel Hold";
  t.flags = 1;
  t.x = 7;
  t.y = 250;
  const auto encoded = encodeTown(t);
  const TownRecord back = decodeTown(encoded);
  EXPECT_EQ(back.name, "Kestrel Hold" + std::string(19, ' '));
  EXPECT_TRUE(back.isStartingTown());
  EXPECT_EQ(back.x, 7);
  EXPECT_EQ(back.y, 250);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(encoded.data()) + 34, 6), "007250");
  for (const std::size_t unread : {32, 33, 40, 41}) EXPECT_EQ(encoded[unread], 0x7f) << unread;
}

TEST(TownsTest, AtMost99TownsAreRead) {
  testing::TestGame game;
  std::string file;
  for (int i = 0; i < 100; ++i) {
    std::string t(TownRecord::kSize, '0');
    t[31] = i == 99 ? '\x01' : '\x00';
    // x is 99 in this one record and 0 in the others, so the value tells which record came back.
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
