/*
 * Starts host programs one at a time and returns the elapsed time of the whole sequence, process
 * start and exit included. Each command begins with a full program path, since posix_spawn does
 * not search PATH, and the first failure ends the sequence with an exception.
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

void runToEnd(const std::vector<std::string>& command, const posix_spawn_file_actions_t& actions) {
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  // argv points into args, so args must stay unchanged until the program is started.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + command[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(command[0] + " failed");
}

}  // namespace

double secondsOfCommands(const std::vector<std::vector<std::string>>& commands) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output alone is discarded; error messages still show.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  try {
    for (const std::vector<std::string>& command : commands) runToEnd(command, actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

}  // namespace km2::bench
