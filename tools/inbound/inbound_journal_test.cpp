#include "tools/inbound/inbound_journal.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/support/tools_game.h"

namespace km2 {
namespace {

// A game directory with the directories of its run, that journals name files from.
struct JournalGame : testing::TestGame {
  std::unique_ptr<RunContext> ctx = testing::runContext(*this);
  RunDirectories directories{*ctx};
  std::string file(std::string_view name) const { return path(name).string(); }
  Journal readBack() const {
    return readJournal(fs.open("ibbs\\infile.run", OpenMode::Input, Share::DenyNone), directories);
  }
  // The error a read of the journal stops on.
  DosError readError() const {
    try {
      readBack();
    } catch (const DosError& e) {
      return e;
    }
    return DosError(0, "none");
  }
};

CapturedWrite put(std::string path, std::uint64_t offset, std::string bytes, std::string_view old) {
  CapturedWrite w;
  w.kind = CapturedWrite::Kind::Put;
  w.path = std::move(path);
  w.offset = offset;
  w.bytes = std::move(bytes);
  w.oldLength = static_cast<std::uint32_t>(old.size());
  w.oldDigest = contentDigest(old);
  return w;
}

// A Put as the capture gives it: the spans where bytes differ from old.
CapturedWrite spansPut(std::string path, std::uint64_t offset, std::string bytes, std::string_view old,
                       std::vector<CapturedWrite::Span> changed) {
  CapturedWrite w = put(std::move(path), offset, std::move(bytes), old);
  w.changed = std::move(changed);
  return w;
}

CapturedWrite whole(std::string path, std::string bytes, std::string_view old) {
  CapturedWrite w = put(std::move(path), 0, std::move(bytes), old);
  w.kind = CapturedWrite::Kind::Whole;
  return w;
}

// The same write as the next run reads it from the journal.
CapturedWrite throughJournal(const JournalGame& game, const CapturedWrite& w) {
  game.write("ibbs/infile.run",
             journalStart() + packetEntry({"K2KM0402.001", 9, 0}) + stepEntry(game.directories, 0, 0, {w}));
  const Journal read = game.readBack();
  EXPECT_EQ(read.items.size(), 1u);
  return read.items.empty() ? CapturedWrite{} : *read.items[0].write;
}

CapturedWrite append(std::string path, std::uint64_t offset, std::string bytes) {
  CapturedWrite w;
  w.kind = CapturedWrite::Kind::Append;
  w.path = std::move(path);
  w.offset = offset;
  w.bytes = std::move(bytes);
  return w;
}

// What the file holds when the next run replays a journaled write: the
// write is made where it is missing, and only there.
TEST(InboundJournal, AReplayedWriteIsMadeOnlyWhereItIsMissing) {
  struct Case {
    const char* what;
    std::string before;
    CapturedWrite (*write)(const std::string& path);
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a slot still old", "aaaabbbb", [](const std::string& p) { return put(p, 4, "BBBB", "bbbb"); }, "aaaaBBBB"},
      {"a slot written", "aaaaBBBB", [](const std::string& p) { return put(p, 4, "BBBB", "bbbb"); }, "aaaaBBBB"},
      // The game changed the record after the write landed: its change stays.
      {"a slot changed since", "aaaaGGGG", [](const std::string& p) { return put(p, 4, "BBBB", "bbbb"); }, "aaaaGGGG"},
      {"a slot past the end", "aaaa", [](const std::string& p) { return put(p, 4, "BBBB", ""); }, "aaaaBBBB"},
      {"an append not made", "old\r\n", [](const std::string& p) { return append(p, 5, "new\r\n"); }, "old\r\nnew\r\n"},
      {"an append made", "old\r\nnew\r\n", [](const std::string& p) { return append(p, 5, "new\r\n"); },
       "old\r\nnew\r\n"},
      {"an append cut short", "old\r\nne", [](const std::string& p) { return append(p, 5, "new\r\n"); },
       "old\r\nnew\r\n"},
      {"an append after another's", "old\r\nx\r\n", [](const std::string& p) { return append(p, 5, "new\r\n"); },
       "old\r\nx\r\nnew\r\n"},
      {"an append made after another's", "old\r\nx\r\nnew\r\n",
       [](const std::string& p) { return append(p, 5, "new\r\n"); }, "old\r\nx\r\nnew\r\n"},
      // The player read the notices since: the file was emptied.
      {"an append to a file emptied since", "", [](const std::string& p) { return append(p, 5, "new\r\n"); }, ""},
      {"an append whose sector was lost", std::string("old\r\nn\0\0\r\n", 10),
       [](const std::string& p) { return append(p, 5, "new\r\n"); }, "old\r\nnew\r\n"},
      {"a whole file as it was", "old", [](const std::string& p) { return whole(p, "new", "old"); }, "new"},
      {"a whole file written", "new", [](const std::string& p) { return whole(p, "new", "old"); }, "new"},
      {"a whole file changed since", "game", [](const std::string& p) { return whole(p, "new", "old"); }, "game"},
      // A power cut kept the file's sizes and none of the data of two appends.
      {"an append whose size survived, not its data", std::string("old\r\n") + std::string(10, '\0'),
       [](const std::string& p) { return append(p, 5, "new\r\n"); }, "old\r\nnew\r\n" + std::string(5, '\0')},
      {"a whole file kept in part", std::string("ne\0", 3), [](const std::string& p) { return whole(p, "new", "old"); },
       "new"},
  };
  for (const Case& c : cases) {
    testing::TestGame game;
    game.write("file.dat", c.before);
    replayWrite(game.fs, c.write(game.path("file.dat").string()));
    EXPECT_EQ(game.read("file.dat"), c.after) << c.what;
  }
}

// With the bytes each span replaced, the replay tells byte by byte a record
// that a power cut kept in part (one sector of it on the disk, another not)
// from one the game changed, and keeps the game's changes to other fields.
TEST(InboundJournal, AReplayedWriteOfReplacedSpansIsMadeOverAnyMixOfOldAndNewBytes) {
  const std::string old = "bbbbbbbbbbbbbbbb";
  const std::string now = "bBbbbbbbbbbbbbBBCC";
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a record still old", "aaaa" + old, "aaaa" + now},
      {"a record written", "aaaa" + now, "aaaa" + now},
      {"a record kept in part", "aaaabB" + std::string(14, 'b'), "aaaa" + now},
      {"a record kept in part past its old end", "aaaa" + std::string(14, 'b') + "BBC", "aaaa" + now},
      {"another field changed by the game", "aaaabbbbbX" + std::string(10, 'b'),
       "aaaabBbbbX" + std::string(8, 'b') + "BBCC"},
      {"the same field changed by the game", "aaaabG" + std::string(14, 'b'), "aaaabG" + std::string(14, 'b')},
      {"a record cut short since", "aaaabbbb", "aaaabbbb"},
  };
  for (const Case& c : cases) {
    JournalGame game;
    game.write("file.dat", c.before);
    CapturedWrite w = spansPut(game.path("file.dat").string(), 4, now, old, {{1, 1}, {14, 4}});
    w.oldSpanBytes = std::string("b") + "bb" + std::string(2, '\0');
    w = throughJournal(game, w);
    EXPECT_EQ(w.oldSpanBytes, std::string("bbb\0\0", 5)) << c.what;
    replayWrite(game.fs, w);
    EXPECT_EQ(game.read("file.dat"), c.after) << c.what;
  }
}

// A block written for the first time replaced only zeros: the journal keeps
// none of them, and the replay still tells zeros from the game's bytes.
TEST(InboundJournal, SpansThatReplacedZerosAreReadBackAsZeros) {
  const std::string now = "LIST";
  for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
           {std::string(4, '\0'), now}, {"LI" + std::string(2, '\0'), now}, {"GAME", "GAME"}}) {
    JournalGame game;
    game.write("file.dat", before);
    CapturedWrite w = spansPut(game.path("file.dat").string(), 0, now, std::string(4, '\0'), {{0, 4}});
    w.oldSpanBytes = std::string(4, '\0');
    w = throughJournal(game, w);
    EXPECT_EQ(w.oldSpanBytes, std::string(4, '\0')) << before;
    replayWrite(game.fs, w);
    EXPECT_EQ(game.read("file.dat"), after) << before;
  }
}

