// A received packet of about 200 MB: a block of some 100 MB to pass on to
// system 7 and a block for this system whose player list has well over a
// million entries. INBOUND reads it within 64 MB.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "platform/coding.h"
#include "tests/reliability/league_fixture.h"
#include "tests/reliability/tool_runner.h"
#include "tests/support/packet_builder.h"
#include "tools/packets/signature_stream.h"

namespace km2::reliability {
namespace {

namespace pb = packet_builder;

constexpr std::size_t kEntriesPerList = 1'900'000;  // 52 bytes each: about 99 MB a list
constexpr long kMostResidentKb = 64 * 1024;
constexpr std::size_t kPiece = 1 << 20;
constexpr std::size_t kNetPlrBlock = 6400, kNetPlrEntry = 64, kNetPlrSize = 640'000, kKeptEntries = 98;

std::string playerName(char tag, std::size_t n) {
  std::string digits = std::to_string(n);
  return std::string(1, tag) + std::string(7 - digits.size(), '0') + digits;
}

// Writes the packet in pieces; the signature and the passed-on block's own
// signature are kept on the way.
class PacketWriter {
 public:
  explicit PacketWriter(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}

  void write(std::string_view piece, bool inPassedOnBlock) {
    out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    packet_.feed(asBytes(piece));
    if (inPassedOnBlock) {
      passedOn_.feed(asBytes(piece));
      passedOnSize_ += piece.size();
    }
  }
  void playerListBlock(int destination, char tag, bool inPassedOnBlock) {
    std::string piece = pb::header("12-20-2026", 3, destination) + "\xca";
    for (std::size_t n = 1; n <= kEntriesPerList; ++n) {
      piece += pb::playerEntry(playerName(tag, n));
      if (piece.size() >= kPiece) {
        write(piece, inPassedOnBlock);
        piece.clear();
      }
    }
    write(piece + "\xff" + pb::blockEnd(), inPassedOnBlock);
  }
  void sign() {
    const std::uint16_t value = packet_.value();
    const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
    out_.write(bytes, 2);
    out_.close();
  }
  std::uint16_t passedOnSignature() const { return passedOn_.value(); }
  std::uint64_t passedOnSize() const { return passedOnSize_; }

 private:
  std::ofstream out_;
  SignatureStream packet_;
  SignatureStream passedOn_;
  std::uint64_t passedOnSize_ = 0;
};

std::uint16_t signatureOfFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  SignatureStream signature;
  std::string piece(kPiece, '\0');
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    signature.feed(asBytes(std::string_view(piece).substr(0, static_cast<std::size_t>(in.gcount()))));
  }
  return signature.value();
}

TEST(BoundedMemory, InboundOfA200MegabytePacketStaysWithin64Megabytes) {
  ScratchArea scratch;
  const CaseDir dir = scratch.newCase();
  writeLeagueGame(dir);
  PacketWriter packet(dir.inbound() / "K2KM0302.001");
  packet.playerListBlock(7, 'P', true);
  packet.playerListBlock(kOwnSystem, 'L', false);
  packet.sign();
  const std::uintmax_t packetBytes = fs::file_size(dir.inbound() / "K2KM0302.001");

  const RunResult run = runInCase(dir, toolsCommand("INBOUND"), std::chrono::seconds(300));
  EXPECT_TRUE(run.endedNormally()) << "INBOUND " << run.describe() << "; its console ends \"" << lastLineOf(run.console)
                                   << "\"";
  EXPECT_LT(run.peakRssKb, kMostResidentKb) << "peak resident set of INBOUND, in KB";
  std::cout << "INBOUND of a " << packetBytes / (1024 * 1024) << " MB packet: peak resident set " << run.peakRssKb << " KB\n";

  const fs::path queue = dir.game() / "outbound" / "outbound.5";
  ASSERT_TRUE(fs::exists(queue)) << "the block for system 7 is not queued";
  EXPECT_EQ(fs::file_size(queue), packet.passedOnSize());
  EXPECT_EQ(signatureOfFile(queue), packet.passedOnSignature()) << "the queued block differs from the one received";

  // The first 98 entries are kept, the end entry follows, the next system's block is untouched.
  const std::string net = readFile(dir.game() / "net.plr");
  ASSERT_EQ(net.size(), kNetPlrSize);
  const std::size_t block = (3 - 1) * kNetPlrBlock;
  EXPECT_EQ(net.substr(block + 10 + (kKeptEntries - 1) * kNetPlrEntry, 8), playerName('L', kKeptEntries));
  EXPECT_EQ(net.substr(block + 10 + kKeptEntries * kNetPlrEntry, kNetPlrEntry), std::string(kNetPlrEntry, '\0'));
  EXPECT_EQ(net.substr(3 * kNetPlrBlock, kNetPlrBlock), std::string(kNetPlrBlock, '\0'));
  EXPECT_FALSE(fs::exists(dir.inbound() / "K2KM0302.001"));
}

}  // namespace
}  // namespace km2::reliability
