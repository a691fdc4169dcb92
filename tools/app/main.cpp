#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk_file_system.h"
#include "platform/errors.h"
#include "platform/random.h"
#include "platform/terminal_screen.h"
#include "tools/app/startup.h"
#include "tools/core/program_end.h"

int main(int argc, char** argv) {
  // A run reads its files whole, into buffers of a few hundred KB to a few MB
  // one after another. Kept by the allocator once freed, a buffer serves the
  // next; mapped afresh, each costs a page fault every 4 KB and an unmapping.
  // Larger ones (a big packet) are still mapped and given back when freed.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  km2::TerminalConsole console = km2::TerminalConsole::standardOutput();
  // The game directory is the current one; one that was deleted has no path.
  std::error_code noDirectory;
  const std::filesystem::path directory = std::filesystem::current_path(noDirectory);
  if (noDirectory) {
    console.printLine("the current directory: " + noDirectory.message());
    console.printLine(km2::errorLine(km2::kPathNotFound, ""));
    console.flush();
    return km2::kPathNotFound;
  }
  try {
    km2::DiskFileSystem fs(directory, {}, {}, km2::gameFileLocksFromEnvironment());
    km2::SystemClock clock;
    km2::Lcg24Random random(static_cast<std::uint32_t>(getpid()));
    auto openScreen = []() -> std::unique_ptr<km2::FullScreen> { return std::make_unique<km2::TerminalScreen>(); };
    km2::ToolsOptions options;
    if (const char* page = std::getenv("KM2_LEAGUE_PAGE")) options.leaguePage = page;
    options.lockWaitSeconds = km2::lockWaitFromEnvironment();
    return km2::runTools(tail, km2::Platform{fs, console, clock, random, openScreen}, options);
  } catch (const std::exception& e) {
    // What the run's own trap did not take; the screen, if one was open, is closed by now.
    console.printLine(e.what());
    console.printLine(km2::errorLine(km2::kInternalError, ""));
    console.flush();
    return km2::kInternalError;
  }
}
