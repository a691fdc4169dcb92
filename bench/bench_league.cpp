/*
 * Builds a throwaway game directory for one benchmark case and runs commands on it, either as a
 * separate timed process or inside this process through a recording file system. The constructor
 * fills the directory. A case then adds its own input files and may call snapshot(), after which
 * each restore() brings that state back. The snapshot and the work file are siblings of the
 * directory that share its name as a prefix, so the destructor has three paths to remove.
 */
#include "bench/bench_league.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "bench/host_commands.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk_file_system.h"
#include "platform/random.h"
#include "tests/support/game_fixture.h"
#include "tools/app/startup.h"

namespace km2::bench {
namespace fs = std::filesystem;

std::string address(int system) { return "1:100/" + std::to_string(system); }

// Takes its own copy, so sorting leaves the caller's order alone. Three values give index 1 and
// eleven give index 5, the middle one. The vector must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

BenchLeague::BenchLeague(int systems, std::vector<PlayerRecord> players) {
  std::string pattern = (fs::temp_directory_path() / "km2bench-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so the real name is in pattern only after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  fixture::GameFixture game;
  ConfigRecord& config = game.configureUnder(dir_.string());
  config.sysopName = "Bench Sysop";
  config.leagueTag = "BN";
  config.bbsAddress = address(kOwnSystem);
  config.mailerType = "[None]";
  for (int s = 1; s <= systems; ++s) game.members.push_back({s, "Bench " + std::to_string(s), address(s), "Sysop"});
  game.players = std::move(players);
  game.state.emplace();
  DiskFileSystem files(dir_);
  game.write(files, dir_.string());
}

// KM2_BENCH_KEEP=1 keeps the directories of every case, for a profiler to
// run the command again in a copy of the snapshot.
BenchLeague::~BenchLeague() {
  const char* keep = std::getenv("KM2_BENCH_KEEP");
  if (keep != nullptr && std::string_view(keep) == "1") {
    std::fprintf(stderr, "kept %s\n", dir_.c_str());
    return;
  }
  // The error_code overloads keep the destructor from throwing. A case that made no snapshot or
  // work file simply has nothing to remove there.
  std::error_code ec;
  fs::remove_all(dir_, ec);
  fs::remove_all(dir_.string() + ".snapshot", ec);
  fs::remove(workFile(), ec);
}

void BenchLeague::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string BenchLeague::read(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uintmax_t BenchLeague::bytesIn(const std::string& subdir) const {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / subdir)) total += entry.file_size();
  return total;
}

std::size_t BenchLeague::filesIn(const std::string& subdir) const {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_ / subdir), {}));
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// This is a real run that changes the game directory, so a case that needs the state from before
// must take its snapshot first. The recorder refers to files and is declared after it, so it is
// destroyed first.
void BenchLeague::runRecorded(std::string_view command, FileWork& work) const {
  NullConsole console;
  DiskFileSystem files(dir_);
  const std::unique_ptr<FileSystem> recorder = work.recorder(files);
  SystemClock clock;
  Lcg24Random random(static_cast<std::uint32_t>(getpid()));
  if (runTools(command, Platform{*recorder, console, clock, random}) != 0) {
    throw std::runtime_error(std::string(command) + " failed while recording");
  }
}

void BenchLeague::snapshot() const {
  std::error_code ec;
  // fs::copy reports an error for files that already exist, so an earlier snapshot has to go
  // first.
  fs::remove_all(dir_.string() + ".snapshot", ec);
  fs::copy(dir_, dir_.string() + ".snapshot", fs::copy_options::recursive);
}

// The copy is written back before the next timed run, as a game directory
// is long before a run starts: a run's syncs then pay for its own writes.
void BenchLeague::restore() const {
  // Deleting everything first also drops files that the last run created. Without an earlier
  // snapshot() the copy below throws, with the directory already gone. The path stays the same, so
  // recorded operations still find their files.
  fs::remove_all(dir_);
  fs::copy(dir_.string() + ".snapshot", dir_, fs::copy_options::recursive);
  syncFileSystem();
}

void BenchLeague::syncFileSystem() const {
  // syncfs covers the whole file system that holds the descriptor, so opening the directory is
  // enough.
  const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::syncfs(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) throw std::runtime_error("cannot sync the file system of " + dir_.string());
}

double BenchLeague::runProgram(const std::string& command) const {
  return secondsOfCommands({{toolsProgram(), command}}, dir_);
}

}  // namespace km2::bench
