/*
 * Checks the byte-for-byte copy and the trimming of a list, each on real files in a test game
 * directory.
 */
#include "tools/inbound/inbound_files.h"

#include <gtest/gtest.h>

#include "tests/support/tools_game.h"

namespace km2 {
namespace {

using testing::TestGame;

TEST(CopyFile, CopiesEveryByteAndReplacesTheTarget) {
  TestGame game;
  std::string bytes;
  // 70,000 bytes are more than one 64 KB buffer, and since 7 is odd the pattern runs through all
  // 256 byte values, line ends and zeros included.
  for (int i = 0; i < 70'000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  game.write("source.bin", bytes);
  // The old target is longer than the source, so without truncation 30,000 bytes of it would
  // remain.
  game.write("out/K2KM0204.001", std::string(100'000, 'x'));
  copyFile(game.fs, "source.bin", "out\\K2KM0204.001");
  EXPECT_EQ(game.read("out/K2KM0204.001"), bytes);
}

TEST(CopyFile, ANewTargetKeepsTheCaseOfItsName) {
  TestGame game;
  game.write("source.bin", "packet");
  copyFile(game.fs, "source.bin", "K2KM0204.002");
  // On a case-sensitive file system this read finds the file only if its name stayed upper case.
  EXPECT_EQ(game.read("K2KM0204.002"), "packet");
}

std::string numberedLines(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) text += "12-22-2026 K2KM0102." + std::to_string(n) + "\r\n";
  return text;
}

TEST(TrimToLastLines, KeepsTheLast199Lines) {
  TestGame game;
  auto ctx = testing::runContext(game);
  game.write("ibbs/infile.lst", numberedLines(1, 253));
  trimToLastLines(*ctx, "ibbs\\infile.lst", false);
  EXPECT_EQ(game.read("ibbs/infile.lst"), numberedLines(55, 253));
}

TEST(TrimToLastLines, DropsEmptyLinesAmongTheLastAndKeepsShortFiles) {
  TestGame game;
  auto ctx = testing::runContext(game);
  game.write("ibbs/infile.lst", "one\r\n\r\ntwo\r\n\r\n");
  trimToLastLines(*ctx, "ibbs\\infile.lst", false);
  EXPECT_EQ(game.read("ibbs/infile.lst"), "one\r\ntwo\r\n");
}

TEST(TrimToLastLines, AnEmptyLineCountsAmongThe199) {
  TestGame game;
  auto ctx = testing::runContext(game);
  game.write("ibbs/infile.lst", numberedLines(1, 10) + "\r\n" + numberedLines(11, 208));
  trimToLastLines(*ctx, "ibbs\\infile.lst", false);
  EXPECT_EQ(game.read("ibbs/infile.lst"), numberedLines(11, 208));
}

TEST(TrimToLastLines, CreatesAMissingFileEmpty) {
  TestGame game;
  auto ctx = testing::runContext(game);
  game.makeDirectories("ibbs");
  trimToLastLines(*ctx, "ibbs\\infile.lst", false);
  EXPECT_TRUE(game.exists("ibbs/infile.lst"));
  EXPECT_EQ(game.read("ibbs/infile.lst"), "");
}

}  // namespace
}  // namespace km2
