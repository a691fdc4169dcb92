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
}

}  // namespace
}  // namespace km2
