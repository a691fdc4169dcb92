/*
 * Tests how the player list (section 202) and the castle list (section 210) of a received packet
 * end up in the game's files. The tests build packets, hand them to an InboundGame of their own
 * and compare the bytes of net.plr, ibbs/castles.net and castles2.kmr. Both league files give a
 * system a fixed block, 6400 bytes in net.plr and 100 records in castles.net, so the expected
 * offsets follow from the sender's number. One test runs INBOUND in a child process with a limit
 * on file size and checks what is left on disk.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gamefiles/castle_record.h"
#include "platform/errors.h"
#include "platform/text_util.h"
#include "tests/support/inbound_test_game.h"
#include "tests/support/packet_builder.h"
#include "tools/core/program_end.h"
#include "tools/inbound/inbound_scan.h"
#include "tools/inbound/received_packets.h"

namespace km2 {
namespace {

namespace pb = packet_builder;
using testing::InboundGame;
using testing::kOwnSystem;
using testing::kSent;
using testing::packetFrom;
using testing::structureAt;

// A block holds a 10-byte date, then 64-byte entries up to an entry of zero bytes.
constexpr std::size_t kSystemBlock = 6400;

// The entry is 64 bytes long only if data has exactly 43: 17 + 43 + 4.
std::string storedEntry(std::string_view name, const std::string& data) { return padRight(name, 17) + data + "    "; }

// Systems count from 1, so the block of system 3 starts at byte 2 * 6400 = 12800; substr throws if
// the file ends before the block starts.
std::string netPlrBlock(const InboundGame& game, int system) {
  return game.read("net.plr").substr(static_cast<std::size_t>(system - 1) * kSystemBlock, kSystemBlock);
}

TEST(PlayerListSection, CreatesNetPlrAndStoresTheListInTheSendersBlock) {
  InboundGame game;
  game.dispatch(packetFrom(
      3, pb::listSection(202, pb::playerEntry("Kel", 'k') + pb::playerEntry("#Gone") + pb::playerEntry("Dax", 'x'))));
  ASSERT_EQ(game.read("net.plr").size(), 640'000u);
  const std::string block = netPlrBlock(game, 3);
  EXPECT_EQ(block.substr(0, 10), kSent);
  EXPECT_EQ(block.substr(10, 64), storedEntry("Kel", std::string(43, 'k')));
  EXPECT_EQ(block.substr(74, 64), storedEntry("#Gone", std::string(43, '\0')));
  EXPECT_EQ(block.substr(138, 64), storedEntry("Dax", std::string(43, 'x')));
  // Three entries end at 10 + 3 * 64 = 202; the zero bytes after them also serve as the end entry.
  EXPECT_EQ(block.substr(202), std::string(kSystemBlock - 202, '\0'));
  const std::string message = "! Creating new network database....please be patient";
  EXPECT_EQ(game.console.colourOf(message), 15);
  EXPECT_NE(game.console.text().find("> Player list - Complete\n"), std::string::npos);
}

// A file made at its size by extending it takes no room yet: on a full disk
// the run would end as complete and the writers after it would fail.
// The list's date decides how long its players rank: one from a clock that
// runs ahead is kept as of today, or a list dated the first of next month on
// the last day of this one would count as current for a month more.
TEST(PlayerListSection, AListDatedLaterThanTodayIsKeptAsOfToday) {
  // Today is 12-22-2026 in these games. Later dates are stored as today, earlier ones unchanged,
  // and a date whose month is no number stays as it was written.
  const std::pair<std::string, std::string> cases[] = {
      {"12-23-2026", "12-22-2026"}, {"01-01-2027", "12-22-2026"}, {"12-22-2026", "12-22-2026"},
      {"12-21-2026", "12-21-2026"}, {"11-30-2026", "11-30-2026"}, {"XX-23-2026", "XX-23-2026"},
  };
  for (const auto& [written, kept] : cases) {
    InboundGame game;
    game.dispatch(pb::signedPacket(
        pb::block(written, 3, testing::kOwnSystem, pb::listSection(202, pb::playerEntry("Kel", 'k')))));
    EXPECT_EQ(netPlrBlock(game, 3).substr(0, 10), kept) << written;
    EXPECT_EQ(netPlrBlock(game, 3).substr(10, 64), storedEntry("Kel", std::string(43, 'k'))) << written;
  }
}

TEST(PlayerListSection, TheNewNetworkDatabaseTakesItsRoomOnTheDiskAtOnce) {
  KM2_NEEDS_DISK();
  InboundGame game;
  game.dispatch(packetFrom(3, pb::listSection(202, pb::playerEntry("Kel", 'k'))));
  struct stat st {};
  ASSERT_EQ(::stat(game.path("net.plr").c_str(), &st), 0);
  // st_blocks counts the 512-byte units really allocated, so a file with holes would fall short
  // here although its st_size is right.
  EXPECT_GE(st.st_blocks * 512, 640'000);
}

// INBOUND in another process whose files may grow to 300,000 bytes only, as
// on a disk with that much room: the run's code, or 0 for a normal end.
int inboundOnASmallDisk(InboundGame& game) {
  const pid_t child = fork();
  if (child == 0) {
    // By default the signal for passing the size limit kills the process. Ignored, it lets the
    // write fail with an error that the run can report.
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit room { 300'000, 300'000 };
    if (setrlimit(RLIMIT_FSIZE, &room) != 0) _exit(100);
    try {
      runInbound(*game.ctx);
    } catch (const DosError& e) {
      // _exit skips the exit handlers and the stdio buffers copied from the test process, which
      // would otherwise take effect twice.
      _exit(e.code());
    } catch (const ProgramEnd&) {
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit code; -1 cannot be mistaken for one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PlayerListSection, ADiskWithoutRoomForTheNetworkDatabaseStopsTheRunBeforeTheListIsApplied) {
  KM2_NEEDS_DISK();
  InboundGame game;
  const std::string packet = "in/K2KM0402.001";
  game.write(packet, packetFrom(4, pb::listSection(202, pb::playerEntry("Kel", 'k')) +
                                       pb::listSection(207, pb::goldRecord("Brom", "Kel", 250))));
  const std::string sent = game.read(packet);
  EXPECT_EQ(inboundOnASmallDisk(game), kDiskFull);
  EXPECT_EQ(game.read("net.plr"), "");
  EXPECT_EQ(game.player(1).bankGold, 0) << "nothing after the list is applied";
  // The packet stays and infile.lst does not name it, so the next run takes it instead of
  // rejecting it as a duplicate.
  EXPECT_TRUE(game.exists(packet));
  EXPECT_EQ(game.read("ibbs/infile.lst"), "");

  // Once there is room, the next run applies the whole packet.
  game.newRun();
  EXPECT_THROW(runInbound(*game.ctx), ProgramEnd);
  EXPECT_EQ(netPlrBlock(game, 4).substr(10, 64), storedEntry("Kel", std::string(43, 'k')));
  EXPECT_EQ(game.player(1).bankGold, 250);
  EXPECT_EQ(game.read("ibbs/infile.lst"),
            "12-22-2026 " + packetFingerprint(packetIdentity("K2KM0402.001", sent)) + " K2KM0402.001\r\n");
}

TEST(PlayerListSection, RewritesOnlyTheSendersBlockUpToItsEndEntry) {
  InboundGame game;
  // A filler found in no expected entry shows exactly which bytes the list changed.
  std::string old(640'000, 'o');
  game.write("net.plr", old);
  game.dispatch(packetFrom(4, pb::listSection(202, pb::playerEntry("Kel", 'k'))));
  const std::string after = game.read("net.plr");
  EXPECT_EQ(after.substr(0, 3 * kSystemBlock), old.substr(0, 3 * kSystemBlock));
  EXPECT_EQ(after.substr(3 * kSystemBlock, 10 + 64 + 64),
            std::string(kSent) + storedEntry("Kel", std::string(43, 'k')) + std::string(64, '\0'));
  EXPECT_EQ(after.substr(3 * kSystemBlock + 138), old.substr(3 * kSystemBlock + 138));
  EXPECT_EQ(game.console.text().find("Creating new network database"), std::string::npos);
}

// The limit leaves room for the end entry: after 98 players it fills bytes 6282 to 6345 of the
// block. After 99 it would end at 6410, inside the block of system 5.
TEST(PlayerListSection, KeepsTheFirst98PlayersOfALongerList) {
  InboundGame game;
  std::string list;
  for (int n = 1; n <= 120; ++n) list += pb::playerEntry("P" + std::to_string(n), 'p');
  // Byte 0xcd is 205, the section that asks for this system's lists. Its handler writes a star at
  // offset origin - 1, here 3, which happens only if the entries beyond the limit were read past
  // too.
  game.dispatch(packetFrom(4, pb::listSection(202, list) + "\xcd\xff"));
  const std::string block = netPlrBlock(game, 4);
  EXPECT_EQ(block.substr(10 + 97 * 64, 64), storedEntry("P98", std::string(43, 'p')));
  EXPECT_EQ(block.substr(10 + 98 * 64, 64), std::string(64, '\0'));
  EXPECT_EQ(netPlrBlock(game, 5), std::string(kSystemBlock, '\0'));
  EXPECT_EQ(game.read("sendplay.lst")[3], '*');  // the list was read to its end
}

TEST(PlayerListSection, StoresANameLongerThan17AsHashAndStaysInStep) {
  InboundGame game;
  game.dispatch(
      packetFrom(4, pb::listSection(202, pb::playerEntry(std::string(18, 'L'), 'l') + pb::playerEntry("Kel", 'k'))));
  const std::string block = netPlrBlock(game, 4);
  // The overlong name still takes up an entry, with zero bytes for its data, so Kel stays the
  // second entry at byte 74.
  EXPECT_EQ(block.substr(10, 64), storedEntry("#", std::string(43, '\0')));
  EXPECT_EQ(block.substr(74, 64), storedEntry("Kel", std::string(43, 'k')));
  EXPECT_EQ(block.substr(138, 64), std::string(64, '\0'));
}

// The owner's name is put into a copy of the record, because the name table handed to the encoder
// is empty.
std::string listEntry(const CastleRecord& record, int slot, std::string_view owner) {
  CastleRecord named = record;
  named.ownerCharacter = padRight(owner, CastleRecord::kOwnerWidth);
  return encodeCastleListEntry(named, slot, PlayerNameTable{});
}

// The block of system 5 starts at record (5 - 1) * 100 + 1 = 401. The third structure belongs to a
// player here who already holds it, so it is neither stored in the league file nor claimed a
// second time.
TEST(CastleListSection, StoresTheSendersStructuresAndTheEndMarker) {
  InboundGame game;
  // Aelin, a player here, holds her structure at (30, 40) in slot 7.
  game.writeCastleSlot("castles2.kmr", 7, structureAt(30, 40, "Aelin's Hold", 2, 0));
  const std::string before = game.read("castles2.kmr");
  const std::string list = listEntry(structureAt(10, 11, "Kelgard", 0, 0), 3, "Kel") +
                           listEntry(structureAt(12, 13, "Daxmoor", 0, 0), 4, "Dax") +
                           listEntry(structureAt(30, 40, "Aelin's Hold", 0, kOwnSystem), 9, "Aelin");
  game.dispatch(packetFrom(5, pb::listSection(210, list)));

  const CastleRecord first = game.castle("ibbs/castles.net", 401);
  EXPECT_EQ(trimRight(first.name), "Kelgard");
  // The entry was built with owner system 0, the sender itself; the stored record needs the
  // sender's number, and its owner is known by name only.
  EXPECT_EQ(first.ownerSystem, 5);
  EXPECT_EQ(first.ownerPlayer, 0);
  EXPECT_EQ(trimRight(first.ownerCharacter), "Kel");
  EXPECT_EQ(first.sourceSlot, 3);
  const CastleRecord second = game.castle("ibbs/castles.net", 402);
  EXPECT_EQ(trimRight(second.name), "Daxmoor");
  EXPECT_EQ(second.x, 12);
  const CastleRecord marker = game.castle("ibbs/castles.net", 403);
  EXPECT_EQ(marker.ownerSystem, 0);
  // Records lie 128 bytes apart but the last one is written with 115 bytes only: 402 full strides,
  // then the marker as record 403.
  EXPECT_EQ(game.read("ibbs/castles.net").size(), 402u * 128 + 115);
  EXPECT_EQ(game.read("castles2.kmr"), before);
  EXPECT_NE(game.console.text().find("> Castle list - Complete\n"), std::string::npos);
}

TEST(CastleListSection, ClaimsAStructureOfAPlayerHereIntoTheFirstFreeSlot) {
  InboundGame game;
  game.writeCastleSlot("castles2.kmr", 1, structureAt(1, 1, "Brom's Keep", 1, 0));
  game.writeCastleSlot("castles2.kmr", 2, structureAt(2, 2, "Taken", 0, 4));  // captured by system 4: owned
  // Slot 4 has no owner and is free as well, but slot 3, never written here, comes first.
  game.writeCastleSlot("castles2.kmr", 4, structureAt(4, 4, "Spare", 0, 0));
  game.write("playdng/castle3.log", "old log\r\n");
  const std::string list = listEntry(structureAt(30, 40, "Aelin's Hold", 0, kOwnSystem), 9, "Aelin");
  game.dispatch(packetFrom(5, pb::listSection(210, list)));

  const CastleRecord claimed = game.castle("castles2.kmr", 3);
  EXPECT_EQ(trimRight(claimed.name), "Aelin's Hold");
  EXPECT_EQ(claimed.x, 30);
  EXPECT_EQ(claimed.y, 40);
  // The list names the owner as kOwnSystem and "Aelin"; in this system's own file that becomes
  // system 0 and her player number, 2.
  EXPECT_EQ(claimed.ownerSystem, 0);
  EXPECT_EQ(claimed.ownerPlayer, 2);
  EXPECT_EQ(claimed.guards, 40);
  // The old log of the slot is replaced, not continued.
  EXPECT_EQ(game.read("playdng/castle3.log"), "~10Structure Claimed!\r\n");
  EXPECT_EQ(trimRight(game.castle("castles2.kmr", 4).name), "Spare");
  // This system's own structures never go into the league file.
  EXPECT_EQ(game.castle("ibbs/castles.net", 401).ownerSystem, 0);
}

TEST(CastleListSection, AClaimWithNoFreeSlotIsLoggedAndSkipped) {
  InboundGame game;
  for (int slot = 1; slot <= 99; ++slot) {
    game.writeCastleSlot("castles2.kmr", slot, structureAt(slot, slot, "Full", 1, 0));
  }
  const std::string before = game.read("castles2.kmr");
  const std::string list = listEntry(structureAt(300, 400, "Aelin's Hold", 0, kOwnSystem), 9, "Aelin") +
                           listEntry(structureAt(10, 11, "Kelgard", 0, 0), 3, "Kel");
  game.dispatch(packetFrom(5, pb::listSection(210, list)));
  EXPECT_EQ(game.read("castles2.kmr"), before);
  EXPECT_NE(game.log().find("# *** No free structure slot - claim of Fort Aelin's Hold skipped\r\n"),
            std::string::npos);
  // The skipped claim neither stops the list nor leaves a gap: the next entry takes the first
  // record of the block.
  EXPECT_EQ(trimRight(game.castle("ibbs/castles.net", 401).name), "Kelgard");
}

// 99 structures fill records 401 to 499 and the end marker takes 500. One more structure would
// push the marker to 501, the first record of system 6.
TEST(CastleListSection, AListLongerThanTheBlockDoesNotReachTheNextSystem) {
  InboundGame game;
  const CastleRecord other = structureAt(5, 5, "Sixth's Own", 0, 6);
  game.writeCastleSlot("ibbs/castles.net", 501, other);
  std::string list;
  for (int n = 1; n <= 120; ++n) list += listEntry(structureAt(n, n, "S" + std::to_string(n), 0, 0), n, "Kel");
  game.dispatch(packetFrom(5, pb::listSection(210, list)));
  EXPECT_EQ(trimRight(game.castle("ibbs/castles.net", 499).name), "S99");
  EXPECT_EQ(game.castle("ibbs/castles.net", 500).ownerSystem, 0);
  EXPECT_EQ(encodeCastle(game.castle("ibbs/castles.net", 501)), encodeCastle(other));
}

}  // namespace
}  // namespace km2
