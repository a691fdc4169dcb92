// INBOUND of a full league: packets from 10, 49 and 98 systems, each with a
// full player list (98 players), a full castle list (99 structures), time
// data, notices, gold, armies and a bounty, on system 2 of a league of 99.
// Each case runs in a fresh game directory under the temporary directory;
// times are medians of three runs and must grow linearly with the packets.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/text_util.h"
#include "tools/driver/config_record.h"
#include "tools/driver/startup.h"
#include "tools/inbound/packet_builder.h"

namespace {

namespace fs = std::filesystem;
namespace pb = km2::packet_builder;
using Clock = std::chrono::steady_clock;

constexpr int kOwnSystem = 2;
constexpr int kRuns = 3;
constexpr int kLocalPlayers = 98;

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

std::string address(int s) { return "1:100/" + std::to_string(s); }
std::string localPlayer(int n) { return "Player " + std::to_string(n); }

std::string playersFile() {
  std::string file;
  for (int n = 1; n <= kLocalPlayers; ++n) {
    km2::PlayerRecord record = km2::decodePlayer(std::vector<std::uint8_t>(km2::PlayerRecord::kSize));
    record.characterName = km2::padRight(localPlayer(n), km2::PlayerRecord::kNameWidth);
    const auto bytes = km2::encodePlayer(record);
    file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    file.append(km2::PlayerRecord::kSlotSize - km2::PlayerRecord::kSize, '\0');
  }
  return file;
}

std::string castleList(int system) {
  std::string list;
  for (int slot = 1; slot <= 99; ++slot) {
    km2::CastleRecord r = km2::decodeCastle(std::vector<std::uint8_t>(km2::CastleRecord::kSize));
    r.name = km2::padRight("Keep " + std::to_string(slot), km2::CastleRecord::kNameWidth);
    r.x = static_cast<std::int16_t>(slot);
    r.y = static_cast<std::int16_t>(system);
    r.kind = static_cast<std::int16_t>(slot % 3);
    r.guards = 100 * slot;
    r.ownerCharacter = km2::padRight("S" + std::to_string(system) + " Lord " + std::to_string(slot), 17);
    list += km2::encodeCastleListEntry(r, slot, km2::PlayerNameTable{});
  }
  return list;
}

// One packet from system s: lists, time data, three notices, three gold
// records, three armies and a bounty for players of this system.
std::string packetFrom(int s, const std::string& date) {
  std::string players;
  for (int n = 1; n <= 98; ++n) players += pb::playerEntry("S" + std::to_string(s) + " Hero " + std::to_string(n));
  std::string notices, gold, armies;
  for (int i = 1; i <= 3; ++i) {
    const std::string to = localPlayer((s * 3 + i) % kLocalPlayers + 1);
    notices += pb::noticeRecord(to, "~09[22 Dec 26]~07 From : ~14Hero~07 of ~12Bench\r~11Greetings\r", s);
    gold += pb::goldRecord(to, "Hero", 100 * i);
    armies += pb::armyRecord(to, "Hero", 10, 1, 5, 0);
  }
  const std::string sections = pb::listSection(202, players) + pb::listSection(210, castleList(s)) + pb::code(212) +
                               pb::timeData(date) + pb::listSection(206, notices) + pb::listSection(207, gold) +
                               pb::listSection(215, armies) +
                               pb::listSection(214, pb::bountyRecord(localPlayer(s % kLocalPlayers + 1), "Hero", 500));
  return pb::signedPacket(pb::block(date, s, kOwnSystem, sections));
}

class BenchGame {
 public:
  BenchGame() {
    std::string pattern = (fs::temp_directory_path() / "km2bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    for (const char* sub : {"outbound", "ibbs", "maps", "mail", "in", "playdng"}) fs::create_directories(dir_ / sub);
    km2::FileSystem files(dir_);
    km2::ConfigRecord config = km2::defaultConfig();
    config.gamePath = dir_.string();
    config.inboundPath = (dir_ / "in").string();
    config.outboundMailPath = (dir_ / "mail").string();
    config.leagueTag = "BN";
    config.bbsAddress = address(kOwnSystem);
    config.mailerType = "[None]";
    km2::writeConfigFile(files, "km2.cfg", config);
    km2::GameState state;
    state.playerCount = kLocalPlayers;
    km2::writeGameState(files, "gamedata.kmr", state);
    writeFile(dir_ / "players.kmr", playersFile());
    std::string nodelist;
    for (int s = 1; s <= 99; ++s) {
      nodelist += std::to_string(s) + "\r\nBench " + std::to_string(s) + "\r\n" + address(s) + "\r\nSysop\r\n";
    }
    writeFile(dir_ / "km2nodes.kmr", nodelist);
  }
  ~BenchGame() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Packets from the first `count` systems other than this one.
  void receivePackets(int count) const {
    const std::string date = km2::SystemClock().date();
    for (int s = 1, made = 0; s <= 99 && made < count; ++s) {
      if (s == kOwnSystem) continue;
      writeFile(dir_ / "in" / ("K2BN" + pb::twoDigits(s) + "02.001"), packetFrom(s, date));
      ++made;
    }
  }

  std::uintmax_t inboundBytes() const {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "in")) total += entry.file_size();
    return total;
  }

  double inbound() const {
    NullConsole console;
    km2::FileSystem files(dir_);
    km2::SystemClock clock;
    km2::Lcg24Random random(static_cast<std::uint32_t>(getpid()));
    const auto start = Clock::now();
    const int status = km2::runTools("INBOUND", km2::Platform{files, console, clock, random});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) throw std::runtime_error("INBOUND ended with status " + std::to_string(status));
    if (fs::directory_iterator(dir_ / "in") != fs::directory_iterator()) {
      throw std::runtime_error("INBOUND left packets in the inbound directory");
    }
    return seconds;
  }

  // Packets that passed the checks and were applied, as the log tells.
  int appliedPackets() const {
    std::ifstream in(dir_ / "kmtools.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    int applied = 0;
    for (std::size_t at = log.find("> *** Inbound Army ***"); at != std::string::npos;
         at = log.find("> *** Inbound Army ***", at + 1)) {
      ++applied;
    }
    return applied;
  }

 private:
  fs::path dir_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void benchPackets(int count) {
  std::vector<double> times;
  std::uintmax_t bytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    BenchGame game;
    game.receivePackets(count);
    bytes = game.inboundBytes();
    times.push_back(game.inbound());
    if (game.appliedPackets() != count) throw std::runtime_error("not every packet was applied");
  }
  const double ms = median(times) * 1000;
  std::printf("INBOUND, %2d packets (%7ju bytes): %8.1f ms  (%5.2f ms per packet)\n", count, bytes, ms, ms / count);
}

}  // namespace

// Without arguments 10, 49 and 98 packets; a number runs that many.
int main(int argc, char** argv) {
  try {
    if (argc > 1) {
      benchPackets(std::clamp(std::atoi(argv[1]), 1, 98));
    } else {
      for (const int count : {10, 49, 98}) benchPackets(count);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
