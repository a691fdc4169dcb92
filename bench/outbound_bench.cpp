// OUTBOUND on a league of 99 systems with 1,000, 10,000 and 100,000 outgoing
// records; OUTBOUND of 1,000 records beside the protocol-only yardstick and the
// replay of its own file work, turn about in one run; and OUTBOUND of one 64 MB
// player list for one destination beside "cp" of that file and "cksum" of the
// copy, without and with an fdatasync of the copy ("sync --data"). Each case runs in a fresh game directory under the
// temporary directory; times are medians of five runs, eleven beside the yardsticks.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_league.h"
#include "bench/host_commands.h"
#include "bench/protocol_work.h"
#include "platform/clock.h"
#include "platform/disk_file_system.h"
#include "tests/support/league_run.h"
#include "tests/support/packet_builder.h"

namespace {

namespace fs = std::filesystem;
using km2::bench::BenchLeague;
using km2::bench::kOwnSystem;
using km2::bench::median;
namespace pb = km2::packet_builder;
namespace protocol = km2::bench::protocol;

constexpr int kRuns = 5;
constexpr int kTurns = 11;  // of the command and its yardsticks, turn about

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

// The game's outgoing record files, in the order OUTBOUND packs them, with
// the code and the log label of their sections.
struct OutgoingKind {
  const char* file;
  std::uint8_t code;
  const char* label;
};
constexpr OutgoingKind kOutgoing[] = {
    {"assass.net", 204, "+ Assassins"},
    {"notices.net", 206, "+ Notices"},
    {"gold.net", 207, "+ Gold"},
    {"spell.net", 209, "+ Spells"},
    {"castcom.net", 211, "+ Castle Commands"},
    {"date.net", 213, "+ Reflected Date"},
    {"outbount.net", 214, "+ Bounty"},
    {"ibbs/army.net", 215, "+ Army"},
};

// One record of kind 0 to 7 as OUTBOUND packs it (league_run::OutgoingFiles
// queues it so in the game's files).
std::string packedRecord(int kind, const std::string& player, int gold) {
  switch (kind) {
    case 0:
      return pb::assassinRecord(player, "Victim", 3, 1);
    case 1:
      return player + "\xc8notice text\xc9";
    case 2:
      return pb::goldRecord(player, "A gift", gold);
    case 3:
      return pb::spellRecord(player, "Target", 4);
    case 4:
      return pb::castleCommand(player, 'A', 10, 20, 30, 40, 50);
    case 5:
      return "12-21-202601:02:03";
    case 6:
      return pb::bountyRecord(player, "Target", 1000);
    default:
      return pb::armyRecord(player, "Target", 1, 2, 3, 4);
  }
}

// total records spread over the eight outgoing files and the 98 other
// systems; returns what OUTBOUND has to do with them.
protocol::OutboundWork writeOutgoingRecords(const BenchLeague& game, int total) {
  std::vector<int> destinations;
  for (int s = 1; s <= 99; ++s) {
    if (s != kOwnSystem) destinations.push_back(s);
  }
  km2::league_run::OutgoingFiles files;
  std::map<int, std::array<std::string, 8>> records;  // by destination and kind
  for (int i = 0; i < total; ++i) {
    const int kind = i % 8, destination = destinations[static_cast<std::size_t>(i) % destinations.size()];
    const std::string player = "Player " + std::to_string(i % 200);
    files.add(kind, player, destination, 500);
    std::string& queued = records[destination][static_cast<std::size_t>(kind)];
    if (kind != 5 || queued.empty()) queued += packedRecord(kind, player, 500);  // time data: the first only
  }
  km2::DiskFileSystem fs(game.dir());
  files.write(fs, game.dir().string());

