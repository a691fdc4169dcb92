#include "tools/packets/packet_commit.h"

#include <gtest/gtest.h>

#include "platform/coding.h"
#include "tools/outbound/outbound.h"
#include "tools/packets/packet_signature.h"
#include "tests/support/outbound_league.h"

namespace km2 {
namespace {

using testing::expectedBlock;
using testing::TestLeague;

std::string signedBytes(const std::string& body) {
  const std::uint16_t signature = signatureOf(asBytes(body));
  return body + static_cast<char>(signature >> 8) + static_cast<char>(signature & 0xFF);
}

bool endsWithTemporarySuffix(const std::string& name) { return name.ends_with(kTemporarySuffix); }

class PacketCommitTest : public ::testing::Test {
 protected:
  TestLeague league{2, {{1, "2:250/1"}, {2, "2:250/2"}, {3, "2:250/3"}}};
};

TEST_F(PacketCommitTest, ACommitListLeftByADeadRunIsCarriedOutAgainWithoutDoublingAnything) {
  auto ctx = league.newRun();
  const std::string packet = signedBytes("BLOCK");
  const std::string list = "P\t3\t1\t" + ctx->gamePath + "OUTBOUND\\K2AB0203.000\r\n" + "A\t" + ctx->gamePath +
                           "ibbs\\infile.lst\t12-22-2026 K2AB0302.004\r\n" + "D\t" + ctx->gamePath + "gold.out\r\n";
  league.write("outbound/K2AB0203.000.km2tmp", packet);
  league.write("gold.out", "Ann\r\nX\r\n1\r\n3\r\n");
  league.write("outbound/commit.lst", list);
  finishInterruptedCommit(*ctx);
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0203.000"});
  EXPECT_EQ(league.read("outbound/K2AB0203.000"), packet);
  EXPECT_EQ(league.mailFiles(), std::vector<std::string>{"1.msg"});
  EXPECT_NE(league.read("mail/1.msg").find("K2AB0203.000"), std::string::npos);
  EXPECT_FALSE(league.exists("gold.out"));
  EXPECT_FALSE(league.exists("outbound/commit.lst"));

  // Killed again before the list was deleted: the same message, nothing more.
  league.write("outbound/commit.lst", list);
  finishInterruptedCommit(*ctx);
  EXPECT_EQ(league.mailFiles(), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0203.000"});

  // Once the mailer has sent the packet, no message without its file is made.
  league.removeAll("outbound/K2AB0203.000");
  league.removeAll("mail/1.msg");
  league.write("outbound/commit.lst", list);
  finishInterruptedCommit(*ctx);
  EXPECT_TRUE(league.mailFiles().empty());
  EXPECT_TRUE(league.packetFiles().empty());
}

TEST_F(PacketCommitTest, WhatADeadRunHalfMadeIsDeletedAndItsRecordsAreSentOnce) {
  league.listsSentToday();
  league.write("gold.out", "Ann\r\nX\r\n1\r\n3\r\n");
  league.write("outbound/K2AB0203.000.km2tmp", "half a block");
  league.write("mail/1.msg.km2tmp", "half a message");
  league.write("km2.cfg.km2tmp", "half a configuration");
  auto ctx = league.newRun();
  finishInterruptedCommit(*ctx);
  runOutbound(*ctx);
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0203.000"});
  EXPECT_EQ(league.packetBody("K2AB0203.000"), expectedBlock(2, 3,
                                                             std::string("\xcf"
                                                                         "Ann\xc8X\xc8\x01\0\0\0\xff",
                                                                         12)));
  EXPECT_EQ(league.mailFiles(), std::vector<std::string>{"2.msg"});
  EXPECT_FALSE(league.exists("km2.cfg.km2tmp"));
  EXPECT_FALSE(league.exists("gold.out"));
}

TEST_F(PacketCommitTest, TheMailerNeverFindsAPacketBeforeItIsSignedNorTheQueueGoneBefore) {
  league.listsSentToday();
  league.write("gold.net", "Ann\r\nX\r\n1\r\n3\r\n");
  league.write("outbound/outbound.3", "FORWARDED BLOCK\r\n");
  bool checked = false;
  league.screen.onPrint = [&](std::string_view text) {
    if (text != "> Adding * Security * to mail packets") return;
    checked = true;
    for (const std::string& name : league.packetFiles()) {
      EXPECT_TRUE(name == "outbound.3" || endsWithTemporarySuffix(name)) << name;
    }
    EXPECT_TRUE(league.mailFiles().empty());
    EXPECT_TRUE(league.exists("gold.out"));
  };
  testing::outboundRun(league);
  EXPECT_TRUE(checked);
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0203.000"});
  EXPECT_EQ(league.mailFiles(), std::vector<std::string>{"2.msg"});
  EXPECT_FALSE(league.exists("gold.out"));
}

}  // namespace
}  // namespace km2
