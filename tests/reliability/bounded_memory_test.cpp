// A received packet of about 200 MB: a block of some 100 MB to pass on to
// system 7 and a block for this system whose player list has well over a
// million entries. INBOUND reads it within 64 MB. The league files the
// rankings read, grown to 3 GB each, cost them no more than their used part.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "gamefiles/castle_record.h"
#include "gamefiles/net_players.h"
#include "platform/clock.h"
#include "platform/coding.h"
#include "platform/text_util.h"
#include "tests/reliability/league_fixture.h"
#include "tests/reliability/tool_runner.h"
#include "tests/support/packet_builder.h"
#include "tools/packets/signature_stream.h"

namespace km2::reliability {
namespace {

namespace pb = packet_builder;

constexpr std::size_t kEntriesPerList = 1'900'000;  // 52 bytes each: about 99 MB a list
// In KB, the unit of peakRssKb: 65536. That is less than one list of 99 MB, so a run that held a
// whole list in memory would fail.
constexpr long kMostResidentKb = 64 * 1024;
// The test also writes and reads the big files in pieces of 1 MB, so it never holds a whole list
// itself.
constexpr std::size_t kPiece = 1 << 20;
// A block is a 10-byte date and entries of 64 bytes. 98 entries and the end entry reach byte 10 +
// 99 * 64 = 6346 of 6400; one more entry would need 6410.
constexpr std::size_t kNetPlrBlock = 6400, kNetPlrEntry = 64, kNetPlrSize = 640'000, kKeptEntries = 98;

// The name has eight characters, so 98 with tag 'L' gives "L0000098". The number may have at most
// seven digits, or the count of zeros would wrap around; kEntriesPerList has exactly seven.
std::string playerName(char tag, std::size_t n) {
  std::string digits = std::to_string(n);
  return std::string(1, tag) + std::string(7 - digits.size(), '0') + digits;
}

// Writes the packet in pieces; the signature and the passed-on block's own
// signature are kept on the way.
class PacketWriter {
 public:
  explicit PacketWriter(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}

  // Each byte written here enters the packet's signature. Bytes of the passed-on block also enter
  // a second signature and a byte count, which later describe the queue file without keeping a
  // copy of the block.
  void write(std::string_view piece, bool inPassedOnBlock) {
    out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    packet_.feed(asBytes(piece));
    if (inPassedOnBlock) {
      passedOn_.feed(asBytes(piece));
      passedOnSize_ += piece.size();
    }
  }
  // The header is the start of the first piece, so it counts towards the block's signature and
  // size. The rest below 1 MB is written together with the end of the list and of the block.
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
  // The value goes out high byte first, 0x1234 as 12 34, and straight to the file, so that it does
  // not enter its own signature. This must be the last call: it closes the file, which also
  // flushes it before its size is taken.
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
  // Starts at the first byte of the passed-on block, not of the packet, so it can be compared with
  // the signature of a file that holds that block alone.
  SignatureStream passedOn_;
  std::uint64_t passedOnSize_ = 0;
};

std::uint16_t signatureOfFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  SignatureStream signature;
  std::string piece(kPiece, '\0');
  // The last read fails for want of a full piece but still brings bytes, which gcount reports. A
  // file of 2.5 MB takes two full reads, one of half a piece, and one of zero bytes that ends the
  // loop.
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
  // The block for system 7 comes first, so the whole of it lies before the block that INBOUND has
  // to read for its own system.
  packet.playerListBlock(7, 'P', true);
  packet.playerListBlock(kOwnSystem, 'L', false);
  packet.sign();
  // Taken before the run, because INBOUND is expected to remove the packet.
  const std::uintmax_t packetBytes = fs::file_size(dir.inbound() / "K2KM0302.001");

  const RunResult run = runInCase(dir, toolsCommand("INBOUND"), std::chrono::seconds(300));
  EXPECT_TRUE(run.endedNormally()) << "INBOUND " << run.describe() << "; its console ends \"" << lastLineOf(run.console)
                                   << "\"";
  EXPECT_LT(run.peakRssKb, kMostResidentKb) << "peak resident set of INBOUND, in KB";
  std::cout << "INBOUND of a " << packetBytes / (1024 * 1024) << " MB packet: peak resident set " << run.peakRssKb
            << " KB\n";

  const fs::path queue = dir.game() / "outbound" / "outbound.5";
  // The size and signature below need the file, so the test stops here without it.
  ASSERT_TRUE(fs::exists(queue)) << "the block for system 7 is not queued";
  EXPECT_EQ(fs::file_size(queue), packet.passedOnSize());
  EXPECT_EQ(signatureOfFile(queue), packet.passedOnSignature()) << "the queued block differs from the one received";

