// OUTBOUND beside the game on other nodes: every record the game appends to
// an outgoing file, whenever it writes it, reaches exactly one packet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "platform/disk_file_system.h"
#include "tests/support/outbound_league.h"
#include "tools/outbound/outbound.h"

namespace km2 {
namespace {

namespace fs = std::filesystem;
using testing::TestLeague;

// The game's record n: gold for a player of system 3, sent by "P<n>".
std::string goldLine(int n) { return "Ann\r\nP" + std::to_string(n) + "\r\n " + std::to_string(n) + " \r\n 3 \r\n"; }
std::string sentAs(int n) { return "Ann\xc8P" + std::to_string(n) + "\xc8"; }

// The game appending one record as a DOS program does: it opens the file
// (made when missing), finds its end, writes and closes; its writes go to
// the file it opened, whatever is renamed meanwhile. One step at a time.
class StandInGame {
 public:
  enum class Writes { Whole, LineByLine };
  StandInGame(fs::path path, Writes writes, bool holdsWriteLock)
      : path_(std::move(path)), writes_(writes), locks_(holdsWriteLock) {}
  ~StandInGame() { finish(); }

  void begin(int n) {
    const std::string record = goldLine(n);
    if (writes_ == Writes::Whole) {
      pending_ = {record};
    } else {
      pending_.clear();
      for (std::size_t at = 0; at < record.size();) {
        const std::size_t end = record.find('\n', at) + 1;
        pending_.push_back(record.substr(at, end - at));
        at = end;
      }
    }
    opening_ = true;
  }
  bool busy() const { return opening_ || fd_ >= 0; }
  void step() {
    if (opening_) {
      opening_ = false;
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd_, 0);
      if (locks_) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0);
      }
      ::lseek(fd_, 0, SEEK_END);
    } else if (!pending_.empty()) {
      ASSERT_EQ(::write(fd_, pending_.front().data(), pending_.front().size()),
                static_cast<ssize_t>(pending_.front().size()));
      pending_.erase(pending_.begin());
    } else if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  void finish() {
    while (busy()) step();
  }

 private:
  fs::path path_;
  Writes writes_;
  bool locks_;
  bool opening_ = false;
  std::vector<std::string> pending_;
  int fd_ = -1;
};

// Each call of OUTBOUND into the file system is a moment at which the game
// may take a step: its append starts at the call numbered startAt and goes
// on one step a call.
class GameBetweenCalls : public FileSystemWrapper {
 public:
  GameBetweenCalls(FileSystem& target, StandInGame& game, int startAt, int record)
      : FileSystemWrapper(target), game_(game), startAt_(startAt), record_(record) {}
  int calls() const { return calls_; }

  File open(std::string_view path, OpenMode mode, Share share, NewNameCase newCase) override {
    tick();
    return FileSystemWrapper::open(path, mode, share, newCase);
  }
  std::optional<File> openIfExists(std::string_view path, OpenMode mode, Share share) override {
    tick();
    return FileSystemWrapper::openIfExists(path, mode, share);
  }
  bool exists(std::string_view path) const override {
    tick();
    return FileSystemWrapper::exists(path);
  }
  void remove(std::string_view path) override {
    tick();
    FileSystemWrapper::remove(path);
  }
  void rename(std::string_view from, std::string_view to) override {
    tick();
    FileSystemWrapper::rename(from, to);
  }
  bool mayBeOpen(std::string_view path) const override {
    tick();
    return FileSystemWrapper::mayBeOpen(path);
  }
  void syncDirectory(std::string_view path) override {
    tick();
    FileSystemWrapper::syncDirectory(path);
  }

 private:
  void tick() const {
    if (calls_ == startAt_) {
      game_.begin(record_);
    } else if (calls_ > startAt_) {
      game_.step();
    }
    ++calls_;
  }
  StandInGame& game_;
  int startAt_;
  int record_;
  mutable int calls_ = 0;
};

// Every packet in outbound\ read and taken away, as the mailer does.
std::string mailerTakes(TestLeague& league) {
  std::string bodies;
  for (const std::string& name : league.packetFiles()) {
    bodies += league.packetBody(name);
    league.removeAll("outbound/" + name);
  }
  for (const std::string& name : league.mailFiles()) league.removeAll("mail/" + name);
  return bodies;
}

