#include "tools/inbound/packet_progress.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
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

constexpr std::string_view kPacket = "in/K2KM0402.001";

std::string goldPacket(std::int64_t toBrom, std::int64_t toAelin, std::int64_t againToBrom) {
  return pb::signedPacket(
      pb::block(kSent, 4, kOwnSystem,
                pb::listSection(207, pb::goldRecord("Brom", "Kel", toBrom) + pb::goldRecord("Aelin", "Kel", toAelin) +
                                         pb::goldRecord("Brom", "Kel", againToBrom))));
}

// A run that ends on an error: it must not end normally.
int failingRun(InboundGame& game) {
  try {
    runInbound(*game.ctx);
  } catch (const DosError& e) {
    return e.code();
  } catch (const ProgramEnd&) {
  }
  return 0;
}

void normalRun(InboundGame& game) {
  game.newRun();
  try {
    runInbound(*game.ctx);
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitStatus, 0);
  }
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Aelin's notice file cannot be written: the run stops on her record, after
// her gold was added.
void blockAelinsNotices(InboundGame& game) { game.makeDirectories("maps/notices.2"); }

TEST(PacketProgress, ARunThatStopsPartWayResumesThePacketWhereItStopped) {
  InboundGame game;
  game.write(kPacket, goldPacket(250, 100, 5));
  const std::string sent = game.read(kPacket);
  blockAelinsNotices(game);
  EXPECT_NE(failingRun(game), 0);
  // Not received yet: it waits in the inbound directory for the next run.
  EXPECT_TRUE(game.exists(kPacket));
  EXPECT_EQ(game.read("ibbs/infile.lst"), "");

  game.removeAll("maps/notices.2");
  normalRun(game);
  EXPECT_FALSE(game.exists(kPacket));
  EXPECT_EQ(game.read("ibbs/infile.lst"),
            "12-22-2026 " + packetFingerprint(packetIdentity("K2KM0402.001", sent)) + " K2KM0402.001\r\n");
  EXPECT_EQ(game.player(1).bankGold, 255);
  EXPECT_EQ(count(game.read("maps/notices.1"), "has sent thee"), 2u);
  // The record in flight at the stop had none of its changes made: it is made once.
  EXPECT_EQ(game.player(2).bankGold, 100);
  EXPECT_EQ(count(game.read("maps/notices.2"), "has sent thee"), 1u);
  EXPECT_NE(game.log().find("> Resuming K2KM0402.001 after 2 changes made by an earlier run\r\n"), std::string::npos);
}

// Brom plays between a stopped run and the next, after a power cut lost the
// stopped run's write of his record: its change is made over his change to
// another field; one to the very same field is left, with a line saying so.
TEST(PacketProgress, ARecordTheGameChangedSinceGetsTheStoppedRunsChangeOrALineSayingWhy) {
  for (const bool sameField : {false, true}) {
    InboundGame game;
    const PlayerRecord before = game.player(1);
    game.write(kPacket, goldPacket(250, 100, 5));
    blockAelinsNotices(game);
    EXPECT_NE(failingRun(game), 0);
    // The power cut took the unsynced mark that the writes were made, too.
    std::string journal = game.read("ibbs/infile.run");
    ASSERT_EQ(journal[journal.size() - 9], '\x08');
    journal.resize(journal.size() - 9);
    if (journal.size() >= 17 && journal[journal.size() - 17] == '\x07') journal.resize(journal.size() - 17);
    game.write("ibbs/infile.run", journal);
    PlayerRecord played = before;
    if (sameField) {
      played.bankGold += 1;
    } else {
      played.turnsLeft -= 1;
    }
    game.writePlayerRecord(1, played);
    game.removeAll("maps/notices.2");
    game.newRun();
    recoverInterruptedInbound(*game.ctx);
    EXPECT_THROW(runInbound(*game.ctx), ProgramEnd);
    const PlayerRecord after = game.player(1);
    const bool said = game.log().find(
                          "# A change of a stopped run to players.kmr record 1 may not have been made: the game "
                          "changed it since\r\n") != std::string::npos;
    EXPECT_EQ(said, sameField);
    EXPECT_EQ(after.bankGold, before.bankGold + (sameField ? 1 + 5 : 250 + 5)) << sameField;
    EXPECT_EQ(after.turnsLeft, played.turnsLeft) << sameField;
  }
}

