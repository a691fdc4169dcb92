// INBOUND of a full league: packets from 10, 49 and 98 systems, each with a
// full player list (98 players), a full castle list (99 structures), time
// data, notices, gold, armies and a bounty, on system 2 of a league of 99.
// Each case runs in a fresh game directory under the temporary directory;
// times are medians of three runs and must grow linearly with the packets.
// Then the figures: INBOUND of the 98 packets, and of one such packet whose
// player list is 64 MB, beside the protocol-only yardstick followed by one
// sync (for the large list, "cksum" of the packet stands for the signature
// check and its read), see bench/figure.h.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_league.h"
#include "bench/figure.h"
#include "bench/host_commands.h"
#include "bench/protocol_work.h"
#include "bench/protocol_work_file.h"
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
constexpr int kTurns = 11;  // of the command and its yardstick, turn about
constexpr int kLocalPlayers = 98;
constexpr std::size_t kLargeList = 64u << 20;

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

// The players of system s, at least 98 and at least listBytes of entries;
// net.plr keeps the first 98.
std::string playerList(int s, std::size_t listBytes) {
  std::string players;
  for (int n = 1; n <= 98 || players.size() < listBytes; ++n) {
    players += pb::playerEntry("S" + std::to_string(s) + " Hero " + std::to_string(n));
  }
  return players;
}

// One packet from system s: lists, time data, three notices, three gold
// records, three armies and a bounty for players of this system; `work`
// gets what it holds.
std::string packetFrom(int s, const std::string& date, protocol::InboundPacket& work, std::size_t listBytes = 0) {
  work.name = "K2BN" + pb::twoDigits(s) + "02.001";
  work.origin = s;
  work.listedPlayers = 98;
  work.listedStructures = 99;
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
  const std::string sections = pb::listSection(202, playerList(s, listBytes)) + pb::listSection(210, castleList(s)) +
                               pb::code(212) + pb::timeData(date) + pb::listSection(206, notices) +
                               pb::listSection(207, gold) + pb::listSection(215, armies) +
                               pb::listSection(214, pb::bountyRecord(localPlayer(bountyOn), "Hero", 500));
  return pb::signedPacket(pb::block(date, s, kOwnSystem, sections));
}

protocol::InboundWork workOf(const BenchLeague& game) {
  protocol::InboundWork work;
  work.league = {game.dir().string(), "BN", kOwnSystem, 99, kLocalPlayers};
  // Every ranking is full; no structure is owned by a player that a list names.
  work.playerRankingLines = 100;
  work.castleRankingLines = 0;
  return work;
}

// Packets from the first `count` systems other than this one, and what INBOUND
// has to do with them.
protocol::InboundWork receivePackets(const BenchLeague& game, int count) {
  protocol::InboundWork work = workOf(game);
  const std::string date = km2::SystemClock().date();
  for (int s = 1; s <= 99 && static_cast<int>(work.packets.size()) < count; ++s) {
    if (s == kOwnSystem) continue;
    protocol::InboundPacket& packet = work.packets.emplace_back();
    const std::string bytes = packetFrom(s, date, packet);
    game.write("in/" + packet.name, bytes);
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

// A run that left a packet behind or did not apply each one is no measure.
double checked(const BenchLeague& game, double seconds, int applied) {
  if (game.filesIn("in") != 0) throw std::runtime_error("a run left packets in the inbound directory");
  if (applied >= 0 && appliedPackets(game) != applied) throw std::runtime_error("not every packet was applied");
  return seconds;
}

void benchPackets(int count) {
  std::vector<double> times;
  std::uintmax_t bytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    BenchLeague game(99, localPlayers());
    receivePackets(game, count);
    bytes = game.bytesIn("in");
    game.syncFileSystem();
    times.push_back(checked(game, game.runProgram("inbound"), count));
  }
  const double ms = median(times) * 1000;
  std::printf("INBOUND, %2d packets (%7ju bytes): %8.1f ms  (%5.2f ms per packet)\n", count, bytes, ms, ms / count);
}

km2::bench::Figure fullLeague(bool details) {
  constexpr int kPackets = 98;
  BenchLeague game(99, localPlayers());
  const protocol::InboundWork work = receivePackets(game, kPackets);
  protocol::save(work, game.workFile());
  game.snapshot();
  km2::bench::FileWork ownWork;
  if (details) game.runRecorded("INBOUND", ownWork);
  const auto yardstick = [&](const std::string& option) {
    std::vector<std::string> command = {km2::bench::protocolProgram(), "inbound", game.workFile()};
    if (!option.empty()) command.push_back(option);
    return checked(game, km2::bench::secondsOfCommands({command}), -1);
  };
  std::vector<std::function<double()>> runs = {[&] { return checked(game, game.runProgram("inbound"), kPackets); },
                                               [&] { return yardstick(""); }};
  if (details) {
    runs.push_back([&] { return yardstick("nosync"); });
    runs.push_back([&] { return km2::bench::secondsOf([&] { ownWork.replay(); }); });
  }
  const std::vector<double> t = km2::bench::mediansTurnAbout(game, kTurns, runs);
  if (details) {
    std::printf("the protocol's file work alone, no sync:    %9.1f ms\n", t[2] * 1000);
    std::printf("INBOUND's own file work replayed (%5zu calls, in the bench's process): %9.1f ms\n", ownWork.calls(),
                t[3] * 1000);
  }
  return {"INBOUND, full league (98 packets)", t[0], t[1], 1.3};
}

km2::bench::Figure largePlayerList() {
  BenchLeague game(99, localPlayers());
  protocol::InboundWork work = workOf(game);
  protocol::InboundPacket& packet = work.packets.emplace_back();
  const std::string bytes = packetFrom(3, km2::SystemClock().date(), packet, kLargeList);
  game.write("in/" + packet.name, bytes);
  packet.readBeforehand = true;
  protocol::save(work, game.workFile());
  game.snapshot();
  const std::string path = (game.dir() / "in" / packet.name).string();
  const std::vector<double> t = km2::bench::mediansTurnAbout(
      game, kTurns,
      {[&] { return checked(game, game.runProgram("inbound"), 1); },
       [&] {
         return checked(game,
                        km2::bench::secondsOfCommands(
                            {{"/usr/bin/cksum", path}, {km2::bench::protocolProgram(), "inbound", game.workFile()}}),
                        -1);
       }});
  return {"INBOUND, one 64 MB player list", t[0], t[1], 1.0};
}

}  // namespace

// Without arguments every case; a number runs that many packets alone,
// "yardstick" the full league's figure with the yardstick's parts,
// "figures" the two figures.
int main(int argc, char** argv) {
  try {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "yardstick") {
      print(fullLeague(true));
    } else if (only == "figures") {
      print(fullLeague(false));
      print(largePlayerList());
    } else if (!only.empty()) {
      benchPackets(std::clamp(std::atoi(argv[1]), 1, 98));
    } else {
      for (const int count : {10, 49, 98}) benchPackets(count);
      print(fullLeague(true));
      print(largePlayerList());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
