/*
 * Starts programs one at a time with posix_spawn, waits for each and measures the total time. All
 * commands of one call share the same SpawnActions, which redirect output and set the working
 * directory in the child alone, so the benchmark's own directory and streams stay as they are.
 */
#include "bench/host_commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace km2::bench {

namespace {

// posix_spawn's file actions, destroyed however the runs end.
class SpawnActions {
 public:
  explicit SpawnActions(const std::filesystem::path& directory) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

void runToEnd(const std::vector<std::string>& command, const SpawnActions& actions) {
  // posix_spawn takes mutable char pointers, so argv points into this copy, which must stay
  // unchanged until the call. There is no search through PATH: command[0] has to be a path, and
  // the command must not be empty.
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + command[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal counts as failure just like a nonzero exit code, so no time is returned for
  // a broken run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(command[0] + (command.size() > 1 ? " " + command[1] : "") + " failed");
  }
}

}  // namespace

double secondsOfCommands(const std::vector<std::vector<std::string>>& commands,
                         const std::filesystem::path& directory) {
  // Prepared before the clock starts, so the setup is not part of the measured time.
  const SpawnActions actions(directory);
  const auto start = std::chrono::steady_clock::now();
  for (const std::vector<std::string>& command : commands) runToEnd(command, actions);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::string& toolsProgram() {
  static const std::string path = KM2_TOOLS_PROGRAM;
  return path;
}

const std::string& protocolProgram() {
  static const std::string path = KM2_PROTOCOL_PROGRAM;
  return path;
}

}  // namespace km2::bench
