// OUTBOUND on a league of 99 systems with 1,000, 10,000 and 100,000 outgoing
// records, each case in a fresh game directory under the temporary
// directory, medians of five runs. Then the figure: OUTBOUND of 1,000
// records beside the protocol-only yardstick followed by one sync (see
// bench/figure.h); and OUTBOUND of one 64 MB player list for one destination
// beside "cp" of that file, "cksum" of the copy and an fdatasync of it.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_league.h"
#include "bench/figure.h"
#include "bench/host_commands.h"
#include "bench/protocol_work.h"
#include "bench/protocol_work_file.h"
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
constexpr int kTurns = 11;  // of the command and its yardstick, turn about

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
    game.syncFileSystem();
    times.push_back(game.runProgram("outbound"));
  }
  std::printf("OUTBOUND, 99 systems, %7d records: %8.1f ms  (%zu packets, %ju bytes)\n", total, median(times) * 1000,
              game.filesIn("outbound"), game.bytesIn("outbound"));
}

// A run that made other packets than the work's is no measure.
double checked(const BenchLeague& game, const protocol::OutboundWork& work, double seconds) {
  if (game.filesIn("outbound") != work.packets.size()) throw std::runtime_error("a run made other packets");
  return seconds;
}

km2::bench::Figure leagueOf99(bool details) {
  constexpr int kRecords = 1000;
  BenchLeague game(99);
  clearMail(game);
  listsSentToday(game);
  const protocol::OutboundWork work = writeOutgoingRecords(game, kRecords);
  protocol::save(work, game.workFile());
  game.snapshot();
  km2::bench::FileWork ownWork;
  if (details) game.runRecorded("OUTBOUND", ownWork);
  const auto yardstick = [&](const std::string& option) {
    std::vector<std::string> command = {km2::bench::protocolProgram(), "outbound", game.workFile()};
    if (!option.empty()) command.push_back(option);
    return checked(game, work, km2::bench::secondsOfCommands({command}));
  };
  std::vector<std::function<double()>> runs = {[&] { return checked(game, work, game.runProgram("outbound")); },
                                               [&] { return yardstick(""); }};
  if (details) {
    runs.push_back([&] { return yardstick("nosync"); });
    runs.push_back([&] { return km2::bench::secondsOf([&] { ownWork.replay(); }); });
  }
  const std::vector<double> t = km2::bench::mediansTurnAbout(game, kTurns, runs);
  if (details) {
    std::printf("the protocol's file work alone, no sync:    %9.1f ms\n", t[2] * 1000);
    std::printf("OUTBOUND's own file work replayed (%4zu calls, in the bench's process): %9.1f ms\n", ownWork.calls(),
                t[3] * 1000);
  }
  return {"OUTBOUND, 99 systems (1,000 records)", t[0], t[1], 1.5};
}

// The signing of a large player list: OUTBOUND beside "cp" of the list,
// "cksum" of the copy and an fdatasync of it ("sync --data"), since the
// packet must be on the disk before its message is.
km2::bench::Figure playerList() {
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
  clearMail(game);
  game.write("sendplay.lst", "*");  // system 1 asks for the lists
  game.snapshot();
  const std::string source = (game.dir() / "kmusers.net").string();
  const std::string copy = (game.dir() / "kmusers.cp").string();
  const std::vector<double> t = km2::bench::mediansTurnAbout(
      game, kTurns,
      {[&] { return game.runProgram("outbound"); },
       [&] {
         return km2::bench::secondsOfCommands(
             {{"/usr/bin/cp", source, copy}, {"/usr/bin/cksum", copy}, {"/usr/bin/sync", "--data", copy}});
       }});
  return {"OUTBOUND, one 64 MB kmusers.net", t[0], t[1], 1.0};
}

}  // namespace

// Without arguments every case; "records N", "yardstick" (the league's figure
// with the yardstick's parts) or "players" runs one, "figure" the league's
// figure alone.
int main(int argc, char** argv) {
  try {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "records" && argc > 2) {
      benchRecords(std::atoi(argv[2]));
    } else if (only == "players") {
      print(playerList());
    } else if (only == "yardstick") {
      print(leagueOf99(true));
    } else if (only == "figure") {
      print(leagueOf99(false));
    } else {
      for (int total : {1000, 10000, 100000}) benchRecords(total);
      print(leagueOf99(true));
      print(playerList());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
