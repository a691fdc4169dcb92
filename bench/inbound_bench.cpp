// INBOUND of a full league: packets from 10, 49 and 98 systems, each with a
// full player list (98 players), a full castle list (99 structures), time
// data, notices, gold, armies and a bounty, on system 2 of a league of 99.
// Each case runs in a fresh game directory under the temporary directory;
// times are medians of three runs and must grow linearly with the packets.
// Then INBOUND of the 98 packets beside the protocol-only yardstick and the
// replay of its own file work, turn about in one run, medians of eleven.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_league.h"
#include "bench/protocol_work.h"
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
namespace protocol = km2::bench::protocol;

constexpr int kRuns = 3;
constexpr int kTurns = 11;  // of the command and its yardsticks, turn about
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

std::string noticeText(int s) {
  return "~09[22 Dec 26]~07 From : ~14Hero~07 of ~12Bench " + std::to_string(s) + "\r~11Greetings\r";
}

// One packet from system s: lists, time data, three notices, three gold
// records, three armies and a bounty for players of this system; `work`
// gets what it holds.
std::string packetFrom(int s, const std::string& date, protocol::InboundPacket& work) {
  work.origin = s;
  work.listedPlayers = 98;
  work.listedStructures = 99;
  std::string players;
  for (int n = 1; n <= 98; ++n) players += pb::playerEntry("S" + std::to_string(s) + " Hero " + std::to_string(n));
  std::string notices, gold, armies;
  for (int i = 1; i <= 3; ++i) {
    const int to = (s * 3 + i) % kLocalPlayers + 1;
    notices += pb::noticeRecord(localPlayer(to), noticeText(s), s);
    gold += pb::goldRecord(localPlayer(to), "Hero", 100 * i);
    armies += pb::armyRecord(localPlayer(to), "Hero", 10, 1, 5, 0);
    work.notices.emplace_back(to, noticeText(s));
    work.goldTo.push_back(to);
    work.armiesTo.push_back(to);
  }
  const int bountyOn = s % kLocalPlayers + 1;
  work.bountiesOn.push_back(bountyOn);
  const std::string sections = pb::listSection(202, players) + pb::listSection(210, castleList(s)) + pb::code(212) +
                               pb::timeData(date) + pb::listSection(206, notices) + pb::listSection(207, gold) +
                               pb::listSection(215, armies) +
                               pb::listSection(214, pb::bountyRecord(localPlayer(bountyOn), "Hero", 500));
  return pb::signedPacket(pb::block(date, s, kOwnSystem, sections));
}

// Packets from the first `count` systems other than this one, and what INBOUND
// has to do with them.
protocol::InboundWork receivePackets(const BenchLeague& game, int count) {
  protocol::InboundWork work;
  work.league = {game.dir().string(), "BN", kOwnSystem, 99, kLocalPlayers};
  // Every ranking is full; no structure is owned by a player that a list names.
  work.playerRankingLines = 100;
  work.castleRankingLines = 0;
  const std::string date = km2::SystemClock().date();
  for (int s = 1; s <= 99 && static_cast<int>(work.packets.size()) < count; ++s) {
    if (s == kOwnSystem) continue;
    protocol::InboundPacket& packet = work.packets.emplace_back();
    packet.name = "K2BN" + pb::twoDigits(s) + "02.001";
    game.write("in/" + packet.name, packetFrom(s, date, packet));
  }
  return work;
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

// INBOUND beside the protocol-only yardstick and the replay of its own file
// work, turn about in one run, each on the same game directory.
void benchAgainstYardsticks(int count) {
  BenchLeague game(99, localPlayers());
  const protocol::InboundWork work = receivePackets(game, count);
  game.snapshot();
  km2::bench::FileWork ownWork;
  game.runRecorded("INBOUND", ownWork);
  std::vector<double> inbound, protocolOnly, protocolSynced, replayed;
  for (int run = 0; run < kTurns; ++run) {
    game.restore();
    inbound.push_back(game.run("INBOUND"));
    game.restore();
    protocolOnly.push_back(km2::bench::secondsOf([&] { protocol::runInbound(work); }));
    if (game.filesIn("in") != 0) throw std::runtime_error("the yardstick left packets in the inbound directory");
    game.restore();
    protocolSynced.push_back(km2::bench::secondsOf([&] {
      protocol::runInbound(work);
      game.syncFileSystem();
    }));
    game.restore();
    replayed.push_back(km2::bench::secondsOf([&] { ownWork.replay(); }));
  }
  const double i = median(inbound), p = median(protocolOnly), ps = median(protocolSynced), r = median(replayed);
  std::printf("INBOUND, %2d packets:                    %8.1f ms\n", count, i * 1000);
  std::printf("the protocol's file work alone:         %8.1f ms\n", p * 1000);
  std::printf("INBOUND's own file work (%5zu calls):  %8.1f ms\n", ownWork.calls(), r * 1000);
  std::printf("ratio INBOUND / protocol:               %8.2f  (goal: at most 1.3)\n", i / p);
  std::printf("the protocol's file work, then one sync: %8.1f ms\n", ps * 1000);
  std::printf("ratio INBOUND / (protocol + sync):      %8.2f\n", i / ps);
}

}  // namespace

// Without arguments every case; a number runs that many packets alone, "yardstick"
// only the comparison.
int main(int argc, char** argv) {
  try {
    if (argc > 1 && std::string(argv[1]) == "yardstick") {
      benchAgainstYardsticks(98);
    } else if (argc > 1) {
      benchPackets(std::clamp(std::atoi(argv[1]), 1, 98));
    } else {
      for (const int count : {10, 49, 98}) benchPackets(count);
      benchAgainstYardsticks(98);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
