// A game directory under the temporary directory for one benchmark case:
// system 2 of league "BN", whose nodelist lists the systems 1 to n.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/file_work.h"
#include "gamefiles/player_record.h"

namespace km2::bench {

inline constexpr int kOwnSystem = 2;

std::string address(int system);
double median(std::vector<double> values);
double secondsOf(const std::function<void()>& work);

class BenchLeague {
 public:
  // players.kmr holds the players when there are any; gamedata.kmr counts them.
  explicit BenchLeague(int systems, std::vector<PlayerRecord> players = {});
  ~BenchLeague();
  BenchLeague(const BenchLeague&) = delete;
  BenchLeague& operator=(const BenchLeague&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  std::uintmax_t bytesIn(const std::string& subdir) const;
  std::size_t filesIn(const std::string& subdir) const;

  // Runs one command of the km2tools program in the game directory and
  // returns its time in seconds from its start to its exit; a run that does
  // not end normally throws.
  double runProgram(const std::string& command) const;
  // The same run in this process, its file work recorded into work.
  void runRecorded(std::string_view command, FileWork& work) const;
  // Keeps the game directory as it is; restore() puts it back so.
  void snapshot() const;
  void restore() const;
  // Writes back everything of the game directory's file system.
  void syncFileSystem() const;
  // Beside the game directory: the work of the protocol-only yardstick.
  std::string workFile() const { return dir_.string() + ".work"; }

 private:
  std::filesystem::path dir_;
};

}  // namespace km2::bench