  // The first 98 entries are kept, the end entry follows, the next system's block is untouched.
  const std::string net = readFile(dir.game() / "net.plr");
  // A shorter file would make the substr calls below throw instead of reporting a failure.
  ASSERT_EQ(net.size(), kNetPlrSize);
  // The block of system 3 starts at byte 12800. Its 98th entry is then at 12800 + 10 + 97 * 64 =
  // 19018 and the end entry at 19082.
  const std::size_t block = (3 - 1) * kNetPlrBlock;
  EXPECT_EQ(net.substr(block + 10 + (kKeptEntries - 1) * kNetPlrEntry, 8), playerName('L', kKeptEntries));
  EXPECT_EQ(net.substr(block + 10 + kKeptEntries * kNetPlrEntry, kNetPlrEntry), std::string(kNetPlrEntry, '\0'));
  // Bytes 19200 to 25599 would be the first to suffer if the long list ran over its block.
  EXPECT_EQ(net.substr(3 * kNetPlrBlock, kNetPlrBlock), std::string(kNetPlrBlock, '\0'));
  EXPECT_FALSE(fs::exists(dir.inbound() / "K2KM0302.001"));
}

// net.plr with lists of systems 3 and 7 dated today, and structures of their
// players and of local player 1 in castles2.kmr and ibbs\castles.net, each
// file as long as the part the rankings use.
struct RankedLeagueFiles {
  static constexpr int kMostRankedSystems = 99;
  static constexpr std::uint64_t kNetPlayersUsed = kMostRankedSystems * NetPlayerFile::kBlockSize;
  static constexpr std::uint64_t kLocalStructuresUsed = 100 * CastleRecord::kSlotSize;
  static constexpr std::uint64_t kLeagueStructuresUsed =
      kMostRankedSystems * kLeagueBlockSlots * CastleRecord::kSlotSize;

  // The three strings get their full length here, and later edits only overwrite bytes. The sizes
  // thus stay exactly those of the used parts.
  std::string netPlayers = std::string(kNetPlayersUsed, '\0');
  std::string localStructures = std::string(kLocalStructuresUsed, '\0');
  std::string leagueStructures = std::string(kLeagueStructuresUsed, '\0');

  RankedLeagueFiles() {
    const std::string today = SystemClock().date();
    // System 5 gets no player list; the structures in its part of castles.net belong to riders of
    // system 3.
    for (const int s : {3, 7}) {
      const std::size_t block = NetPlayerFile::blockOffset(s);
      netPlayers.replace(block, today.size(), today);
      for (int n = 1; n <= 5; ++n) {
        // A view into netPlayers itself, so the encoders write straight into the file image. The
        // string must not be resized while the view is in use.
        Bytes entry{reinterpret_cast<std::uint8_t*>(netPlayers.data()) + block + NetPlayerFile::kDateWidth +
                        (n - 1) * NetPlayerFile::kEntrySize,
                    NetPlayerFile::kEntrySize};
        const std::string name = padRight(remoteName(s, n), NetPlayerFile::kNameWidth);
        std::copy(name.begin(), name.end(), entry.begin());
        using O = NetPlayerFile::Offset;
        // Most values tell the riders apart: rider 2 of system 3 gets experience 3002, joust gold
        // 20, bounty 300 and 14 turns. The duel gold is 60 for all five riders of system 3, which
        // gives ties, and only riders 2 and 4 have a bounty.
        encodeFixed32(entry, O::experience, 1000 * s + n);
        entry[O::classCode] = static_cast<std::uint8_t>(n);
        encodeFixed32(entry, O::joustGold, 10 * n);
        encodeFixed32(entry, O::bounty, n % 2 == 0 ? 100 * s : 0);
        encodeFixed32(entry, O::turnsTotal, 7 * n);
        encodeFixed32(entry, O::duelGold, 20 * s);
      }
    }
    for (int k = 1; k <= 100; ++k) {
      // Every fourth slot belongs to rider 2 of system 7 and the other 75 to local player 1, so
      // local and remote owners are mixed.
      place(localStructures, k, k % 3, k % 4 == 0 ? 0 : 1, k % 4 == 0 ? 7 : 0, k % 4 == 0 ? remoteName(7, 2) : "");
    }
    for (const int s : {3, 5, 7}) {
      for (int k = 1; k <= 40; ++k) {
        const int owner = s == 5 ? 3 : s;
        // The riders take turns: k = 4 gives rider 5 and k = 5 gives rider 1. Slots above 40 stay
        // zero.
        place(leagueStructures, leagueCastleSlot(s, k), (k + s) % 3, 0, owner, remoteName(owner, k % 5 + 1));
      }
    }
  }

