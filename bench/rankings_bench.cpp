// INBOUND with no packet, which rebuilds the rankings of a full league (200
// local players, 98 players on each of the 98 other systems, 100 structure
// slots on every system), beside a "cat" to /dev/null of the files it reads
// (see bench/figure.h); and the five rankings alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_league.h"
#include "bench/figure.h"
#include "bench/host_commands.h"
#include "gamefiles/castle_record.h"
#include "gamefiles/player_record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk_file_system.h"
#include "platform/random.h"
#include "platform/text_util.h"
#include "tests/support/game_fixture.h"
#include "tools/core/run_context.h"
#include "tools/rankings/build_rankings.h"

namespace {

using Clock = std::chrono::steady_clock;
using km2::bench::BenchLeague;
using km2::bench::kOwnSystem;
using km2::bench::median;

constexpr int kRuns = 11;
constexpr int kLocalPlayers = 200;
// A system's block in net.plr takes 6400 bytes: 10 for the date and 98 * 64 = 6272 for the entries
// make 6282. More than 99 entries would run into the next block.
constexpr int kRemotePlayers = 98;

// Player lists and structure owners both take their names from these two functions, so a named
// owner is a player that the lists hold.
std::string localName(int n) { return "Local " + std::to_string(n); }
std::string remoteName(int s, int n) { return "S" + std::to_string(s) + " Hero " + std::to_string(n); }

std::vector<km2::PlayerRecord> localPlayers() {
  std::vector<km2::PlayerRecord> players;
  for (int n = 1; n <= kLocalPlayers; ++n) {
    km2::PlayerRecord& r = players.emplace_back(km2::fixture::namedPlayer(localName(n)));
    // 7919 shares no factor with 100000, so the 200 values all differ and do not follow the player
    // number: player 12 has 95028, player 13 has 2947.
    r.members[0].experience = n * 7919 % 100000;
    r.bounty = n % 3 == 0 ? n * 10 : 0;
    r.joustGold = n * 31 % 5000;
    r.duelGold = n * 17 % 3000;
    r.turnsTotal = n * 13;
    r.classId = static_cast<std::int16_t>(n % 7);
  }
  return players;
}

std::string netPlayers(const std::string& today) {
  // 100 blocks of 6400 bytes, with system s at (s - 1) * 6400. The own system's block and the last
  // one stay zero.
  std::string file(640000, '\0');
  for (int s = 1; s <= 99; ++s) {
    if (s == kOwnSystem) continue;
    const std::size_t block = static_cast<std::size_t>(s - 1) * 6400;
    // The date must be exactly 10 characters long; a replacement of another length would shift
    // every later block.
    file.replace(block, 10, today);
    for (int n = 1; n <= kRemotePlayers; ++n) {
      std::string entry = km2::padRight(remoteName(s, n), 17) + std::string(43, '\0') + "    ";
      // b is a view of entry, so the encoders below write into it. Counted from the entry's start,
      // experience is at 18, class at 22, joust gold at 23, bounty at 40, turns at 44 and duel
      // gold at 48, the offsets that writeLists in demo/demo_main.cpp uses.
      km2::Bytes b{reinterpret_cast<std::uint8_t*>(entry.data()), entry.size()};
      km2::encodeFixed32(b, 18, (s * 131 + n * 7919) % 100000);
      b[22] = static_cast<std::uint8_t>(n % 7);
      km2::encodeFixed32(b, 23, (s * n * 31) % 5000);
      km2::encodeFixed32(b, 40, n % 4 == 0 ? s * n : 0);
      km2::encodeFixed32(b, 44, n * 13);
      km2::encodeFixed32(b, 48, (s + n * 17) % 3000);
      file.replace(block + 10 + static_cast<std::size_t>(n - 1) * 64, 64, entry);
    }
  }
  return file;
}

std::string slot(const km2::CastleRecord& r) {
  std::string out = km2::asString(km2::encodeCastle(r));
  // Zero padding to the full slot size puts record k at (k - 1) * kSlotSize in the joined file.
  out.resize(km2::CastleRecord::kSlotSize, '\0');
  return out;
}

km2::CastleRecord structure(int x, int y, int kind, int ownerPlayer, int ownerSystem, const std::string& owner) {
  km2::CastleRecord r = km2::decodeCastle(std::vector<std::uint8_t>(km2::CastleRecord::kSize));
  r.name = km2::padRight("Keep", km2::CastleRecord::kNameWidth);
  r.x = static_cast<std::int16_t>(x);
  r.y = static_cast<std::int16_t>(y);
  r.kind = static_cast<std::int16_t>(kind);
  r.ownerPlayer = static_cast<std::int16_t>(ownerPlayer);
  r.ownerSystem = static_cast<std::int16_t>(ownerSystem);
  r.ownerCharacter = km2::padRight(owner, km2::CastleRecord::kOwnerWidth);
  return r;
}

// castles2.kmr: local players' structures and some captured by remote ones.
std::string localStructures() {
  std::string file;
  for (int k = 1; k <= 100; ++k) {
    const int s = k % 98 + 1 == kOwnSystem ? 1 : k % 98 + 1;
    // Every fourth slot, 25 in all, goes to a remote captor, given by system and name; the others
    // carry a local player's number and no name, so slot 1 belongs to local player 2.
    file += k % 4 == 0 ? slot(structure(k, 0, k % 3, 0, s, remoteName(s, k % kRemotePlayers + 1)))
                       : slot(structure(k, 0, k % 3, k % 99 + 1, 0, ""));
  }
  return file;
}

// ibbs\castles.net: 100 slots for every other system, owned by its players
// and by captors of this and other systems.
std::string leagueStructures() {
  std::string file;
  for (int s = 1; s <= 99; ++s) {
    for (int k = 1; k <= 100; ++k) {
      // In each block slots 10, 20 and so on to 100 take this system as owner, slots 1, 11 and so
      // on to 91 take system s % 98 + 1, and the other 80 take s. For s = 98 the neighbour wraps
      // to 1, for 99 it is 2.
      const int owner = k % 10 == 0 ? kOwnSystem : k % 10 == 1 ? (s % 98) + 1 : s;
      const std::string name = owner == kOwnSystem ? localName(k % 99 + 1) : remoteName(owner, k % kRemotePlayers + 1);
      file += slot(structure(k, s, (k + s) % 3, 0, s == kOwnSystem ? 0 : owner, name));
    }
  }
  return file;
}

// The rankings alone, in this process, on a file system opened for them.
double timeRankings(const BenchLeague& game) {
  km2::SystemClock clock;
  km2::NullConsole console;
  km2::DiskFileSystem files(game.dir());
  km2::Lcg24Random random(1);
  km2::RunContext ctx(km2::Platform{files, console, clock, random});
  ctx.gamePath = game.dir().string() + "\\";
  for (int s = 1; s <= 99; ++s) ctx.league.nodes[s] = {"Bench " + std::to_string(s), km2::bench::address(s)};
  ctx.league.ownSystem = kOwnSystem;
  ctx.gameState.playerCount = kLocalPlayers;
  // The clock starts after the file system and the context are set up, so only buildRankings is
  // timed.
  const auto start = Clock::now();
  km2::buildRankings(ctx);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The files that INBOUND reads, as it runs once, which the game directory
// holds before it starts.
std::vector<std::string> inputsOf(const BenchLeague& game) {
  km2::bench::FileWork work;
  game.runRecorded("INBOUND", work);
  // Restoring has to come before the exists test: files that the run itself made and then read
  // back would still be there and pass for inputs.
  game.restore();
  std::vector<std::string> inputs;
  for (const std::string& path : work.filesRead()) {
    if (std::filesystem::exists(path)) inputs.push_back(path);
  }
  return inputs;
}

}  // namespace

// Without arguments the figure and the rankings alone; "figure" the figure.
int main(int argc, char** argv) {
  try {
    const bool details = argc < 2 || std::string(argv[1]) != "figure";
    BenchLeague game(99, localPlayers());
    km2::SystemClock clock;
    game.write("net.plr", netPlayers(clock.date()));
    game.write("castles2.kmr", localStructures());
    game.write("ibbs/castles.net", leagueStructures());
    // Taken after the three writes, so that restore brings these files back too.
    game.snapshot();

    std::vector<std::string> cat = {"/usr/bin/cat"};
    const std::vector<std::string> inputs = inputsOf(game);
    cat.insert(cat.end(), inputs.begin(), inputs.end());
    // The order fixes the indices of t: 0 is INBOUND, 1 is cat, and 2 exists only with details.
    std::vector<std::function<double()>> runs = {[&] { return game.runProgram("inbound"); },
                                                 [&] { return km2::bench::secondsOfCommands({cat}); }};
    if (details) runs.push_back([&] { return timeRankings(game); });
    const std::vector<double> t = km2::bench::mediansTurnAbout(game, kRuns, runs);
    if (details) {
      std::uintmax_t bytes = 0;
      for (const std::string& input : inputs) bytes += std::filesystem::file_size(input);
      std::printf("the five rankings alone, in the bench's process: %8.2f ms\n", t[2] * 1000);
      std::printf("cat of the %zu files INBOUND reads (%ju bytes):", inputs.size(), bytes);
      for (const std::string& input : inputs) std::printf(" %s", input.substr(game.dir().string().size() + 1).c_str());
      std::printf("\n");
    }
    print(km2::bench::Figure{"INBOUND with no packet", t[0], t[1], 5.0});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
