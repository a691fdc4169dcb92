#include "tools/inbound/packet_name.h"

#include <gtest/gtest.h>

namespace km2 {
namespace {

TEST(CutListedName, ADottedListingAndDosColumnsGiveTheSameName) {
  const std::pair<std::string, std::string> cases[] = {
      {"K2KM0102.001", "K2KM0102.001"},
      {"K2KM0102 001     1234 12-22-26  10:30a", "K2KM0102.001"},
      {"K2KM0102.001     1234 12-22-26", "K2KM0102.001"},
      {"K2KM01   001", "K2KM01.001"},
      {"K2KM01.001", "K2KM01.001"},
  };
  for (const auto& [line, name] : cases) EXPECT_EQ(cutListedName(line), name) << line;
}

TEST(ListedPacket, TakesSenderAndDestinationFromTheName) {
  const std::optional<ListedPacket> packet = listedPacket("K2KM4207.013", "KM");
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->name, "K2KM4207.013");
  EXPECT_EQ(packet->sender, 42);
  EXPECT_EQ(packet->destinationText, "07");
}

TEST(ListedPacket, PassesOverOtherFilesLeaguesAndSenderZero) {
  for (const std::string line :
       {"K1KM0102.001", "NOTES.TXT", "K2XX0102.001", "K2km0102.001", "K2KM0002.001", "K2KMXX02.001", "K2KM", ""}) {
    EXPECT_FALSE(listedPacket(line, "KM").has_value()) << line;
  }
}

TEST(ListedPacket, ReadsTheSenderAsTheGameReadsANumber) {
  const std::pair<std::string, int> cases[] = {{"K2KM 402.001", 4}, {"K2KM4X02.001", 4}, {"K2KM-102.001", -1}};
  for (const auto& [line, sender] : cases) {
    const std::optional<ListedPacket> packet = listedPacket(line, "KM");
    ASSERT_TRUE(packet.has_value()) << line;
    EXPECT_EQ(packet->sender, sender) << line;
  }
}

}  // namespace
}  // namespace km2
