/*
 * Pins the packet name rules with fixed strings, so no inbound directory is needed. Most tests
 * walk a table of cases and stream the input or a label into the failure message, so a broken rule
 * names its case. The ordering test builds its packets through listedPacket and cutListedName
 * before it calls orderByCounter, so a fault in either of those can show up there too.
 */
#include "tools/inbound/packet_name.h"

#include <gtest/gtest.h>

namespace km2 {
namespace {

TEST(CutListedName, ADottedListingAndDosColumnsGiveTheSameName) {
  // The second line has no "." in its first nine characters, so it is read by columns; in the
  // fourth, the blanks that pad the name to eight columns must be dropped.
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
  // ASSERT ends the test here, since the lines below dereference the optional.
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->name, "K2KM4207.013");
  EXPECT_EQ(packet->sender, 42);
  EXPECT_EQ(packet->destinationText, "07");
  EXPECT_EQ(packet->destination, 7);
}

TEST(ListedPacket, PassesOverOtherFilesLeaguesAndSenderZero) {
  // A sender without a leading digit ("XX", "+2", "-1", " 2") counts as 0 and is refused like
  // "00"; the lower case "km" shows that the tag is compared exactly.
  for (const std::string line : {"K1KM0102.001", "NOTES.TXT", "K2XX0102.001", "K2km0102.001", "K2KM0002.001",
                                 "K2KMXX02.001", "K2KM", "", "K2KM+202.001", "K2KM-102.001", "K2KM 202.001"}) {
    EXPECT_FALSE(listedPacket(line, "KM").has_value()) << line;
  }
}

TEST(MailerSuffix, IsADotAndDigitsAfterThePacketName) {
  const std::pair<std::string, bool> cases[] = {
      {"K2KM0102.001.1", true}, {"K2KM0102.001.12", true},  {"K2KM0102.001", false},
      {"K2KM0102.001.", false}, {"K2KM0102.001.1A", false}, {"K2KM0102.001.X", false},
      {"K2KM0102.0011", false}, {"K2KM0102.002.1", false},  {"K2KM0102.001..1", false},
  };
  for (const auto& [fileName, renamed] : cases)
    EXPECT_EQ(hasMailerSuffix(fileName, "K2KM0102.001"), renamed) << fileName;
}

TEST(OrderByCounter, EachSendersPacketsForAHopComeInTheOrderWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> listed, applied;  // file names
  };
  // Gaps wrap from 255 to 000. For 010, 100, 200 the missing runs are 89, 99 and 65 long, so 200,
  // after the 99, is oldest; for 010, 100, 150 they are 89, 49 and 115, so the order stays.
  const Case cases[] = {
      {"past 255",
       {"K2KM0402.000", "K2KM0402.001", "K2KM0402.254", "K2KM0402.255"},
       {"K2KM0402.254", "K2KM0402.255", "K2KM0402.000", "K2KM0402.001"}},
      {"each group in its place",
       {"K2KM0302.000", "K2KM0302.255", "K2KM0402.003", "K2KM0402.004", "K2KM0502.000"},
       {"K2KM0302.255", "K2KM0302.000", "K2KM0402.003", "K2KM0402.004", "K2KM0502.000"}},
      {"a rename after its first, by number",
       {"K2KM0402.001", "K2KM0402.001.1", "K2KM0402.001.10", "K2KM0402.001.2", "K2KM0402.002"},
       {"K2KM0402.001", "K2KM0402.001.1", "K2KM0402.001.2", "K2KM0402.001.10", "K2KM0402.002"}},
      {"a name without a counter keeps its place",
       {"K2KM0402.000", "K2KM0402.0X1", "K2KM0402.255"},
       {"K2KM0402.255", "K2KM0402.0X1", "K2KM0402.000"}},
      {"the oldest follows the widest gap",
       {"K2KM0402.010", "K2KM0402.100", "K2KM0402.200"},
       {"K2KM0402.200", "K2KM0402.010", "K2KM0402.100"}},
      {"counters far apart in their order",
       {"K2KM0402.010", "K2KM0402.100", "K2KM0402.150"},
       {"K2KM0402.010", "K2KM0402.100", "K2KM0402.150"}},
  };
  for (const Case& c : cases) {
    std::vector<ListedPacket> packets;
    for (const std::string& file : c.listed) {
      // Dereferenced unchecked: each name in listed must be one that listedPacket accepts.
      packets.push_back(*listedPacket(file, "KM"));
      // Cuts a mailer's suffix off the name: "K2KM0402.001.10" becomes "K2KM0402.001", while
      // fileName keeps the ".10" that orders the renames.
      packets.back().name = cutListedName(file);
    }
    orderByCounter(packets);
    std::vector<std::string> applied;
    for (const ListedPacket& packet : packets) applied.push_back(packet.fileName);
    EXPECT_EQ(applied, c.applied) << c.what;
  }
}

TEST(PacketNameNumber, OnlyDigitsFromTheStartCount) {
  // A sign or leading blank gives 0, where atoi would skip the blank and read "+2" as 2.
  const std::pair<std::string, int> cases[] = {
      {"03", 3}, {"3X", 3}, {"42", 42}, {"99", 99}, {"00", 0}, {" 3", 0}, {"+2", 0}, {"-1", 0}, {"X3", 0}, {"", 0},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(packetNameNumber(text), number) << '[' << text << ']';
}

TEST(ListedPacket, SenderAndDestinationAreTheirDigits) {
  struct Case {
    std::string line;
    int sender;
    int destination;
  };
  // Unlike the sender, a destination of 0 is accepted: "12 3" gives sender 12 and destination 0.
  const Case cases[] = {
      {"K2KM0307.001", 3, 7},  {"K2KM4X3X.001", 4, 3},  {"K2KM12 3.001", 12, 0},
      {"K2KM12+3.001", 12, 0}, {"K2KM12-1.001", 12, 0}, {"K2KM99XX.001", 99, 0},
  };
  for (const Case& c : cases) {
    const std::optional<ListedPacket> packet = listedPacket(c.line, "KM");
    ASSERT_TRUE(packet.has_value()) << c.line;
    EXPECT_EQ(packet->sender, c.sender) << c.line;
    EXPECT_EQ(packet->destination, c.destination) << c.line;
  }
}

}  // namespace
}  // namespace km2
