/*
 * Reads and writes node records through the test game's file system, checking that a missing file
 * gives zeros and that a write changes just the first 12 bytes of its own record.
 */
#include "tools/setup/node_settings.h"

#include <gtest/gtest.h>

#include "tests/support/test_game.h"

namespace km2 {
namespace {

TEST(NodeSettingsTest, ARecordNeverWrittenReadsAsZeros) {
  testing::TestGame game;
  const NodeSettings missing = readNodeSettings(game.fs, 5);
  EXPECT_EQ(missing.comport, 0);
  EXPECT_EQ(missing.lockedBaud, 0);
  EXPECT_FALSE(game.exists("km2nodes.cfg"));  // reading creates nothing
}

TEST(NodeSettingsTest, WriteThenReadAndTheRestOfTheRecordStays) {
  testing::TestGame game;
  // 300 bytes hold records 1 and 2 whole and 44 bytes of record 3, all filled so that a stray
  // write shows.
  game.write("KM2NODES.CFG", std::string(300, '\x7f'));
  FileSystem& fs = game.fs;
  NodeSettings s;
  s.comport = 2;
  s.irq = 7;
  s.lockedBaud = 57600;
  s.handshake = 3;
  s.useFossil = 1;
  writeNodeSettings(fs, 2, s);
  const std::string file = game.read("KM2NODES.CFG");
  ASSERT_EQ(file.size(), 300u);
  // Low byte first: 57600 is 0xE100, stored as 00 e1 00 00. The length is given because the
  // literal holds zero bytes.
  EXPECT_EQ(file.substr(128, 12), std::string("\x02\x00\x07\x00\x00\xe1\x00\x00\x03\x00\x01\x00", 12));
  EXPECT_EQ(file.substr(140), std::string(160, '\x7f'));
  EXPECT_EQ(file.substr(0, 128), std::string(128, '\x7f'));
  const NodeSettings back = readNodeSettings(fs, 2);
  EXPECT_EQ(back.irq, 7);
  EXPECT_EQ(back.lockedBaud, 57600);
  EXPECT_EQ(back.handshake, 3);
}

}  // namespace
}  // namespace km2
