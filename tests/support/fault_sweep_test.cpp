#include "tests/support/fault_sweep.h"

#include <gtest/gtest.h>

#include <cctype>

namespace km2::testing {
namespace {

const char* const kDir = "/game";
const char* const kRecords[] = {"first", "second"};  // one a line

std::string readOrEmpty(FileSystem& fs, std::string_view path) {
  std::optional<File> file = fs.openIfExists(path, OpenMode::Input, Share::DenyNone);
  return file ? file->readAll() : "";
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A command that moves the records of queue.txt to the end of sent.txt, as
// OUTBOUND moves the game's records into packets: carelessly, or so that a
// kill, an error or a power cut never loses or doubles one.
class Mover : public SweepScenario {
 public:
  explicit Mover(bool durable) : durable_(durable) {}

  void run(FileSystem& fs) override {
    if (!fs.exists("queue.txt")) return;
    const std::string queued = fs.readWholeFile("queue.txt");
    File sent = fs.open("sent.txt", OpenMode::Append, Share::Exclusive);
    // The queue is deleted only after its records are in: a run that finds
    // them there already did the append.
    if (!durable_ || sent.readAll().find(queued) == std::string::npos) sent.append(queued);
    if (durable_) sent.sync();
    sent.close();
    fs.remove("queue.txt");
    if (durable_) fs.syncDirectory(".");
  }

  void check(MemoryFileSystem& fs, SweepReport& report) override {
    const std::string sent = readOrEmpty(fs, "sent.txt");
    for (const char* record : kRecords) report.count(occurrences(sent, std::string(record) + "\r\n"), 1, record);
    if (fs.exists("queue.txt")) report.problem("the queue is left");
  }

 private:
  bool durable_;
};

std::unique_ptr<MemoryFileSystem> queueFixture() {
  auto fixture = std::make_unique<MemoryFileSystem>(kDir);
  fixture->open("queue.txt", OpenMode::Output, Share::DenyNone)
      .append(std::string(kRecords[0]) + "\r\n" + kRecords[1] + "\r\n");
  return fixture;
}

SweepResult sweepMover(bool durable, SweepMode mode) {
  return sweep(*queueFixture(), [durable] { return std::make_unique<Mover>(durable); }, mode, {"MOVE"});
}

TEST(FaultSweep, EveryPointOfEveryModeIsTriedAndSummed) {
  // Open creating sent.txt, append, sync, remove, sync of the directory.
  EXPECT_EQ(countOperations(*queueFixture(), [] { return std::make_unique<Mover>(true); }), 5);
  for (const SweepMode mode : kSweepModes) {
    const SweepResult result = sweepMover(true, mode);
    const bool cut =
        mode == SweepMode::PowerCut || mode == SweepMode::PowerCutStrict || mode == SweepMode::PowerCutRandom;
    EXPECT_EQ(result.points, cut ? 6 : 5) << modeName(mode);
    EXPECT_EQ(result.seeds, mode == SweepMode::PowerCutRandom ? 3 : 1) << modeName(mode);
    EXPECT_EQ(result.checked, 2 * result.points * result.seeds) << modeName(mode);
    EXPECT_EQ(result.failingPoints, 0) << result.failures();
  }
  EXPECT_EQ(sweepMover(true, SweepMode::Kill).summaryLine("MOVE"),
            "sweep MOVE kill: 5 points x 1 seed, 10 records checked, 0 lost, 0 doubled");
  EXPECT_EQ(sweepMover(true, SweepMode::PowerCutRandom).summaryLine("MOVE"),
            "sweep MOVE random power cut: 6 points x 3 seeds, 36 records checked, 0 lost, 0 doubled");
}

// The careless mover doubles the records after a kill between its append
// and the removal, and loses them to a power cut after the removal.
TEST(FaultSweep, FindsWhatACarelessCommandDoublesOrLoses) {
  const SweepResult killed = sweepMover(false, SweepMode::Kill);
  EXPECT_EQ(killed.doubled, 2);
  EXPECT_EQ(killed.lost, 0);
  EXPECT_EQ(killed.failingPoints, 1);
  EXPECT_EQ(killed.firstFailures.front(), "point 3:\n  first: 2 times, not 1\n  second: 2 times, not 1");
  EXPECT_EQ(killed.summaryLine("MOVE"),
            "sweep MOVE kill: 3 points x 1 seed, 6 records checked, 0 lost, 2 doubled; 1 runs fail at 1 points");

  // The records never synced are gone, and so is the queue.
  const SweepResult cut = sweepMover(false, SweepMode::PowerCut);
  EXPECT_EQ(cut.lost, 2);
  EXPECT_EQ(cut.failingPoints, 1);
}

// The game queues one more record once between the stopped run and the
// next: the mover that takes a queue it finds whole in sent.txt as sent
// already now sends the first two again when it was stopped between its
// append and its removal of the queue.
class MoverBesideGame : public Mover {
 public:
  MoverBesideGame() : Mover(true) {}
  void playGame(MemoryFileSystem& fs) override {
    ++plays_;
    fs.open("queue.txt", OpenMode::Append, Share::DenyNone).append("later\r\n");
  }
  void check(MemoryFileSystem& fs, SweepReport& report) override {
    Mover::check(fs, report);
    report.count(occurrences(readOrEmpty(fs, "sent.txt"), "later\r\n"), 1, "later");
    report.count(plays_, 1, "the game's play");
  }

 private:
  int plays_ = 0;
};

TEST(FaultSweep, TheGamePlaysOnceBetweenTheStoppedRunAndTheNext) {
  const SweepResult result =
      sweep(*queueFixture(), [] { return std::make_unique<MoverBesideGame>(); }, SweepMode::Kill, {"MOVE"});
  EXPECT_EQ(result.checked, 4 * result.points);
  EXPECT_EQ(result.lost, 0);
  EXPECT_EQ(result.doubled, 4);
  ASSERT_EQ(result.firstFailures.size(), 2u);
  EXPECT_EQ(result.firstFailures.front(), "point 3:\n  first: 2 times, not 1\n  second: 2 times, not 1");
}

// An editor that saves one file: after it said it saved, nobody runs it
// again, so its save must survive a power cut right after the run.
class Editor : public SweepScenario {
 public:
  explicit Editor(bool syncs) : syncs_(syncs) {}
  void run(FileSystem& fs) override {
    File file = fs.open("old.cfg", OpenMode::Binary, Share::Exclusive);
    file.writeAt(0, asBytes("new"));
    if (syncs_) file.sync();
  }
  void check(MemoryFileSystem& fs, SweepReport& report) override {
    report.count(readOrEmpty(fs, "old.cfg") == "new" ? 1 : 0, 1, "the saved file");
  }

 private:
  bool syncs_;
};

TEST(FaultSweep, APowerCutAfterAFinishedRunThatIsNotRunAgainKeepsOnlyWhatItSynced) {
  MemoryFileSystem fixture(kDir);
  fixture.open("old.cfg", OpenMode::Output, Share::DenyNone).append("old");
  const SweepSettings editor{"EDIT", false};
  for (const bool syncs : {false, true}) {
    const SweepResult result = sweep(
        fixture, [syncs] { return std::make_unique<Editor>(syncs); }, SweepMode::PowerCut, editor);
    EXPECT_EQ(result.lost, syncs ? 0 : 1) << result.failures();
  }
}

// A file that stays unwritable fails every run until it is mended; the run
// after the mend does the work once.
TEST(FaultSweep, APersistentErrorFailsTheRunsUntilTheFileIsMended) {
  const SweepResult result = sweepMover(true, SweepMode::FailPersistent);
  EXPECT_EQ(result.failingPoints, 0) << result.failures();
  EXPECT_EQ(result.points, 5);
}

// A command that adds the number asked for in add.txt to the one in
// gold.txt through a journal: the entry holds the number it sets, so that
// the next run sets it again if the entry is there, and an entry cut short
// is no entry. Careless, it writes the number before it syncs the entry,
// one sync of each for the two.
class JournaledAdd : public SweepScenario {
 public:
  explicit JournaledAdd(bool syncsEntryFirst) : syncsEntryFirst_(syncsEntryFirst) {}

  void run(FileSystem& fs) override {
    File journal = fs.open("journal.txt", OpenMode::Binary, Share::Exclusive);
    File gold = fs.open("gold.txt", OpenMode::Binary, Share::Exclusive);
    File request = fs.open("add.txt", OpenMode::Binary, Share::Exclusive);
    std::string set = setBy(journal.readAll());
    if (set.empty()) {
      const std::string asked = request.readAll();
      if (asked.empty()) return;
      set = std::to_string(std::stoi(gold.readAll()) + std::stoi(asked));
      journal.writeAt(0, asBytes("set " + set));
      if (syncsEntryFirst_) journal.sync();
    }
    gold.writeAt(0, asBytes(set));
    journal.sync();
    gold.sync();
    request.truncate(0);
    request.sync();
    journal.truncate(0);
    journal.sync();
  }

  void check(MemoryFileSystem& fs, SweepReport& report) override {
    const std::string gold = readOrEmpty(fs, "gold.txt");
    report.count(gold == "15" ? 1 : gold == "10" ? 0 : 2, 1, "the 5 added, gold " + gold);
  }

 private:
  static std::string setBy(const std::string& entry) {
    const bool whole =
        entry.size() == 6 && entry.starts_with("set ") && std::isdigit(entry[4]) && std::isdigit(entry[5]);
    return whole ? entry.substr(4) : "";
  }

  bool syncsEntryFirst_;
};

// The number may reach the disk before the entry: then the next run adds 5
// again. Only a random power cut keeps one of two unsynced writes and not
// the other.
TEST(FaultSweep, ARandomPowerCutFindsAJournalEntryNotSyncedBeforeTheWriteItDescribes) {
  MemoryFileSystem fixture(kDir);
  fixture.open("journal.txt", OpenMode::Output, Share::DenyNone);
  fixture.open("gold.txt", OpenMode::Output, Share::DenyNone).append("10");
  fixture.open("add.txt", OpenMode::Output, Share::DenyNone).append("5");
  for (const bool syncsEntryFirst : {false, true}) {
    for (const SweepMode mode : kSweepModes) {
      const SweepResult result =
          sweep(fixture, [syncsEntryFirst] { return std::make_unique<JournaledAdd>(syncsEntryFirst); }, mode, {"ADD"});
      const bool found = !syncsEntryFirst && mode == SweepMode::PowerCutRandom;
      EXPECT_EQ(result.doubled > 0, found) << modeName(mode) << (syncsEntryFirst ? ", synced first" : "") << "\n"
                                           << result.failures();
      EXPECT_EQ(result.lost, 0) << modeName(mode) << "\n" << result.failures();
    }
  }
}

}  // namespace
}  // namespace km2::testing
