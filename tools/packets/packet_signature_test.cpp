#include "tools/packets/packet_signature.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "tests/support/tools_game.h"
#include "tools/packets/signature_stream.h"

namespace km2 {
namespace {

using testing::TestGame;

std::string signed_(const std::string& body) {
  const std::uint16_t s = signatureOf(asBytes(body));
  return body + static_cast<char>(s >> 8) + static_cast<char>(s & 0xFF);
}

TEST(SignatureTest, LeagueVectors) {
  std::vector<std::uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(signatureOf({}), 10843);
  EXPECT_EQ(signatureOf(asBytes("K2")), 12182);
  EXPECT_EQ(signatureOf(all), 13384);
}

TEST(SignatureTest, StreamInAnyPiecesAgreesWithTheBitwiseRegister) {
  const ShiftRegister15& reg = packetSignatureRegister();
  std::mt19937 random(7);
  for (std::size_t length = 0; length < 1200; length += 1 + length / 7) {
    std::vector<std::uint8_t> data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    SignatureStream stream;
    std::size_t done = 0;
    while (done < length) {
      const std::size_t piece = std::min<std::size_t>(length - done, random() % 250);
      stream.feed({data.data() + done, piece});
      done += piece;
    }
    ASSERT_EQ(stream.value(), reg.feedBitwise(reg.start(), data)) << length;
  }
}

class PacketSignatureTest : public ::testing::Test {
 protected:
  TestGame game;
  std::unique_ptr<RunContext> ctx = testing::runContext(game);
};

TEST_F(PacketSignatureTest, ReaderAcceptsOnlyTheSignedBytes) {
  const std::string body = "12-22-2026V2.1600102\r\n\xff\xcd\xff\xff\xff\xff\xff\r\n";
  const std::string good = signed_(body);
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;
  };
  std::string highChanged = good;
  highChanged[good.size() - 2] = static_cast<char>(highChanged[good.size() - 2] ^ 0x40);
  std::string lowChanged = good;
  lowChanged[good.size() - 1] = static_cast<char>(lowChanged[good.size() - 1] ^ 1);
  const std::string swapped = body + good[good.size() - 1] + good[good.size() - 2];
  const std::vector<Case> cases = {
      {"as signed", good, true},
      {"high signature byte changed", highChanged, false},
      {"low signature byte changed", lowChanged, false},
      {"signature bytes swapped", swapped, false},
      {"body lost a byte", good.substr(1), false},
      {"body gained a byte", "X" + good, false},
      {"one byte only", "X", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    game.write("K2AB0102.000", c.bytes);
    EXPECT_EQ(signatureMatches(*ctx, "K2AB0102.000"), c.accepted) << c.what;
  }
}

TEST_F(PacketSignatureTest, WriterSignatureCoversTheWholeFile) {
  game.write("outbound/K2AB0102.000", "two\r\nblocks");
  EXPECT_EQ(fileSignature(*ctx, game.dir.path().string() + "\\OUTBOUND\\K2AB0102.000"),
            signatureOf(asBytes("two\r\nblocks")));
}

TEST_F(PacketSignatureTest, ProgressShowsTheNameAndTheFinalPercentage) {
  game.write("k2ab0102.000", "abc");
  fileSignature(*ctx, "k2ab0102.000");
  EXPECT_EQ(game.console.text(), "K2AB0102.000      \b\b\b\b\b100% \n");
  EXPECT_EQ(game.console.colourOf("K2AB"), 9);
  EXPECT_EQ(game.console.colourOf("100%"), 13);
}

// A clock that moves 1.5 seconds on at every look.
class MovingClock : public Clock {
 public:
  DateTime now() override {
    DateTime t = testing::testDateTime();
    ticks_ += 15;
    t.second += ticks_ / 10;
    t.hundredths = (ticks_ % 10) * 10;
    return t;
  }
  void sleepSeconds(int) override {}

 private:
  int ticks_ = 0;
};

TEST_F(PacketSignatureTest, ProgressEveryTwoSecondsAndAtTheEnd) {
  MovingClock clock;
  Lcg24Random random;
  RunContext moving(Platform{game.fs, game.console, clock, random});
  game.write("big", std::string(4 * 64 * 1024, 'x'));
  fileSignature(moving, "big");
  // The start looks at 1.5 s and each of the four pieces 1.5 s later: more
  // than two seconds have passed after the second piece and the fourth.
  EXPECT_EQ(game.console.text(), "BIG      \b\b\b\b\b50%  \b\b\b\b\b100% \b\b\b\b\b100% \n");
}

}  // namespace
}  // namespace km2
