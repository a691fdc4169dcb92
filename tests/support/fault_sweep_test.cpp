#include "tests/support/fault_sweep.h"

#include <gtest/gtest.h>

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
    const bool cut = mode == SweepMode::PowerCut || mode == SweepMode::PowerCutStrict;
    EXPECT_EQ(result.points, cut ? 6 : 5) << modeName(mode);
    EXPECT_EQ(result.checked, 2 * result.points) << modeName(mode);
    EXPECT_EQ(result.failingPoints, 0) << result.failures();
  }
  EXPECT_EQ(sweepMover(true, SweepMode::Kill).summaryLine("MOVE"),
            "MOVE kill: 5 points, 10 records checked, 0 doubled, 0 lost");
}

// The careless mover doubles the records after a kill between its append
// and the removal, and loses them to a power cut after the removal.
TEST(FaultSweep, FindsWhatACarelessCommandDoublesOrLoses) {
  const SweepResult killed = sweepMover(false, SweepMode::Kill);
  EXPECT_EQ(killed.doubled, 2);
  EXPECT_EQ(killed.lost, 0);
  EXPECT_EQ(killed.failingPoints, 1);
  EXPECT_EQ(killed.firstFailures.front(), "point 3:\n  first: 2 times, not 1\n  second: 2 times, not 1");
  EXPECT_EQ(killed.summaryLine("MOVE"), "MOVE kill: 3 points, 6 records checked, 2 doubled, 0 lost; 1 points fail");

  // The records never synced are gone, and so is the queue.
  const SweepResult cut = sweepMover(false, SweepMode::PowerCut);
  EXPECT_EQ(cut.lost, 2);
  EXPECT_EQ(cut.failingPoints, 1);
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

}  // namespace
}  // namespace km2::testing
