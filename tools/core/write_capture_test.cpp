#include "tools/core/write_capture.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {

std::string readAll(WriteCapture& capture, std::string_view path) {
  return capture.open(path, OpenMode::Input, Share::DenyNone).readAll();
}

// While held, a change reads what it wrote, and the files do not change.
TEST(WriteCaptureTest, AChangeReadsItsHeldWritesWhileTheFilesStayAsTheyWere) {
  testing::TestGame game;
  game.write("slots.dat", "aaaabbbbcccc");
  game.write("news.log", "old\r\n");
  game.write("page.txt", "a long old page");
  WriteCapture capture(game.fs);

  capture.begin();
  {
    File slots = capture.open("slots.dat", OpenMode::Binary, Share::DenyNone);
    slots.writeAt(4, asBytes(std::string_view("BBBB")));
    slots.writeAt(14, asBytes(std::string_view("ZZ")));  // past the end: a gap of zeros
    EXPECT_EQ(slots.size(), 16u);
    EXPECT_EQ(slots.readAll(), std::string("aaaaBBBBcccc\0\0ZZ", 16));
  }
  capture.open("news.log", OpenMode::Append, Share::Exclusive).append("new\r\n");
  // Reopened in the same change: it shares the held file instead of
  // conflicting with its lock, and sees its writes.
  EXPECT_EQ(readAll(capture, "news.log"), "old\r\nnew\r\n");
  capture.open("page.txt", OpenMode::Output, Share::DenyNone).append("short");
  EXPECT_EQ(readAll(capture, "page.txt"), "short");
  EXPECT_EQ(game.read("slots.dat"), "aaaabbbbcccc");
  EXPECT_EQ(game.read("page.txt"), "a long old page");

  const std::vector<CapturedWrite> writes = capture.end();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].kind, CapturedWrite::Kind::Put);
  EXPECT_EQ(writes[0].oldLength, 4u);
  EXPECT_EQ(writes[0].oldDigest, contentDigest("bbbb"));
  EXPECT_EQ(writes[1].oldLength, 0u);  // nothing was there
  EXPECT_EQ(writes[2].kind, CapturedWrite::Kind::Append);
  EXPECT_EQ(writes[2].offset, 5u);
  EXPECT_EQ(writes[3].kind, CapturedWrite::Kind::Whole);
  EXPECT_EQ(writes[3].bytes, "short");

  capture.apply(writes);
  EXPECT_EQ(game.read("slots.dat"), std::string("aaaaBBBBcccc\0\0ZZ", 16));
  EXPECT_EQ(game.read("news.log"), "old\r\nnew\r\n");
  EXPECT_EQ(game.read("page.txt"), "short");
}

// Every way of writing the name of a file with held writes finds them, in
// place of the real file (whose lock would conflict with the held one).
TEST(WriteCaptureTest, EverySpellingOfAHeldFileSharesItsHeldWrites) {
  for (const std::string_view spelling : {"MAPS\\NEWS.LOG", "maps\\News.Log", "maps/news.log/", "C:maps\\news.log"}) {
    SCOPED_TRACE(spelling);
    testing::TestGame game;
    game.write("maps/news.log", "old\r\n");
    game.write("maps/other.log", "");
    WriteCapture capture(game.fs);
    capture.begin();
    capture.open("maps\\news.log", OpenMode::Append, Share::Exclusive).append("new\r\n");
    // Not held: opened for real while the held file stays open.
    capture.open("maps\\other.log", OpenMode::Append, Share::Exclusive).append("other\r\n");
    File again = capture.open(spelling, OpenMode::Append, Share::Exclusive);
    EXPECT_EQ(again.readAll(), "old\r\nnew\r\n");
    again.append("again\r\n");
    again.close();
    capture.apply(capture.end());
    EXPECT_EQ(game.read("maps/news.log"), "old\r\nnew\r\nagain\r\n");
    EXPECT_EQ(game.read("maps/other.log"), "other\r\n");
  }
}

