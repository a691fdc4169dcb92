// OUTBOUND on a league of 99 systems with 1,000, 10,000 and 100,000 outgoing
// records, and OUTBOUND of one 64 MB player list for one destination beside
// "cp" of that file and "cksum" of the copy. Each case runs in a fresh game
// directory under the temporary directory; times are medians of five runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gamefiles/game_state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "tools/driver/config_record.h"
#include "tools/driver/startup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kOwnSystem = 2;
constexpr int kRuns = 5;

class NullConsole : public km2::Console {
 public:
  void print(std::string_view) override {}
  void newLine() override {}
  void clearScreen() override {}
  void cursorLeft(int) override {}
};

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class BenchGame {
 public:
  explicit BenchGame(int systems) {
    std::string pattern = (fs::temp_directory_path() / "km2bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    for (const char* sub : {"outbound", "ibbs", "maps", "mail", "in"}) fs::create_directories(dir_ / sub);
    km2::FileSystem files(dir_);
    km2::ConfigRecord config = km2::defaultConfig();
    config.sysopName = "Bench Sysop";
    config.gamePath = dir_.string();
    config.inboundPath = (dir_ / "in").string();
    config.outboundMailPath = (dir_ / "mail").string();
    config.leagueTag = "BN";
    config.bbsAddress = address(kOwnSystem);
    config.mailerType = "[None]";
    km2::writeConfigFile(files, "km2.cfg", config);
    km2::writeGameState(files, "gamedata.kmr", km2::GameState{});
    std::string nodelist;
    for (int s = 1; s <= systems; ++s) {
      nodelist += std::to_string(s) + "\r\nBench " + std::to_string(s) + "\r\n" + address(s) + "\r\nSysop\r\n";
    }
    writeFile(dir_ / "km2nodes.kmr", nodelist);
  }
  ~BenchGame() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  const fs::path& dir() const { return dir_; }
  void write(const std::string& name, const std::string& bytes) const { writeFile(dir_ / name, bytes); }

  // Lists already sent today: a run packs the outgoing records only.
  void listsSentToday() const {
    km2::SystemClock clock;
    write("interbbs.dat", clock.date() + "\r\n");
    write("sendplay.lst", std::string(99, '.'));
  }

  // Removes what the last run left for the mailer.
  void clearMail() const {
    for (const char* sub : {"outbound", "mail"}) {
      fs::remove_all(dir_ / sub);
      fs::create_directories(dir_ / sub);
    }
    fs::remove(dir_ / "net.idx");
  }

  double outbound() const {
    NullConsole console;
    km2::FileSystem files(dir_);
    km2::SystemClock clock;
    km2::Lcg24Random random(static_cast<std::uint32_t>(getpid()));
    const auto start = Clock::now();
    const int status = km2::runTools("OUTBOUND", km2::Platform{files, console, clock, random});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) throw std::runtime_error("OUTBOUND ended with status " + std::to_string(status));
    return seconds;
  }

  std::uintmax_t packetBytes() const {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "outbound")) total += entry.file_size();
    return total;
  }
  std::size_t packetCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_ / "outbound"), {}));
  }

 private:
  static std::string address(int s) { return "1:100/" + std::to_string(s); }
  fs::path dir_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string printed(int n) { return " " + std::to_string(n) + " \r\n"; }

// total records spread over the eight outgoing files and the 98 other systems.
void writeOutgoingRecords(const BenchGame& game, int total) {
  std::vector<int> destinations;
  for (int s = 1; s <= 99; ++s) {
    if (s != kOwnSystem) destinations.push_back(s);
  }
  std::string assass, notices, gold, spell, castcom, date, bounty, army;
  for (int i = 0; i < total; ++i) {
    const int d = destinations[static_cast<std::size_t>(i) % destinations.size()];
    const std::string player = "Player " + std::to_string(i % 200);
    switch (i % 8) {
      case 0: assass += player + "\r\n" + printed(d) + "Victim\r\n 3 \r\n 1 \r\n"; break;
      case 1: notices += std::string("\xc8") + static_cast<char>(d) + player + "\xc8" "scrambled notice text\xc9"; break;
      case 2: gold += player + "\r\nA gift\r\n" + printed(500) + printed(d); break;
      case 3: spell += player + "\r\nTarget\r\n 4 \r\n" + printed(d); break;
      case 4: castcom += printed(d) + player + "\r\nA\r\n 10  20  30  40  50 \r\n"; break;
      case 5: date += printed(d) + "12-21-202601:02:03\r\n"; break;
      case 6: bounty += player + "\r\nTarget\r\n" + printed(1000) + printed(d); break;
      default: army += player + "\r\nTarget\r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n" + printed(d); break;
    }
  }
  game.write("assass.net", assass);
  game.write("notices.net", notices);
  game.write("gold.net", gold);
  game.write("spell.net", spell);
  game.write("castcom.net", castcom);
  game.write("date.net", date);
  game.write("outbount.net", bounty);
  game.write("ibbs/army.net", army);
}

void benchRecords(int total) {
  BenchGame game(99);
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    game.clearMail();
    game.listsSentToday();
    writeOutgoingRecords(game, total);
    times.push_back(game.outbound());
  }
  std::printf("OUTBOUND, 99 systems, %7d records: %8.1f ms  (%zu packets, %ju bytes)\n", total,
              median(times) * 1000, game.packetCount(), game.packetBytes());
}

double timeCommand(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void benchPlayerList() {
  constexpr std::size_t kSize = 64u << 20;
  BenchGame game(2);  // systems 1 and 2: one destination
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
    game.clearMail();
    game.write("sendplay.lst", "*");  // system 1 asks for the lists
    std::error_code ec;
    fs::remove(copy, ec);
    const double outbound = game.outbound();
    const double copyAndCksum = timeCommand(copyAndSum);
    if (run == 0) continue;
    outboundTimes.push_back(outbound);
    copyTimes.push_back(copyAndCksum);
  }
  const double o = median(outboundTimes);
  const double c = median(copyTimes);
  std::printf("OUTBOUND, one 64 MB kmusers.net:     %8.1f ms  (packet %ju bytes)\n", o * 1000, game.packetBytes());
  std::printf("cp + cksum of the same file:          %8.1f ms\n", c * 1000);
  std::printf("ratio OUTBOUND / (cp + cksum):        %8.2f  (goal: at most 1.5)\n", o / c);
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
    } else {
      for (int total : {1000, 10000, 100000}) benchRecords(total);
      benchPlayerList();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
