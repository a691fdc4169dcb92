#include "tools/core/write_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/errors.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {

std::string readAll(WriteCapture& capture, std::string_view path) {
  return capture.open(path, OpenMode::Input, Share::DenyNone).readAll();
}

// Journals left by earlier versions hold these digests: they must not change.
TEST(WriteCaptureTest, TheDigestOfBytesStaysWhatEarlierJournalsHold) {
  EXPECT_EQ(contentDigest(""), 0x4fd0bfc1u);
  EXPECT_EQ(contentDigest("old"), 0x0fe25ccau);
  EXPECT_EQ(contentDigest("bbbb"), 0x2cd1f518u);
  EXPECT_EQ(contentDigest(std::string_view("A record of the game, 33 bytes.\xff\x00", 33)), 0x9feffdb4u);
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

// A record write replaces what the change read of it, or what its held
// writes left there: its old bytes, and the spans where the new ones differ.
TEST(WriteCaptureTest, AWriteKnowsTheBytesItReplacesAndWhichOfThemItChanges) {
  using Span = CapturedWrite::Span;
  struct Case {
    const char* what;
    std::function<void(File&)> change;  // on "abcdefghijkl" opened through the capture
    std::string old;                    // the last write's old bytes
    std::vector<Span> changed;
  };
  const auto write = [](File& f, std::uint64_t at, std::string_view bytes) { f.writeAt(at, asBytes(bytes)); };
  const auto read = [](File& f, std::uint64_t at, std::size_t n) {
    std::string buffer(n, '\0');
    f.readAt(at, {reinterpret_cast<std::uint8_t*>(buffer.data()), n});
  };
  const std::vector<Case> cases = {
      {"unread", [&](File& f) { write(f, 2, "cDeF"); }, "cdef", {{1, 3}}},
      {"read whole", [&](File& f) { read(f, 0, 12), write(f, 4, "EFGH"); }, "efgh", {{0, 4}}},
      {"read in part", [&](File& f) { read(f, 4, 2), write(f, 4, "Efgh"); }, "efgh", {{0, 1}}},
      {"read to the end", [&](File& f) { read(f, 8, 8), write(f, 10, "KLmn"); }, "kl", {{0, 4}}},
      {"read past the end", [&](File& f) { read(f, 20, 8), write(f, 20, "zz"); }, "", {{0, 2}}},
      {"written before", [&](File& f) { read(f, 0, 12), write(f, 0, "AB"), write(f, 0, "Ab"); }, "AB", {{1, 1}}},
      {"read after a write", [&](File& f) { write(f, 0, "AB"), read(f, 0, 12), write(f, 1, "Bc"); }, "Bc", {}},
      {"appended after the read",
       [&](File& f) { read(f, 8, 8), f.append(asBytes(std::string_view("mn"))), write(f, 12, "MN"); },
       "mn",
       {{0, 2}}},
      {"the same bytes", [&](File& f) { write(f, 0, "abcd"); }, "abcd", {}},
      // Equal bytes between changed ones: one span while the gap is short.
      {"a short gap", [&](File& f) { write(f, 0, "AbcdefghIj"); }, "abcdefghij", {{0, 9}}},
      {"a long gap", [&](File& f) { write(f, 0, "AbcdefghiJ"); }, "abcdefghij", {{0, 1}, {9, 1}}},
  };
  for (const Case& c : cases) {
    testing::TestGame game;
    game.write("slots.dat", "abcdefghijkl");
    WriteCapture capture(game.fs);
    capture.begin();
    File slots = capture.open("slots.dat", OpenMode::Binary, Share::DenyNone);
    c.change(slots);
    const std::vector<CapturedWrite> writes = capture.end();
    ASSERT_FALSE(writes.empty()) << c.what;
    const CapturedWrite& last = writes.back();
    EXPECT_EQ(last.oldLength, c.old.size()) << c.what;
    EXPECT_EQ(last.oldDigest, contentDigest(c.old)) << c.what;
    ASSERT_TRUE(last.changed) << c.what;
    EXPECT_EQ(*last.changed, c.changed) << c.what;
  }
}

// Over any old bytes, the spans alone turn them into the new ones: no
// changed byte is left out of them.
TEST(WriteCaptureTest, TheChangedSpansOfAnyWriteRebuildItFromTheOldBytes) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Few byte values, so that runs of equal bytes of every length occur.
    const auto bytes = [&](std::size_t n) {
      std::string out(n, 'a');
      for (char& c : out) c = static_cast<char>('a' + random() % 2);
      return out;
    };
    const std::string before = bytes(random() % 40);
    const std::uint64_t at = random() % 45;
    const std::string now = bytes(1 + random() % 40);
    testing::TestGame game;
    game.write("slots.dat", before);
    WriteCapture capture(game.fs);
    capture.begin();
    capture.open("slots.dat", OpenMode::Binary, Share::DenyNone).writeAt(at, asBytes(now));
    const std::vector<CapturedWrite> writes = capture.end();
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_TRUE(writes[0].changed);
    std::string rebuilt = at < before.size() ? before.substr(at, writes[0].oldLength) : std::string();
    ASSERT_EQ(rebuilt.size(), writes[0].oldLength);
    rebuilt.resize(now.size(), '?');
    std::uint32_t last = 0;
    for (const CapturedWrite::Span& span : *writes[0].changed) {
      EXPECT_GE(span.from, last);
      EXPECT_GT(span.length, 0u);
      last = span.from + span.length;
      rebuilt.replace(span.from, span.length, now, span.from, span.length);
    }
    EXPECT_EQ(rebuilt, now);
  }
}