// A run stopped after a packet's end reached the journal, before its line:
// the next start lists it and removes its file, also where the mailer renamed
// a second arrival of the name.
TEST(PacketProgress, APacketAStoppedRunFinishedIsListedAndRemovedUnderTheMailersRenameToo) {
  for (const std::string file : {"in/K2KM0402.001", "in/K2KM0402.001.1"}) {
    InboundGame game;
    const std::string packet = goldPacket(250, 100, 5);
    game.write(file, packet);
    const PacketIdentity identity = packetIdentity("K2KM0402.001", packet);
    {
      PacketProgress progress = PacketProgress::resume(*game.ctx, identity);
      progress.step([] {});
      progress.finish();
    }
    game.newRun();
    recoverInterruptedInbound(*game.ctx);
    EXPECT_FALSE(game.exists(file)) << file;
    EXPECT_EQ(game.read("ibbs/infile.lst"), "12-22-2026 " + packetFingerprint(identity) + " K2KM0402.001\r\n") << file;
  }
}

// A run that applied a packet, then began a new one of the same name (a
// system restored from a backup), and stopped: the first is received, the
// second resumes where it stopped.
TEST(PacketProgress, TwoPacketsOfOneNameInAStoppedRunsJournalAreEachTheirOwn) {
  InboundGame game;
  const std::string first = goldPacket(250, 100, 5);
  const std::string second = goldPacket(7, 8, 9);
  game.write("in/K2KM0402.001", first);
  game.write("in/K2KM0402.001.1", second);
  const PacketIdentity applied = packetIdentity("K2KM0402.001", first);
  const PacketIdentity begun = packetIdentity("K2KM0402.001", second);
  ASSERT_NE(applied, begun);
  game.write("ibbs/infile.run",
             journalStart() + packetEntry(applied) + doneEntry() + packetEntry(begun) + resumeEntry(1, 0));
  recoverInterruptedInbound(*game.ctx);
  EXPECT_EQ(game.read("ibbs/infile.lst"), "12-22-2026 " + packetFingerprint(applied) + " K2KM0402.001\r\n");
  EXPECT_FALSE(game.exists("in/K2KM0402.001"));
  EXPECT_EQ(game.read("in/K2KM0402.001.1"), second);
  const Journal left = readJournalOf(*game.ctx);
  ASSERT_EQ(left.packets.size(), 1u);
  EXPECT_EQ(left.packets[0].identity, begun);
  EXPECT_EQ(left.packets[0].stepsDone, 1u);
  EXPECT_FALSE(left.packets[0].done);
}

TEST(PacketProgress, AnotherPacketUnderTheSameNameStartsAfresh) {
  InboundGame game;
  game.write(kPacket, goldPacket(250, 100, 5));
  const std::string sent = game.read(kPacket);
  blockAelinsNotices(game);
  EXPECT_NE(failingRun(game), 0);
  game.removeAll("maps/notices.2");

  game.write(kPacket, goldPacket(7, 8, 9));
  normalRun(game);
  EXPECT_EQ(game.player(1).bankGold, 250 + 7 + 9);
  // Aelin's gold of the first packet was in flight when its run stopped.
  EXPECT_EQ(game.player(2).bankGold, 8);
  EXPECT_EQ(game.log().find("> Resuming"), std::string::npos);
}

TEST(PacketProgress, AStepThatFailsIsMadeAgainAndTheStepsAfterItAreNotSkipped) {
  InboundGame game;
  const std::string packet = goldPacket(250, 100, 5);
  game.write(kPacket, packet);
  int made = 0;
  {
    PacketProgress first = PacketProgress::resume(*game.ctx, {"K2KM0402.001", packet.size(), 0});
    first.step([&] {
      ++made;
      game.ctx->fs.open("made.txt", OpenMode::Append, Share::DenyNone).append("1");
    });
    EXPECT_THROW(first.step([&] {
      game.ctx->fs.open("made.txt", OpenMode::Append, Share::DenyNone).append("2");
      throw DosError(kDiskFull, "full");
    }),
                 DosError);
  }

  game.newRun();
  PacketProgress second = PacketProgress::resume(*game.ctx, {"K2KM0402.001", packet.size(), 0});
  EXPECT_EQ(second.stepsAlreadyMade(), 1u);
  second.step([&] { ++made; });
  second.step([&] { made += 10; });
  second.step([&] { made += 100; });
  EXPECT_EQ(made, 111);
  // The failed step's write was held back with it.
  EXPECT_EQ(game.read("made.txt"), "1");
}