TEST(WriteCaptureTest, AFailedChangeLeavesNothingAndOutsideACaptureWritesGoStraightThrough) {
  testing::TestGame game;
  game.write("slots.dat", "aaaa");
  WriteCapture capture(game.fs);
  File kept = capture.open("slots.dat", OpenMode::Binary, Share::DenyNone);

  capture.begin();
  kept.writeAt(0, asBytes(std::string_view("XX")));
  capture.rewriteFile("whole.txt", [](const File&) { return std::string("new"); });
  capture.abandon();
  EXPECT_EQ(game.read("slots.dat"), "aaaa");
  EXPECT_FALSE(game.exists("whole.txt") && !game.read("whole.txt").empty());

  kept.writeAt(0, asBytes(std::string_view("YY")));
  EXPECT_EQ(game.read("slots.dat"), "YYaa");
}

// A file system whose files count the writebacks started on them.
class WritebackCounter : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase = NewNameCase::Lower) override {
    File file = FileSystemWrapper::open(dosPath, mode, share, newCase);
    const std::filesystem::path path = file.hostPath();
    return File(std::make_unique<Counted>(*this, std::move(file)), path);
  }
  int whole = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;

 private:
  class Counted : public FileImplWrapper {
   public:
    Counted(WritebackCounter& counter, File target) : FileImplWrapper(std::move(target)), counter_(counter) {}
    void startSync() override { ++counter_.whole; }
    void startSyncRange(std::uint64_t offset, std::uint64_t length) override {
      counter_.ranges.emplace_back(offset, length);
    }

   private:
    WritebackCounter& counter_;
  };
};

TEST(WriteCaptureTest, WritebacksReachTheFile) {
  testing::TestGame game;
  WritebackCounter counter(game.fs);
  WriteCapture capture(counter);
  File packet = capture.open("packet.tmp", OpenMode::Binary, Share::Exclusive);
  packet.append("abcdef");
  packet.startSyncRange(0, 4);
  packet.startSync();
  EXPECT_EQ(counter.whole, 1);
  EXPECT_EQ(counter.ranges, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 4}}));
}

TEST(WriteCaptureTest, ACopyInACaptureIsHeldAndOneOutsideGoesStraightThrough) {
  testing::TestGame game;
  game.write("kmusers.net", "players");
  game.write("packet.tmp", "");
  WriteCapture capture(game.fs);
  const File users = capture.open("kmusers.net", OpenMode::Input, Share::DenyNone);
  File packet = capture.open("packet.tmp", OpenMode::Binary, Share::DenyNone);

  capture.begin();
  EXPECT_EQ(packet.copyFrom(users, 0, 4, 0), 4u);
  EXPECT_EQ(packet.readAll(), "play");
  EXPECT_EQ(game.read("packet.tmp"), "");
  capture.apply(capture.end());
  EXPECT_EQ(game.read("packet.tmp"), "play");

  EXPECT_EQ(packet.copyFrom(users, 4, 100, 4), 3u);
  EXPECT_EQ(game.read("packet.tmp"), "players");
}

// A copy into a file of the file system beneath reads what the change wrote.
TEST(WriteCaptureTest, ACopyOfAFileWithHeldWritesCopiesThem) {
  testing::TestGame game;
  game.write("kmusers.net", "players");
  WriteCapture capture(game.fs);
  capture.begin();
  File users = capture.open("kmusers.net", OpenMode::Binary, Share::DenyNone);
  users.writeAt(0, asBytes(std::string_view("PL")));
  {
    File copy = game.fs.open("copy.tmp", OpenMode::Binary, Share::Exclusive);
    EXPECT_EQ(copy.copyFrom(users, 0, 100, 0), 7u);
  }
  EXPECT_EQ(game.read("copy.tmp"), "PLayers");
  capture.abandon();
}

}  // namespace
}  // namespace km2
