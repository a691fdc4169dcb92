// What a run does with a journal it cannot trust: damaged, torn by a power
// cut, of an earlier version, or naming files outside the game.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/coding.h"
#include "platform/errors.h"
#include "tests/support/inbound_test_game.h"
#include "tools/inbound/inbound_journal.h"
#include "tools/inbound/packet_progress.h"

namespace km2 {
namespace {

using testing::InboundGame;

constexpr std::string_view kJournal = "ibbs/infile.run";
const PacketIdentity kPacket{"K2KM0402.001", 900, 0x1234};

std::string u32(std::uint32_t v) {
  std::string out;
  appendFixed32(out, v);
  return out;
}
std::string text(std::string_view t) { return u32(static_cast<std::uint32_t>(t.size())) + std::string(t); }

// Entries as the previous version wrote them (a digest of the body alone),
// and as this one does, for bodies no run would write.
std::string previousEntry(std::uint8_t kind, const std::string& body) {
  return std::string(1, static_cast<char>(kind)) + u32(static_cast<std::uint32_t>(body.size())) + body +
         u32(contentDigest(body));
}
std::string entryOf(std::uint8_t kind, const std::string& body) {
  const std::string head = std::string(1, static_cast<char>(kind)) + u32(static_cast<std::uint32_t>(body.size()));
  return head + body + u32(contentDigest(head + body));
}
// A step of one append of bytes at offset; file is the path's field.
std::string appendStep(const std::string& file, std::uint32_t offset, std::string_view bytes) {
  return u32(0) + std::string("\0\0\1\0", 4) + std::string("\2\0", 2) + file + u32(offset) + u32(0) + u32(0) + u32(0) +
         text(bytes);
}

// A step that appends to made.txt, as the run journals it.
std::string madeStep(const InboundGame& game, std::uint32_t step, std::uint64_t offset, std::string bytes) {
  CapturedWrite w;
  w.kind = CapturedWrite::Kind::Append;
  w.path = game.path("made.txt").string();
  w.offset = offset;
  w.bytes = std::move(bytes);
  return stepEntry(RunDirectories(*game.ctx), step, 0, {w});
}

DosError recoveryError(InboundGame& game) {
  try {
    recoverInterruptedInbound(*game.ctx);
  } catch (const DosError& e) {
    return e;
  }
  return DosError(0, "none");
}

// A damaged journal stops the run before anything is made, and says where;
// moved aside, it lets the next run go on.
TEST(JournalDamage, ADamagedJournalStopsTheRunWithNothingMadeUntilItIsMovedAside) {
  struct Case {
    const char* what;
    std::string (*journal)(const InboundGame& game);
    const char* damage;
  };
  const std::vector<Case> cases = {
      // Once read as the record of earlier versions: the count of assassins
      // came from the bytes of an entry.
      {"a damaged magic",
       [](const InboundGame&) {
         std::string j = journalStart() + packetEntry(kPacket) + resumeEntry(3, 2);
         j[3] ^= 1;
         return j;
       },
       "damaged at byte 0 (it does not start as a journal)"},
      {"an entry damaged before a mark of a sync past it",
       [](const InboundGame& game) {
         std::string j = journalStart() + packetEntry(kPacket) + madeStep(game, 0, 0, "1");
         j = j + syncedEntry(j.size()) + madeStep(game, 1, 1, "2");
         j[journalStart().size() + packetEntry(kPacket).size() + 12] ^= 1;
         return j;
       },
       "damaged at byte 35 (its checksum does not match)"},
      {"a whole entry of no known kind",
       [](const InboundGame&) { return journalStart() + packetEntry(kPacket) + entryOf(9, "x"); },
       "damaged at byte 35"},
      {"a packet named outside the inbound directory",
       [](const InboundGame&) {
         return journalStart() + entryOf(1, "..\\x.dat    " + u32(9) + u32(0) + std::string(2, '\0')) + doneEntry();
       },
       "damaged at byte 4"},
  };
  for (const Case& c : cases) {
    InboundGame game;
    game.write(kJournal, c.journal(game));
    const auto before = game.tree();
    const DosError error = recoveryError(game);
    EXPECT_EQ(error.code(), kPathFileAccess) << c.what;
    EXPECT_EQ(error.file(), game.ctx->fs.resolve(kJournal)) << c.what;
    EXPECT_NE(error.cause().find(std::string(c.damage) + "; nothing was done: move the file aside and run again"),
              std::string::npos)
        << c.what << ": " << error.cause();
    EXPECT_EQ(game.tree(), before) << c.what;

    game.ctx->fs.rename("ibbs\\infile.run", "ibbs\\infile.run.bad");
    game.newRun();
    EXPECT_EQ(recoveryError(game).code(), 0) << c.what;
    EXPECT_EQ(game.read("ibbs/infile.run.bad"), c.journal(game)) << c.what;
  }
}

// What follows the last sync may be lost or torn, any part of it: the
// journal ends there, and what it held before is made.
TEST(JournalDamage, ATailTornByAPowerCutEndsTheJournalThere) {
  struct Case {
    const char* what;
    std::string (*tear)(std::string tail);
  };
  const std::vector<Case> cases = {
      // The packet's end, 9 bytes, never made it.
      {"the last entry cut short", [](std::string tail) { return tail.substr(0, tail.size() - 9 - 3); }},
      {"the last entries lost, a later one kept",
       [](std::string tail) { return std::string(tail.size() - 9, '\0') + tail.substr(tail.size() - 9); }},
      {"a torn byte in the last entry",
       [](std::string tail) {
         tail[tail.size() / 3] ^= 0x40;
         return tail;
       }},
      {"nothing lost", [](std::string tail) { return tail; }},
  };
  for (const Case& c : cases) {
    InboundGame game;
    game.write("made.txt", "");
    std::string synced = journalStart() + packetEntry(kPacket) + madeStep(game, 0, 0, "1");
    synced += syncedEntry(synced.size());
    const std::string tail = madeStep(game, 1, 1, "2") + doneEntry();
    game.write(kJournal, synced + c.tear(tail));
    EXPECT_EQ(recoveryError(game).code(), 0) << c.what;
    EXPECT_EQ(game.read("made.txt"), c.tear(tail) == tail ? "12" : "1") << c.what;
  }
}

// A journal whose first write never reached its sync: its first sector
// zeros (the magic's start kept or not), later sectors kept or lost. None of
// its writes was made; it is taken as empty, not as damage.
TEST(JournalDamage, AJournalNeverSyncedIsTakenAsEmpty) {
  for (const std::string& start : {std::string(), std::string("KM")}) {
    InboundGame game;
    game.write("made.txt", "");
    const std::string written = journalStart() + packetEntry(kPacket) + madeStep(game, 0, 0, "1");
    std::string left = start + std::string(600 - start.size(), '\0');
    left += written.substr(std::min(written.size(), left.size()));
    left += std::string(700, 'x');  // a later sector of something kept
    game.write(kJournal, left);
    EXPECT_EQ(recoveryError(game).code(), 0) << start;
    EXPECT_EQ(game.read("made.txt"), "") << start;
  }
}

// The one record of earlier versions, 38 bytes: a packet's name and numbers.
std::string legacyRecord(std::string_view name, std::int32_t hop) {
  std::string record(name);
  record.resize(12, ' ');
  record += u32(900) + u32(0) + "\x34\x12" + u32(2);
  appendFixed16(record, hop);
  record += u32(0) + u32(0);
  appendFixed16(record, 3);
  return record;
}

TEST(JournalDamage, TheRecordOfEarlierVersionsIsReadOnlyInItsExactForm) {
  struct Case {
    const char* what;
    std::string journal;
    bool read;
  };
  const std::vector<Case> cases = {
      {"the record", legacyRecord("K2KM0402.001", 0), true},
      {"a byte more", legacyRecord("K2KM0402.001", 0) + "x", false},
      {"no packet's name", legacyRecord("K2KM/../.001", 0), false},
      {"a hop past the last system", legacyRecord("K2KM0402.001", 4000), false},
  };
  for (const Case& c : cases) {
    InboundGame game;
    game.write(kJournal, c.journal);
    EXPECT_EQ(recoveryError(game).code(), c.read ? 0 : kPathFileAccess) << c.what;
    if (!c.read) continue;
    EXPECT_EQ(game.ctx->gameState.assassinCount, 3) << c.what;
    const Journal journal = readJournalOf(*game.ctx);
    ASSERT_EQ(journal.packets.size(), 1u) << c.what;
    EXPECT_EQ(journal.packets[0].identity, kPacket) << c.what;
    EXPECT_EQ(journal.packets[0].stepsDone, 2u) << c.what;
  }
}

// A journal of the previous version names host paths: it is finished where
// they lie inside this run's directories, and refused whole where one does not.
TEST(JournalDamage, AJournalOfThePreviousVersionIsFinishedOnlyInsideTheDirectories) {
  struct Case {
    const char* what;
    std::string (*journal)(const InboundGame& game);
    std::string made;  // "" when refused
  };
  const auto made = [](const InboundGame& game) { return text(game.path("made.txt").string()); };
  static const auto madeField = made;
  const std::vector<Case> cases = {
      {"inside",
       [](const InboundGame& game) {
         return "KM2J" + previousEntry(1, kPacket.name + u32(900) + u32(0) + "\x34\x12") +
                previousEntry(2, appendStep(madeField(game), 0, "1"));
       },
       "1"},
      {"one write outside",
       [](const InboundGame& game) {
         return "KM2J" + previousEntry(1, kPacket.name + u32(900) + u32(0) + "\x34\x12") +
                previousEntry(2, appendStep(madeField(game), 0, "1")) +
                previousEntry(2, appendStep(text(game.path("../made.txt").string()), 0, "1"));
       },
       ""},
      {"a relative path of this version that leads up",
       [](const InboundGame&) {
         return journalStart() + packetEntry(kPacket) + entryOf(2, appendStep("\2" + text("..\\made.txt"), 0, "1"));
       },
       ""},
  };
  for (const Case& c : cases) {
    InboundGame game;
    game.write("made.txt", "");
    game.write(kJournal, c.journal(game));
    const DosError error = recoveryError(game);
    EXPECT_EQ(error.code(), c.made.empty() ? kPathFileAccess : 0) << c.what;
    EXPECT_EQ(game.read("made.txt"), c.made) << c.what;
    if (c.made.empty()) {
      EXPECT_NE(error.cause().find("outside the game directories; nothing was done"), std::string::npos)
          << error.cause();
    }
  }
}

TEST(JournalDamage, ASymbolicLinkWhereTheJournalBelongsIsRefused) {
  KM2_NEEDS_DISK();
  InboundGame game;
  const testing::TempDir elsewhere;
  testing::writeFile(elsewhere.path() / "target", "");
  std::filesystem::create_symlink(elsewhere.path() / "target", game.path(kJournal));
  EXPECT_EQ(recoveryError(game).code(), kPathFileAccess);
  EXPECT_EQ(testing::errorOf([&] { PacketProgress::resume(*game.ctx, kPacket); }), kPathFileAccess);
  EXPECT_EQ(testing::readFile(elsewhere.path() / "target"), "");
}

}  // namespace
}  // namespace km2
