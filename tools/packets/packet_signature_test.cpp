/*
 * Pins the packet signature from three sides: known values, agreement between the streamed and the
 * bitwise computation, and the checks that read a signature back from a file. The signing tests
 * stack a counting layer under the signing one, so they see which reads, writes and writebacks get
 * past the gathering. Whatever way a packet was written, its signature is compared with one
 * computed afresh from the finished file's bytes. The progress tests compare the console text
 * exactly, cursor moves included.
 */
#include "tools/packets/packet_signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "tests/support/tools_game.h"
#include "tools/packets/signature_stream.h"

namespace km2 {
namespace {

using testing::TestGame;

// Puts the high byte first, the order storedSignature reads: for "K2" the signature 12182 is
// 0x2F96, so 0x2F and then 0x96 are appended.
std::string signed_(const std::string& body) {
  const std::uint16_t s = signatureOf(asBytes(body));
  return body + static_cast<char>(s >> 8) + static_cast<char>(s & 0xFF);
}

TEST(SignatureTest, LeagueVectors) {
  std::vector<std::uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  // With no byte fed, this is the value of the register's starting state, which is not zero.
  EXPECT_EQ(signatureOf({}), 10843);
  EXPECT_EQ(signatureOf(asBytes("K2")), 12182);
  EXPECT_EQ(signatureOf(all), 13384);
}

TEST(SignatureTest, StreamInAnyPiecesAgreesWithTheBitwiseRegister) {
  const ShiftRegister15& reg = packetSignatureRegister();
  // The fixed seed gives the same data and the same cuts on each run, so a failing length can be
  // reproduced.
  std::mt19937 random(7);
  // Lengths go up by one as far as 7, then in growing steps (9, 11, 13, 15, 18).
  for (std::size_t length = 0; length < 1200; length += 1 + length / 7) {
    std::vector<std::uint8_t> data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    SignatureStream stream;
    std::size_t done = 0;
    while (done < length) {
      // A piece may be 0 bytes long, so feeding nothing must leave the register as it was.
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
  // Built from game, so it has to stay declared after it: members are initialised in order of
  // declaration and destroyed in reverse.
  std::unique_ptr<RunContext> ctx = testing::runContext(game);
};

TEST_F(PacketSignatureTest, ReaderAcceptsOnlyTheSignedBytes) {
  // A block without sections: the header line with CR LF, the byte 255, the list request (205)
  // with its end 255, then the block end 255 and its five-byte tail.
  const std::string body = "12-22-2026V2.1600102\r\n\xff\xcd\xff\xff\xff\xff\xff\r\n";
  const std::string good = signed_(body);
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;
  };
  std::string highChanged = good;
  // Flips bit 14 of the signature, the top one of its 15 bits, so the changed value is still one
  // the register could hold.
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
    // The two shortest cases must be refused on size alone: size - 2 is unsigned and would wrap
    // around for them.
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
  // The name is followed by six spaces and the cursor goes back five, so one space stays before
  // the percentage, which is padded to five characters.
  EXPECT_EQ(game.console.text(), "K2AB0102.000      \b\b\b\b\b100% \n");
  EXPECT_EQ(game.console.colourOf("K2AB"), 9);
  EXPECT_EQ(game.console.colourOf("100%"), 13);
}

// Counts what reaches the file beneath a packet's signing.
class CountedFile : public FileImplWrapper {
 public:
  using FileImplWrapper::FileImplWrapper;
  std::size_t readAt(std::uint64_t offset, Bytes buffer) const override {
    ++reads;
    return FileImplWrapper::readAt(offset, buffer);
  }
  void writeAt(std::uint64_t offset, ConstBytes data) override {
    ++writes;
    FileImplWrapper::writeAt(offset, data);
  }
  void startSyncRange(std::uint64_t offset, std::uint64_t length) override {
    writebacks.emplace_back(offset, length);
    FileImplWrapper::startSyncRange(offset, length);
  }
  mutable int reads = 0;
  int writes = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> writebacks;
};

// The bytes depend only on their position, so a shorter list is the beginning of a longer one.
// Having no simple repeat, they show up a piece copied from or to the wrong offset.
std::string playerList(std::size_t size) {
  std::string list(size, '\0');
  std::uint32_t x = 99;
  for (char& c : list) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return list;
}

class SigningWhileWritingTest : public PacketSignatureTest {
 protected:
  static constexpr const char* kPacket = "k2ab0102.000";
  // The packet's building file, signed as it is written, over a count.
  File openPacket() {
    File inner = game.fs.open(kPacket, OpenMode::Binary, Share::Default);
    auto wrapper = std::make_unique<CountedFile>(std::move(inner));
    // Borrowed: the packet owns the counting layer, so the counts have to be read before the
    // packet is closed.
    counted = wrapper.get();
    File packet(std::move(wrapper), game.path(kPacket));
    signWhileWriting(packet);
    return packet;
  }
  CountedFile* counted = nullptr;
};

TEST_F(SigningWhileWritingTest, TheSignatureIsThatOfTheFileHoweverItWasWritten) {
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  // The three odd bytes make the copy end on a short step: four of 2 MiB, then one of 1 MiB and 3
  // bytes, which ends the loop because it is less than was asked for.
  const std::string list = playerList(9 * 1024 * 1024 + 3);
  const std::string large = playerList(1536 * 1024);
  game.write("kmusers.net", list);
  struct Case {
    const char* what;
    std::string before;
    std::function<void(File& packet, const File& users)> write;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"small writes", "",
       [](File& p, const File&) {
         // Both pieces are still held back when the signature is asked for, so it must include
         // bytes the file does not have yet.
         p.append("head");
         p.append("er");
       },
       "header"},
      {"after what the file held", "old block", [](File& p, const File&) { p.append("new"); }, "old blocknew"},
      {"a write larger than the pieces gathered", "",
       [&](File& p, const File&) {
         // The single byte makes the first large append go through the gathering buffer, which is
         // then flushed; the second finds the buffer empty and is written directly.
         p.append("x");
         p.append(large);
         p.append(large);
       },
       "x" + large + large},
      {"the player list copied in", "",
       [](File& p, const File& users) {
         p.append("\xcd");
         p.copyFrom(users, 0, kAll, p.size());
         p.append("\xff");
       },
       "\xcd" + list + "\xff"},
      {"copies of parts between writes", "",
       [](File& p, const File& users) {
         p.copyFrom(users, 5, 3, 0);
         p.append("|");
         p.copyFrom(users, 0, 2, p.size());
       },
       list.substr(5, 3) + "|" + list.substr(0, 2)},
      {"a write before the end", "",
       [](File& p, const File&) {
         p.append("abcdef");
         // Offset 1 is not the end, so the running signature is given up and the result comes from
         // a second pass, whose first read flushes "tail".
         p.writeAt(1, asBytes("XY"));
         p.append("tail");
       },
       "aXYdeftail"},
      {"a copy before the end", "",
       [](File& p, const File& users) {
         p.append("abcdef");
         p.copyFrom(users, 0, 2, 1);
       },
       "a" + list.substr(0, 2) + "def"},
      {"a truncation", "",
       [](File& p, const File&) {
         p.append("abcdef");
         p.truncate(3);
         p.append("gh");
       },
       "abcgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game.write(kPacket, c.before);
    const File users = game.fs.open("kmusers.net", OpenMode::Input, Share::DenyNone);
    File packet = openPacket();
    c.write(packet, users);
    const std::uint16_t signature = writtenPacketSignature(*ctx, packet, kPacket);
    packet.close();
    const std::string written = game.read(kPacket);
    // A plain truth check keeps a failure from printing megabytes of packet.
    EXPECT_TRUE(written == c.expected) << "the packet is not as written";
    EXPECT_EQ(signature, signatureOf(asBytes(written)));
  }
}

TEST_F(SigningWhileWritingTest, ASmallPacketAndItsSignatureReachTheFileInOneWrite) {
  const std::string body = "12-22-2026V2.1600102\r\n\xff\xcd\xff\xff\xff\xff\xff\r\n";
  File packet = openPacket();
  for (std::size_t at = 0; at < body.size(); at += 5) packet.append(body.substr(at, 5));
  const std::uint16_t signature = writtenPacketSignature(*ctx, packet, kPacket);
  packet.append(std::string{static_cast<char>(signature >> 8), static_cast<char>(signature & 0xFF)});
  // The 31 bytes of body and 2 of signature are far below the 1 MiB that forces a write, so
  // nothing reaches the file before this flush.
  packet.flush();
  EXPECT_EQ(counted->writes, 1);
  EXPECT_EQ(counted->reads, 0);
  packet.close();
  EXPECT_EQ(game.read(kPacket), signed_(body));
  EXPECT_TRUE(signatureMatches(*ctx, kPacket));
}

// So that the sync at the commit waits only for the last part.
TEST_F(SigningWhileWritingTest, ALargePacketStartsItsWritebackAsItGrows) {
  const std::string list = playerList(17 * 1024 * 1024);
  game.write("kmusers.net", list);
  const File users = game.fs.open("kmusers.net", OpenMode::Input, Share::DenyNone);
  File packet = openPacket();
  packet.append("header");
  packet.copyFrom(users, 0, list.size(), packet.size());
  packet.append(list.substr(0, 3 * 1024 * 1024));
  packet.flush();
  const std::uint64_t size = packet.size();
  // If the copy steps come back whole, the first range is 2 MiB and the 6 header bytes, seven of 2
  // MiB follow, and the last takes the remaining 1 MiB of the copy with the 3 MiB append.
  ASSERT_GE(counted->writebacks.size(), 2u);
  std::uint64_t started = 0;
  for (const auto& [offset, length] : counted->writebacks) {
    EXPECT_EQ(offset, started) << "each writeback goes on from the last";
    started += length;
  }
  EXPECT_LE(started, size);
  EXPECT_GE(started, size / 2);
  packet.close();
  EXPECT_EQ(game.read(kPacket), "header" + list + list.substr(0, 3 * 1024 * 1024));
}

// A clock that moves 1.5 seconds on at every look.
class MovingClock : public Clock {
 public:
  DateTime now() override {
    DateTime t = testing::testDateTime();
    // Counted in tenths of a second: the third look has 45, which adds 4 seconds and sets the
    // hundredths to 50.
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
  // The closing display does not ask the clock, so 100% appears a second time after the fourth
  // piece has shown it.
  fileSignature(moving, "big");
  // The start looks at 1.5 s and each of the four pieces 1.5 s later: more
  // than two seconds have passed after the second piece and the fourth.
  EXPECT_EQ(game.console.text(), "BIG      \b\b\b\b\b50%  \b\b\b\b\b100% \b\b\b\b\b100% \n");
}

}  // namespace
}  // namespace km2