  protocol::OutboundWork work;
  work.league = {game.dir().string(), "BN", kOwnSystem, 99, 0};
  for (const OutgoingKind& kind : kOutgoing) work.outgoingFiles.push_back(kind.file);
  const std::string date = km2::SystemClock().date();
  for (const auto& [destination, byKind] : records) {
    protocol::OutboundPacket& packet = work.packets.emplace_back();
    packet.destination = destination;
    std::string sections;
    for (std::size_t kind = 0; kind < 8; ++kind) {
      if (byKind[kind].empty()) continue;
      packet.sections.push_back(kOutgoing[kind].label);
      sections += pb::code(kOutgoing[kind].code) + byKind[kind] + (kOutgoing[kind].code == 213 ? "" : "\xff");
    }
    packet.bytes = pb::signedPacket(pb::block(date, kOwnSystem, destination, sections));
  }
  return work;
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

// OUTBOUND beside the protocol-only yardstick and the replay of its own file
// work, turn about in one run, each on the same game directory.
void benchAgainstYardsticks(int total) {
  BenchLeague game(99);
  clearMail(game);
  listsSentToday(game);
  const protocol::OutboundWork work = writeOutgoingRecords(game, total);
  game.snapshot();
  km2::bench::FileWork ownWork;
  game.runRecorded("OUTBOUND", ownWork);
  std::vector<double> outbound, protocolOnly, protocolSynced, replayed;
  for (int run = 0; run < kTurns; ++run) {
    game.restore();
    outbound.push_back(game.run("OUTBOUND"));
    game.restore();
    protocolOnly.push_back(km2::bench::secondsOf([&] { protocol::runOutbound(work); }));
    if (game.filesIn("outbound") != work.packets.size()) throw std::runtime_error("the yardstick made other packets");
    game.restore();
    protocolSynced.push_back(km2::bench::secondsOf([&] {
      protocol::runOutbound(work);
      game.syncFileSystem();
    }));
    game.restore();
    replayed.push_back(km2::bench::secondsOf([&] { ownWork.replay(); }));
  }
  const double o = median(outbound), p = median(protocolOnly), ps = median(protocolSynced), r = median(replayed);
  std::printf("OUTBOUND, 99 systems, %7d records:  %8.1f ms\n", total, o * 1000);
  std::printf("the protocol's file work alone:         %8.1f ms\n", p * 1000);
  std::printf("OUTBOUND's own file work (%4zu calls):  %8.1f ms\n", ownWork.calls(), r * 1000);
  std::printf("ratio OUTBOUND / protocol:              %8.2f  (goal: at most 1.5)\n", o / p);
  std::printf("the protocol's file work, then one sync: %8.1f ms\n", ps * 1000);
  std::printf("ratio OUTBOUND / (protocol + sync):      %8.2f\n", o / ps);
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

  std::vector<double> outboundTimes, copyTimes, durableCopyTimes;
  for (int run = 0; run <= kTurns; ++run) {  // run 0 warms the cache
    clearMail(game);
    game.write("sendplay.lst", "*");  // system 1 asks for the lists
    std::error_code ec;
    fs::remove(copy, ec);
    const double outbound = game.run("OUTBOUND");
    const double copyAndCksum =
        km2::bench::secondsOfCommands({{"/usr/bin/cp", source, copy}, {"/usr/bin/cksum", copy}});
    fs::remove(copy, ec);
    // The packet must be on the disk before its message is: the same work
    // with the copy made durable.
    const double durableCopy = km2::bench::secondsOfCommands(
        {{"/usr/bin/cp", source, copy}, {"/usr/bin/cksum", copy}, {"/usr/bin/sync", "--data", copy}});
    if (run == 0) continue;
    outboundTimes.push_back(outbound);
    copyTimes.push_back(copyAndCksum);
    durableCopyTimes.push_back(durableCopy);
  }
  const double o = median(outboundTimes);
  const double c = median(copyTimes);
  const double d = median(durableCopyTimes);
  std::printf("OUTBOUND, one 64 MB kmusers.net:     %8.1f ms  (packet %ju bytes)\n", o * 1000,
              game.bytesIn("outbound"));
  std::printf("cp + cksum of the same file:          %8.1f ms\n", c * 1000);
  std::printf("ratio OUTBOUND / (cp + cksum):        %8.2f  (goal: at most 1)\n", o / c);
  std::printf("cp + cksum + fdatasync of the copy:   %8.1f ms\n", d * 1000);
  std::printf("ratio OUTBOUND / (cp + cksum + sync): %8.2f\n", o / d);
}

}  // namespace

// Without arguments every case; "records N", "yardstick" or "players" runs one.
int main(int argc, char** argv) {
  try {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "records" && argc > 2) {
      benchRecords(std::atoi(argv[2]));
    } else if (only == "players") {
      benchPlayerList();
    } else if (only == "yardstick") {
      benchAgainstYardsticks(1000);
    } else {
      for (int total : {1000, 10000, 100000}) benchRecords(total);
      benchAgainstYardsticks(1000);
      benchPlayerList();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