// The spans of long records, where runs of equal and of differing bytes are
// long and short, are those of the rule taken a byte at a time: a span ends at
// the first eight equal bytes, or at the end once it reaches the old end.
TEST(WriteCaptureTest, TheChangedSpansOfLongRecordsFollowTheRuleByteByByte) {
  using Span = CapturedWrite::Span;
  const auto byteByByte = [](std::string_view old, std::string_view now) {
    const std::size_t common = std::min(old.size(), now.size());
    const auto differs = [&](std::size_t i) { return i >= common || old[i] != now[i]; };
    std::vector<Span> spans;
    std::size_t i = 0;
    while (i < now.size()) {
      if (!differs(i)) {
        ++i;
        continue;
      }
      std::size_t end = i;
      for (;;) {
        while (end < common && differs(end)) ++end;
        if (end >= common) {
          end = now.size();
          break;
        }
        std::size_t next = end;
        while (next < std::min(common, end + 8) && !differs(next)) ++next;
        if (next - end >= 8 || (next == now.size() && next == common)) break;
        end = next;
      }
      spans.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end - i)});
      i = end;
    }
    return spans;
  };
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Runs of one kind of byte each, of every length around a word's.
    const auto runs = [&](std::size_t n, int kinds) {
      std::string out;
      while (out.size() < n) out.append(1 + random() % 20, static_cast<char>('a' + random() % kinds));
      out.resize(n);
      return out;
    };
    const std::string before = runs(100 + random() % 400, 2);
    const std::uint64_t at = random() % 50;
    const std::string now = runs(50 + random() % 500, 2 + round % 3);
    testing::TestGame game;
    game.write("slots.dat", before);
    WriteCapture capture(game.fs);
    capture.begin();
    capture.open("slots.dat", OpenMode::Binary, Share::DenyNone).writeAt(at, asBytes(now));
    const std::vector<CapturedWrite> writes = capture.end();
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_TRUE(writes[0].changed);
    const std::string old = before.substr(at, now.size());
    EXPECT_EQ(writes[0].oldLength, old.size());
    EXPECT_EQ(*writes[0].changed, byteByByte(old, now));
  }
}

}  // namespace
}  // namespace km2