  // Both the player lists and the structures take names from here, so each remote owner matches an
  // entry in net.plr.
  static std::string remoteName(int system, int n) {
    return "S" + std::to_string(system) + " Rider " + std::to_string(n);
  }
  // Fields not set here keep what decoding zero bytes gives. The slot number doubles as x, which
  // tells the structures of one file apart.
  static void place(std::string& file, int slot, int kind, int ownerPlayer, int ownerSystem, const std::string& owner) {
    CastleRecord r = decodeCastle(std::vector<std::uint8_t>(CastleRecord::kSize));
    r.name = padRight("Keep", CastleRecord::kNameWidth);
    r.x = static_cast<std::int16_t>(slot);
    r.kind = static_cast<std::int16_t>(kind);
    r.ownerPlayer = static_cast<std::int16_t>(ownerPlayer);
    r.ownerSystem = static_cast<std::int16_t>(ownerSystem);
    r.ownerCharacter = padRight(owner, CastleRecord::kOwnerWidth);
    const auto bytes = encodeCastle(r);
    file.replace(CastleSlotFile::offsetOf(static_cast<std::uint64_t>(slot)), bytes.size(),
                 reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void writeTo(const CaseDir& dir) const {
    writeFile(dir.game() / "net.plr", netPlayers);
    writeFile(dir.game() / "castles2.kmr", localStructures);
    writeFile(dir.game() / "ibbs" / "castles.net", leagueStructures);
  }
};

// A damaged or hostile net.plr, castles2.kmr or ibbs\castles.net may be of
// any size; here each is 3 GB (sparse: past its used part it holds nothing
// on the disk). INBOUND with no packet rebuilds the rankings within an
// address space of 512 MB, and they are those of the files cut to their used
// part.
TEST(BoundedMemory, RankingsOfThreeGigabyteLeagueFilesFitInAnAddressSpaceOf512Megabytes) {
  // The suffix makes the shift 64 bits wide; 3 GB does not fit a 32-bit int.
  constexpr std::uintmax_t kGrownSize = 3ull << 30;
  constexpr std::uintmax_t kAddressSpace = 512ull << 20;
  ScratchArea scratch;
  // One object fills both cases, so they hold the same date and data and differ only in the length
  // of the files.
  const RankedLeagueFiles files;
  const CaseDir cut = scratch.newCase();
  const CaseDir grown = scratch.newCase();
  for (const CaseDir& dir : {cut, grown}) {
    writeLeagueGame(dir);
    files.writeTo(dir);
  }
  for (const fs::path& input :
       {grown.game() / "net.plr", grown.game() / "castles2.kmr", grown.game() / "ibbs" / "castles.net"}) {
    fs::resize_file(input, kGrownSize);
  }

  const RunResult cutRun = runInCase(cut, toolsCommand("INBOUND"));
  ASSERT_TRUE(cutRun.endedNormally()) << "INBOUND " << cutRun.describe() << "; its console ends \""
                                      << lastLineOf(cutRun.console) << "\"";
  // The limit counts mapped memory too, not just resident pages, so mapping a 3 GB file whole
  // would fail as surely as reading it.
  const RunResult run = runInCase(
      grown, toolsCommand("INBOUND", {"/usr/bin/env", "prlimit", "--as=" + std::to_string(kAddressSpace), "--"}));
  EXPECT_TRUE(run.endedNormally()) << "INBOUND " << run.describe() << "; its console ends \"" << lastLineOf(run.console)
                                   << "\"";
  for (const char* ranking : {"xp.net", "xpbbs.net", "ibbs/bounty.net", "joust.net", "joustbbs.net", "duels.net",
                              "duelsbbs.net", "castle.net", "castbbs.net"}) {
    const std::optional<fs::path> expected = findIgnoringCase(cut.game(), ranking);
    ASSERT_TRUE(expected) << ranking << " of the cut files";
    const std::optional<fs::path> written = findIgnoringCase(grown.game(), ranking);
    ASSERT_TRUE(written) << ranking << " of the 3 GB files is not written";
    EXPECT_EQ(readFile(*written), readFile(*expected)) << ranking;
  }
  // Two empty rankings would also be equal. This makes sure that the reference run really ranked a
  // rider of system 3.
  EXPECT_NE(readFile(*findIgnoringCase(cut.game(), "castle.net")).find("S3 Rider"), std::string::npos);
  scratch.discard(cut);
  scratch.discard(grown);
}

}  // namespace
}  // namespace km2::reliability