int timesIn(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Timing {
  const char* name;
  StandInGame::Writes writes;
  bool holdsWriteLock;
};

constexpr Timing kTimings[] = {
    {"one write soon after the open", StandInGame::Writes::Whole, false},
    {"the lines written one by one", StandInGame::Writes::LineByLine, false},
    {"a write lock held from open to close", StandInGame::Writes::LineByLine, true},
};

constexpr std::pair<GameFileLocks, const char*> kLockSettings[] = {
    {GameFileLocks::ShareModes, "share modes"},
    {GameFileLocks::RunLockOnly, "KM2_FILE_LOCKS=run-only"},
};

// Record 1 waits in gold.net; the game appends record 2 from any call of a
// run on; two more runs follow after the game is done. Each record is in
// exactly one packet, and nothing of them is left behind.
TEST(OutboundBesideTheGame, EveryRecordTheGameAppendsDuringARunIsSentOnce) {
  KM2_NEEDS_DISK();
  for (const auto& [locks, lockName] : kLockSettings) {
    for (const Timing& timing : kTimings) {
      int callsOfARun = 1;
      for (int startAt = 0; startAt < callsOfARun; ++startAt) {
        SCOPED_TRACE(std::string(lockName) + ", " + timing.name + ", the append starts at call " +
                     std::to_string(startAt));
        TestLeague league{2, {{1, "2:250/1"}, {2, "2:250/2"}, {3, "2:250/3"}}};
        league.listsSentToday();
        league.write("gold.net", goldLine(1));
        StandInGame game(league.dir.path() / "gold.net", timing.writes, timing.holdsWriteLock);
        // A wait for the game's lock lasts until its append is done.
        DiskFileSystem disk(
            league.dir.path(), {}, [&] { game.finish(); }, locks);
        GameBetweenCalls between(disk, game, startAt, 2);
        auto ctx = league.newRun(Platform{between, league.screen, league.clock, league.scripted});
        runOutbound(*ctx);
        ctx.reset();
        if (startAt == 0) callsOfARun = between.calls();
        game.finish();
        std::string sent = mailerTakes(league);
        for (int run = 0; run < 2 && (league.exists("gold.net") || league.exists("gold.out")); ++run) {
          testing::outboundRun(league);
          sent += mailerTakes(league);
        }
        EXPECT_EQ(timesIn(sent, sentAs(1)), 1);
        EXPECT_EQ(timesIn(sent, sentAs(2)), 1);
        EXPECT_FALSE(league.exists("gold.net"));
        EXPECT_FALSE(league.exists("gold.out"));
      }
    }
  }
}

// The game on its own thread, appending with short random pauses while
// OUTBOUND runs again and again.
TEST(OutboundBesideTheGame, AGameAppendingThroughManyRunsHasEachRecordSentOnce) {
  KM2_NEEDS_DISK();
  for (const auto& [locks, lockName] : kLockSettings) {
    SCOPED_TRACE(lockName);
    TestLeague league{2, {{1, "2:250/1"}, {2, "2:250/2"}, {3, "2:250/3"}}};
    league.listsSentToday();
    constexpr int kRecords = 60;
    std::atomic<bool> done{false};
    std::thread node([&, locks = locks] {
      std::mt19937 draws(static_cast<unsigned>(locks == GameFileLocks::ShareModes ? 1 : 2));
      for (int n = 1; n <= kRecords; ++n) {
        const Timing& timing = kTimings[draws() % 3];
        StandInGame game(league.dir.path() / "gold.net", timing.writes, timing.holdsWriteLock);
        game.begin(n);
        while (game.busy()) {
          game.step();
          std::this_thread::sleep_for(std::chrono::microseconds(draws() % 400));
        }
      }
      done = true;
    });
    std::string sent;
    for (bool last = false; !last;) {
      last = done;
      DiskFileSystem disk(
          league.dir.path(), {}, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, locks);
      auto ctx = league.newRun(Platform{disk, league.screen, league.clock, league.scripted});
      runOutbound(*ctx);
      sent += mailerTakes(league);
    }
    node.join();
    for (int run = 0; run < 2; ++run) {
      testing::outboundRun(league);
      sent += mailerTakes(league);
    }
    for (int n = 1; n <= kRecords; ++n) EXPECT_EQ(timesIn(sent, sentAs(n)), 1) << "record " << n;
  }
}

}  // namespace
}  // namespace km2
