// OUTBOUND on a league of 99 systems with 1,000, 10,000 and 100,000 outgoing
// records, and OUTBOUND of one 64 MB player list for one destination beside
// "cp" of that file and "cksum" of the copy. Each case runs in a fresh game
// directory under the temporary directory; times are medians of five runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_league.h"
#include "platform/clock.h"
#include "platform/disk_file_system.h"
#include "tests/support/league_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using km2::bench::BenchLeague;
using km2::bench::kOwnSystem;
using km2::bench::median;

constexpr int kRuns = 5;

// Lists already sent today: a run packs the outgoing records only.
void listsSentToday(const BenchLeague& game) {
  game.write("interbbs.dat", km2::SystemClock().date() + "\r\n");
  game.write("sendplay.lst", std::string(99, '.'));
}

// Removes what the last run left for the mailer.
void clearMail(const BenchLeague& game) {
  for (const char* sub : {"outbound", "mail"}) {
    fs::remove_all(game.dir() / sub);
    fs::create_directories(game.dir() / sub);
  }
  fs::remove(game.dir() / "net.idx");
}

// total records spread over the eight outgoing files and the 98 other systems.
void writeOutgoingRecords(const BenchLeague& game, int total) {
  std::vector<int> destinations;
  for (int s = 1; s <= 99; ++s) {
    if (s != kOwnSystem) destinations.push_back(s);
  }
  km2::league_run::OutgoingFiles files;
  for (int i = 0; i < total; ++i) {
    files.add(i % 8, "Player " + std::to_string(i % 200), destinations[static_cast<std::size_t>(i) % destinations.size()],
              500);
  }
  km2::DiskFileSystem fs(game.dir());
  files.write(fs, game.dir().string());
}

void benchRecords(int total) {
  BenchLeague game(99);
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    clearMail(game);
    listsSentToday(game);
    writeOutgoingRecords(game, total);
    times.push_back(game.run("OUTBOUND"));
  }
  std::printf("OUTBOUND, 99 systems, %7d records: %8.1f ms  (%zu packets, %ju bytes)\n", total, median(times) * 1000,
              game.filesIn("outbound"), game.bytesIn("outbound"));
}

// OUTBOUND beside its own file work replayed alone, turn about in one run.
void benchAgainstFileWork(int total) {
  BenchLeague game(99);
  clearMail(game);
  listsSentToday(game);
  writeOutgoingRecords(game, total);
  game.snapshot();
  km2::bench::FileWork work;
  game.runRecorded("OUTBOUND", work);
  std::vector<double> outbound, fileWork;
  for (int run = 0; run < 2 * kRuns + 1; ++run) {
    game.restore();
    outbound.push_back(game.run("OUTBOUND"));
    game.restore();
    fileWork.push_back(km2::bench::secondsOf([&] { work.replay(); }));
  }
  const double o = median(outbound), w = median(fileWork);
  std::printf("OUTBOUND, 99 systems, %7d records: %8.1f ms\n", total, o * 1000);
  std::printf("its file work alone (%zu calls):    %8.1f ms\n", work.calls(), w * 1000);
  std::printf("ratio OUTBOUND / file work:           %8.2f  (goal: at most 2)\n", o / w);
}

double timeCommand(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void benchPlayerList() {
  constexpr std::size_t kSize = 64u << 20;
  BenchLeague game(2);  // systems 1 and 2: one destination
  std::string users(kSize, '\0');
  std::uint32_t x = 12345;
  for (char& c : users) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  game.write("kmusers.net", users);
  users.clear();
  const std::string source = (game.dir() / "kmusers.net").string();
  const std::string copy = (game.dir() / "kmusers.cp").string();
  const std::string copyAndSum = "cp '" + source + "' '" + copy + "' && cksum '" + copy + "' > /dev/null";

  std::vector<double> outboundTimes, copyTimes;
  for (int run = 0; run <= kRuns; ++run) {  // run 0 warms the cache
    clearMail(game);
    game.write("sendplay.lst", "*");  // system 1 asks for the lists
    std::error_code ec;
    fs::remove(copy, ec);
    const double outbound = game.run("OUTBOUND");
    const double copyAndCksum = timeCommand(copyAndSum);
    if (run == 0) continue;
    outboundTimes.push_back(outbound);
    copyTimes.push_back(copyAndCksum);
  }
  const double o = median(outboundTimes);
  const double c = median(copyTimes);
  std::printf("OUTBOUND, one 64 MB kmusers.net:     %8.1f ms  (packet %ju bytes)\n", o * 1000,
              game.bytesIn("outbound"));
  std::printf("cp + cksum of the same file:          %8.1f ms\n", c * 1000);
  std::printf("ratio OUTBOUND / (cp + cksum):        %8.2f  (goal: at most 1)\n", o / c);
}

}  // namespace

// Without arguments every case; "records N" or "players" runs one.
int main(int argc, char** argv) {
  try {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "records" && argc > 2) {
      benchRecords(std::atoi(argv[2]));
    } else if (only == "players") {
      benchPlayerList();
    } else if (only == "filework") {
      benchAgainstFileWork(1000);
    } else {
      for (int total : {1000, 10000, 100000}) benchRecords(total);
      benchAgainstFileWork(1000);
      benchPlayerList();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
