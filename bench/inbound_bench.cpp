// INBOUND of a full league: packets from 10, 49 and 98 systems, each with a
// full player list (98 players), a full castle list (99 structures), time
// data, notices, gold, armies and a bounty, on system 2 of a league of 99.
// Each case runs in a fresh game directory under the temporary directory;
// times are medians of three runs and must grow linearly with the packets.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_league.h"
#include "gamefiles/castle_record.h"
#include "gamefiles/player_record.h"
#include "platform/clock.h"
#include "platform/text_util.h"
#include "tests/support/game_fixture.h"
#include "tests/support/packet_builder.h"

namespace {

namespace pb = km2::packet_builder;
using km2::bench::BenchLeague;
using km2::bench::kOwnSystem;
using km2::bench::median;

constexpr int kRuns = 3;
constexpr int kLocalPlayers = 98;

std::string localPlayer(int n) { return "Player " + std::to_string(n); }

std::vector<km2::PlayerRecord> localPlayers() {
  std::vector<km2::PlayerRecord> players;
  for (int n = 1; n <= kLocalPlayers; ++n) players.push_back(km2::fixture::namedPlayer(localPlayer(n)));
  return players;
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

// Packets from the first `count` systems other than this one.
void receivePackets(const BenchLeague& game, int count) {
  const std::string date = km2::SystemClock().date();
  for (int s = 1, made = 0; s <= 99 && made < count; ++s) {
    if (s == kOwnSystem) continue;
    game.write("in/K2BN" + pb::twoDigits(s) + "02.001", packetFrom(s, date));
    ++made;
  }
}

// Packets that passed the checks and were applied, as the log tells.
int appliedPackets(const BenchLeague& game) {
  const std::string log = game.read("kmtools.log");
  int applied = 0;
  for (std::size_t at = log.find("> *** Inbound Army ***"); at != std::string::npos;
       at = log.find("> *** Inbound Army ***", at + 1)) {
    ++applied;
  }
  return applied;
}

void benchPackets(int count) {
  std::vector<double> times;
  std::uintmax_t bytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    BenchLeague game(99, localPlayers());
    receivePackets(game, count);
    bytes = game.bytesIn("in");
    times.push_back(game.run("INBOUND"));
    if (game.filesIn("in") != 0) throw std::runtime_error("INBOUND left packets in the inbound directory");
    if (appliedPackets(game) != count) throw std::runtime_error("not every packet was applied");
  }
  const double ms = median(times) * 1000;
  std::printf("INBOUND, %2d packets (%7ju bytes): %8.1f ms  (%5.2f ms per packet)\n", count, bytes, ms, ms / count);
}

// INBOUND beside its own file work replayed alone, turn about in one run.
void benchAgainstFileWork(int count) {
  BenchLeague game(99, localPlayers());
  receivePackets(game, count);
  game.snapshot();
  km2::bench::FileWork work;
  game.runRecorded("INBOUND", work);
  std::vector<double> inbound, fileWork;
  for (int run = 0; run < 2 * kRuns + 1; ++run) {
    game.restore();
    inbound.push_back(game.run("INBOUND"));
    game.restore();
    fileWork.push_back(km2::bench::secondsOf([&] { work.replay(); }));
  }
  const double i = median(inbound), w = median(fileWork);
  std::printf("INBOUND, %2d packets:                %8.1f ms\n", count, i * 1000);
  std::printf("its file work alone (%zu calls):  %8.1f ms\n", work.calls(), w * 1000);
  std::printf("ratio INBOUND / file work:          %8.2f  (goal: at most 1.5)\n", i / w);
}

}  // namespace

// Without arguments 10, 49 and 98 packets; a number runs that many.
int main(int argc, char** argv) {
  try {
    if (argc > 1 && std::string(argv[1]) == "filework") {
      benchAgainstFileWork(98);
    } else if (argc > 1) {
      benchPackets(std::clamp(std::atoi(argv[1]), 1, 98));
    } else {
      for (const int count : {10, 49, 98}) benchPackets(count);
      benchAgainstFileWork(98);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