// A record write kept as the spans it changed: the next run makes it where
// it is missing, from the old bytes still there, and only there.
TEST(InboundJournal, AReplayedWriteOfChangedSpansIsMadeOnlyWhereItIsMissing) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  // "aaaa" + "bbbbbbbbbbbbbbbb" becomes "aaaa" + "bBbbbbbbbbbbbbBB" + "CC": two spans
  // inside the old bytes and one past their end.
  const std::string old = "bbbbbbbbbbbbbbbb";
  const std::string now = "bBbbbbbbbbbbbbBBCC";
  const std::vector<CapturedWrite::Span> spans = {{1, 1}, {14, 4}};
  const std::vector<Case> cases = {
      {"a record still old", "aaaa" + old, "aaaa" + now},
      {"a record written", "aaaa" + now, "aaaa" + now},
      {"a record written, then grown by another", "aaaa" + now + "zz", "aaaa" + now + "zz"},
      // The game changed the record after the write landed: its change stays.
      {"a record changed since", "aaaabGbbbbbbbbbbbbGG", "aaaabGbbbbbbbbbbbbGG"},
      {"a record cut short since", "aaaabbbb", "aaaabbbb"},
  };
  for (const Case& c : cases) {
    JournalGame game;
    game.write("file.dat", c.before);
    const CapturedWrite w = throughJournal(game, spansPut(game.path("file.dat").string(), 4, now, old, spans));
    ASSERT_TRUE(w.changed) << c.what;
    EXPECT_EQ(*w.changed, spans) << c.what;
    replayWrite(game.fs, w);
    EXPECT_EQ(game.read("file.dat"), c.after) << c.what;
  }
}

