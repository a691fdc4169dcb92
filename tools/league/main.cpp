/*
 * Runs the league command on the real disk, clock and standard streams, and hands its status back
 * as the exit status.
 */
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk_file_system.h"
#include "platform/random.h"
#include "tools/league/league_command.h"

int main(int argc, char** argv) {
  km2::DiskFileSystem fs(
      std::filesystem::current_path(),
      [](const std::string& path) { std::cerr << "Waiting for " << path << " - locked by another program...\n"; }, {},
      km2::gameFileLocksFromEnvironment());
  km2::NullConsole console;
  km2::SystemClock clock;
  // Seeded with the process number, so programs running side by side start from different seeds.
  km2::Lcg24Random random(static_cast<std::uint32_t>(getpid()));
  // The first argument is the program's own name and is left out.
  const int status = km2::runLeague(std::vector<std::string>(argv + 1, argv + argc),
                                    km2::Platform{fs, console, clock, random}, geteuid(), std::cout, std::cerr);
  std::cout.flush();
  return status;
}