// The steps of a packet are held together until its end: a packet left
// part-way other than by a failing step (here an error between two steps)
// leaves none of their writes made, nothing journaled, and the writes after
// it going straight to the files; the next run makes each step once.
TEST(PacketProgress, StepsHeldTogetherAreDroppedWholeWhenThePacketIsLeftBetweenThem) {
  InboundGame game;
  const std::string packet = goldPacket(250, 100, 5);
  game.write(kPacket, packet);
  const PacketIdentity identity{"K2KM0402.001", packet.size(), 0};
  const auto appendTo = [&](std::string_view name, std::string_view text) {
    game.ctx->fs.open(name, OpenMode::Append, Share::DenyNone).append(text);
  };
  try {
    PacketProgress first = PacketProgress::resume(*game.ctx, identity);
    first.step([&] { appendTo("made.txt", "1"); });
    first.step([&] { appendTo("made.txt", "2"); });
    EXPECT_FALSE(game.exists("made.txt") && !game.read("made.txt").empty());
    throw DosError(kDiskFull, "between the steps");
  } catch (const DosError&) {
  }
  EXPECT_FALSE(game.exists("made.txt") && !game.read("made.txt").empty());
  appendTo("after.txt", "a");
  EXPECT_EQ(game.read("after.txt"), "a");

  game.newRun();
  PacketProgress second = PacketProgress::resume(*game.ctx, identity);
  EXPECT_EQ(second.stepsAlreadyMade(), 0u);
  second.step([&] { appendTo("made.txt", "1"); });
  second.step([&] { appendTo("made.txt", "2"); });
  second.finish();
  EXPECT_EQ(game.read("made.txt"), "12");
}

// A file that a step writes cannot be written for several runs in a row, as
// cron starts them before the sysop notices; once it is mended, every change
// of the packet is there once.
TEST(PacketProgress, AnErrorOnEveryRunLeavesEachChangeMadeOnceAfterTheMend) {
  for (const std::string blocked : {"daily.log", "notices.net", "maps/notices.2", "ibbs/status.net"}) {
    InboundGame game;
    game.write(kPacket, pb::signedPacket(pb::block(kSent, 4, kOwnSystem,
                                                   pb::listSection(214, pb::bountyRecord("Brom", "Kel", 9)) +
                                                       pb::listSection(207, pb::goldRecord("Aelin", "Kel", 4567)))));
    const std::string sent = game.read(kPacket);
    const std::string kept = game.exists(blocked) ? game.read(blocked) : "";
    game.removeAll(blocked);
    game.makeDirectories(blocked);
    for (int run = 0; run < 3; ++run) {
      game.newRun();
      EXPECT_NE(failingRun(game), 0) << blocked;
    }
    game.removeAll(blocked);
    if (!kept.empty()) game.write(blocked, kept);
    normalRun(game);
    EXPECT_FALSE(game.exists(kPacket)) << blocked;
    EXPECT_EQ(game.player(1).bounty, 9) << blocked;
    EXPECT_EQ(game.player(2).bankGold, 4567) << blocked;
    EXPECT_EQ(count(game.read("daily.log"), "has placed a bounty"), 1u) << blocked;
    EXPECT_EQ(count(game.read("maps/notices.2"), "has sent thee"), 1u) << blocked;
    EXPECT_EQ(game.read("ibbs/infile.lst"),
              "12-22-2026 " + packetFingerprint(packetIdentity("K2KM0402.001", sent)) + " K2KM0402.001\r\n")
        << blocked;
  }
}

}  // namespace
}  // namespace km2
