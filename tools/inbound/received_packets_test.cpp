#include "tools/inbound/received_packets.h"

#include <gtest/gtest.h>

namespace km2 {
namespace {

TEST(ReceivedLine, DateAndName) {
  const std::optional<ReceivedLine> line = decodeReceivedLine("12-21-2026 K2KM0102.004");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->date, "12-21-2026");
  EXPECT_EQ(line->name, "K2KM0102.004");
  // Only the name's width counts, as for the duplicate test.
  const std::optional<ReceivedLine> bare = decodeReceivedLine("K2KM0102.004");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->date, "");
  EXPECT_EQ(bare->name, "K2KM0102.004");
  EXPECT_FALSE(decodeReceivedLine("K2KM0102.04"));
  const std::optional<ReceivedLine> fingerprinted = decodeReceivedLine("12-21-2026 187-02eb K2KM0102.004");
  ASSERT_TRUE(fingerprinted);
  EXPECT_EQ(fingerprinted->date, "12-21-2026");
  EXPECT_EQ(fingerprinted->fingerprint, "187-02eb");
  EXPECT_EQ(fingerprinted->name, "K2KM0102.004");
  EXPECT_EQ(line->fingerprint, "");
}

// A packet of a name received is a duplicate when its length and signature
// are those the list holds, or the list's line holds none.
TEST(ReceivedIndex, TellsADuplicateFromANewPacketUnderAnOldName) {
  const PacketIdentity sent{"K2KM0102.004", 187, 0x02eb};
  const ReceivedIndex index = ReceivedIndex::of("12-21-2026 187-02eb K2KM0102.004\r\n12-20-2026 K2KM0102.003\r\n");
  struct Case {
    PacketIdentity packet;
    Receipt receipt;
  };
  const Case cases[] = {
      {sent, Receipt::Duplicate},
      {{"K2KM0102.004", 187, 0x02ec}, Receipt::NewUnderOldName},
      {{"K2KM0102.004", 188, 0x02eb}, Receipt::NewUnderOldName},
      {{"K2KM0102.003", 99, 0x1234}, Receipt::Duplicate},
      {{"K2KM0102.005", 187, 0x02eb}, Receipt::New},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.check(c.packet.name, packetFingerprint(c.packet)), c.receipt)
        << c.packet.name << " " << packetFingerprint(c.packet);
  }
  EXPECT_EQ(packetFingerprint(sent), "187-02eb");
}

}  // namespace
}  // namespace km2
