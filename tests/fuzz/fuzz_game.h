// A small game directory for one fuzzing run: system 2 of league "KM" with
// systems 1, 2, 4, 5 and 7 (7 reached through 5), three players, a few
// structures and assassins, in memory. Each input gets a copy of its own of
// the directory made for the first.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"
#include "platform/random.h"
#include "tools/core/run_context.h"

namespace km2::fuzzing {

inline constexpr int kOwnSystem = 2;
inline constexpr std::string_view kDate = "12-20-2026";

class FuzzGame {
 public:
  FuzzGame();
  ~FuzzGame();
  FuzzGame(const FuzzGame&) = delete;
  FuzzGame& operator=(const FuzzGame&) = delete;

  // Places the bytes in the inbound directory as a packet for this system
  // and runs the section dispatcher on them.
  void dispatch(std::string_view packet);

  // Files below the game directory that no inbound routine may make.
  std::vector<std::string> unexpectedFiles() const;

 private:
  NullConsole console_;  // the output is not looked at; discarding it keeps the runs fast
  FixedClock clock_;
  Lcg24Random random_;
  std::unique_ptr<MemoryFileSystem> fs_;
  std::unique_ptr<RunContext> ctx_;
};

}  // namespace km2::fuzzing
