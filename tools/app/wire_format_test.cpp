// The pieces OUTBOUND writes into a block, read back by INBOUND's readers.
// Both sides take their codes and separators from one header; what can still
// disagree is how each frames a section.
#include <gtest/gtest.h>

#include "tools/inbound/block_header.h"
#include "tools/inbound/block_walk.h"
#include "tools/inbound/section_format.h"
#include "tools/outbound/packet_block.h"

namespace km2 {
namespace {

// The reader keeps the last two bytes of a file as its signature.
PacketReader readerOf(const std::string& bytes) { return PacketReader(bytes + "SS"); }

ConfigRecord gameOptions() {
  ConfigRecord config = defaultConfig();
  config.turnsPerCharacter = 1500;
  config.joustsPerDay = 255;
  config.duelsPerDay = 3;
  config.distanceBetweenCastles = 20;
  return config;
}

TEST(WireFormat, ABlockOfTheWriterIsWalkedToItsEndAndItsHeaderRead) {
  const std::string sections = sendDateSection("12-20-2026", "10:00:00") + nodelistSection("1\r\nHub\r\n1:1/1\r\n") +
                               configDataSection(gameOptions(), "km2.cfg");
  const std::string block = blockHeader("12-20-2026", '3', "04", 2) + sections + blockEnd();
  for (const FallbackRule rule : {FallbackRule::PassOn, FallbackRule::Skip}) {
    PacketReader in = readerOf(block + "NEXT");
    const std::optional<BlockHeader> header = readBlockHeader(in);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->date, "12-20-2026");
    EXPECT_EQ(header->version, "V2.16");
    EXPECT_EQ(header->status, 3);
    EXPECT_EQ(header->origin, 4);
    EXPECT_EQ(header->destination, 2);
    EXPECT_EQ(walkBlock(in, rule), BlockEnd::Ended);
    EXPECT_EQ(in.position(), block.size());
  }
}

TEST(WireFormat, EachSectionOfTheWriterIsReadToItsLastByte) {
  const std::string nodelist = "1\r\nHub\r\n1:1/1\r\n";
  PacketReader time = readerOf(sendDateSection("12-20-2026", "10:00:00").substr(1));
  EXPECT_EQ(readTimeData(time), "12-20-202610:00:00");
  EXPECT_TRUE(time.atEnd());

  PacketReader nodes = readerOf(nodelistSection(nodelist).substr(1));
  EXPECT_EQ(readUpToListEnd(nodes), nodelist);
  EXPECT_TRUE(nodes.atEnd());

  PacketReader options = readerOf(configDataSection(gameOptions(), "km2.cfg").substr(1));
  const std::optional<std::string> data = readConfigData(options);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(decodeFixed16(asBytes(*data), 0), 1500);
  EXPECT_EQ(static_cast<std::uint8_t>((*data)[2]), 255);
  EXPECT_TRUE(options.atEnd());
}

}  // namespace
}  // namespace km2