// The journal holds the changed spans of a record write, not the bytes the
// file already holds; a write of earlier versions' journals holds them all.
TEST(InboundJournal, ARecordWriteKeepsOnlyItsChangedSpans) {
  JournalGame game;
  const std::string record(900, 'r');
  std::string changed = record;
  changed.replace(450, 2, "gg");
  const CapturedWrite spans = spansPut(game.file("players.kmr"), 1000, changed, record, {{450, 2}});
  const CapturedWrite whole = put(game.file("players.kmr"), 1000, changed, record);
  EXPECT_LT(stepEntry(game.directories, 0, 0, {spans}).size(), 100u);
  EXPECT_GT(stepEntry(game.directories, 0, 0, {whole}).size(), 900u);
  const CapturedWrite read = throughJournal(game, whole);
  EXPECT_FALSE(read.changed);
  EXPECT_EQ(read.bytes, changed);
  EXPECT_EQ(read.oldDigest, contentDigest(record));
}

TEST(InboundJournal, EntriesReadBackUpToATornTail) {
  JournalGame game;
  const PacketIdentity packet{"K2KM0402.001", 1234, 0xBEEF};
  QueuedBlock block{5, 77, "header", 10, 20};
  std::string journal =
      journalStart() + packetEntry(packet) +
      stepEntry(game.directories, 0, 3,
                {put(game.file("players.kmr"), 8, "new", "old"), append(game.file("maps/daily.1"), 9, "n\r\n")}) +
      blockEntry(1, 3, block) + doneEntry();
  const std::string damaged = stepEntry(game.directories, 2, 3, {append(game.file("daily.log"), 12, "lost")});
  game.write("ibbs/infile.run", journal + damaged.substr(0, damaged.size() - 1) + "?");

  const Journal read = game.readBack();
  ASSERT_EQ(read.packets.size(), 1u);
  EXPECT_EQ(read.packets[0].identity, packet);
  EXPECT_EQ(read.packets[0].stepsDone, 2u);
  EXPECT_EQ(read.packets[0].assassinCount, 3);
  EXPECT_TRUE(read.packets[0].done);
  ASSERT_EQ(read.items.size(), 3u);
  EXPECT_EQ(read.items[0].write->bytes, "new");
  EXPECT_EQ(read.items[0].write->oldDigest, contentDigest("old"));
  EXPECT_EQ(read.items[1].write->offset, 9u);
  EXPECT_EQ(read.items[1].write->path, game.file("maps/daily.1"));
  EXPECT_EQ(read.items[2].block->header, "header");
  EXPECT_EQ(read.items[2].block->to, 20u);
}

// The packets of a group count all together or not at all: one cut short
// by a power cut takes back its first packet's end too, whose writes may be
// in the part lost.
TEST(InboundJournal, AGroupCutShortCountsForNothing) {
  JournalGame game;
  const std::string first = packetEntry({"K2KM0402.001", 10, 1});
  std::string group;
  appendGroupEntry(group, packetEntry({"K2KM0402.002", 20, 2}) + doneEntry() + packetEntry({"K2KM0402.003", 30, 3}),
                   game.directories, 4, 0, {append(game.file("daily.log"), 0, "both")}, "");
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, group.size() / 2}) {
    game.write("ibbs/infile.run", journalStart() + first + group.substr(0, group.size() - cut));
    const Journal read = game.readBack();
    if (cut == 0) {
      ASSERT_EQ(read.packets.size(), 3u);
      EXPECT_TRUE(read.packets[1].done);
      EXPECT_EQ(read.packets[2].stepsDone, 5u);
      EXPECT_EQ(read.items.size(), 1u);
    } else {
      ASSERT_EQ(read.packets.size(), 1u) << cut;
      EXPECT_FALSE(read.packets[0].done) << cut;
      EXPECT_TRUE(read.items.empty()) << cut;
    }
  }
  // Whole, but with an entry inside that does not read: no power cut leaves
  // that, so it is damage.
  std::string damaged = journalStart() + first;
  appendGroupEntry(damaged, packetEntry({"K2KM0402.002", 20, 2}) + doneEntry() + "\x02?", game.directories, 0, 0, {},
                   "");
  game.write("ibbs/infile.run", damaged);
  EXPECT_EQ(game.readError().code(), kPathFileAccess);
}

}  // namespace
}  // namespace km2

namespace km2 {
namespace {

// The first append after a sync says how far the sync reached, and only that one.
TEST(InboundJournal, AnAppendAfterASyncStartsWithAMarkOfIt) {
  JournalGame game;
  const std::string first = journalStart() + packetEntry({"K2KM0402.001", 9, 0});
  game.makeDirectories("ibbs");
  {
    JournalFile journal(game.fs.open("ibbs\\infile.run", OpenMode::Binary, Share::Default));
    journal.append(first);
    journal.sync();
    journal.append(doneEntry());
    journal.append(doneEntry());
  }
  EXPECT_EQ(game.read("ibbs/infile.run"), first + syncedEntry(first.size()) + doneEntry() + doneEntry());
}

}  // namespace
}  // namespace km2
