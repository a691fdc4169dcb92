/*
 * Runs commands as child processes in a case's game directory and collects their exit status, peak
 * memory and console text. runTogetherInCase makes a pipe as the gate, forks the children through
 * startChild and then closes both ends, which lets them all go at once. waitForChild then polls
 * them one after another against a single deadline, and the results keep the order of the
 * commands. runInCase is the same path with one command.
 */
#include "tests/reliability/tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace km2::reliability {

namespace {

// The child waits for the gate to close before it becomes the command, so
// that runs started together really start together.
pid_t startChild(const CaseDir& dir, const std::vector<std::string>& argv, const fs::path& consoleFile,
                 const int gate[2]) {
  // These point into argv's own strings, which must stay in place until execv; the null pointer at
  // the end is what execv stops at.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // Parent and child both set the group, so it exists whichever of them runs first, and a later
  // kill of -pid finds it.
  if (pid > 0) {
    ::setpgid(pid, pid);
    return pid;
  }
  ::setpgid(0, 0);
  // Opened before the change of user, so the file is created with the rights of the test process.
  const int out = ::open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int in = ::open("/dev/null", O_RDONLY);
  // The groups go first: once setuid has given up root, the process may no longer change them. The
  // user's number serves as the group's number too.
  const bool becomesUser =
      !dir.user || (::setgroups(0, nullptr) == 0 && ::setgid(*dir.user) == 0 && ::setuid(*dir.user) == 0);
  if (out < 0 || in < 0 || !becomesUser || ::chdir(dir.game().c_str()) != 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  // Only the gate stays open: a child holding the gate of a child that
  // another thread started, while that one holds its gate, would wait forever.
  constexpr int kGate = 3;
  // dup2 closes whatever was at 3, and close_range all above it. One of the two removes the
  // child's own copy of the gate's write end, without which the read below would never see the
  // end.
  if (gate[0] != kGate) ::dup2(gate[0], kGate);
  ::close_range(kGate + 1, ~0U, 0);
  char byte;
  // Nothing is ever written to the pipe; read returns 0 once the last write end is closed.
  while (::read(kGate, &byte, 1) > 0) {
  }
  ::execv(args[0], args.data());
  ::_exit(127);
}

RunResult waitForChild(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  RunResult result;
  int status = 0;
  rusage usage{};
  auto pause = std::chrono::microseconds(200);
  while (true) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) throw std::runtime_error("wait4 failed");
    // After the kill the loop goes on until wait4 has collected the child; the flag keeps the
    // signal from being sent again.
    if (std::chrono::steady_clock::now() > deadline && !result.timedOut) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);  // the group the child made: the tools and strace
    }
    std::this_thread::sleep_for(pause);
    // Waits 200, 400, 800, 1600 and 3200 microseconds, then 5000 each time, so a short run is
    // noticed quickly and a long one costs little.
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  result.exited = WIFEXITED(status);
  result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
  result.termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.peakRssKb = usage.ru_maxrss;
  return result;
}

}  // namespace

std::string RunResult::describe() const {
  // Asked first, because a run killed at the deadline normally shows signal 9 as well.
  if (timedOut) return "timed out and was killed";
  if (!exited) return "was killed by signal " + std::to_string(termSignal);
  return "exited with status " + std::to_string(exitStatus);
}

// Line ends at the end of the text are passed over first: "a\nb\r\n\r\n" gives "b", and a text of
// line ends alone gives "".
std::string lastLineOf(const std::string& text) {
  const std::size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const std::size_t newline = text.find_last_of('\n', end);
  const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
  return text.substr(start, end - start + 1);
}

std::string programInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // With <=, an empty entry after a last colon is tried too; an empty entry leaves the bare
  // program name, which means the current directory.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

const std::string& toolsBinary() {
  static const std::string path = KM2_TOOLS_BINARY;
  return path;
}

const std::string& straceBinary() {
  static const std::string path = programInPath("strace");
  return path;
}

std::vector<std::string> toolsCommand(const std::string& command, std::vector<std::string> prefix) {
  prefix.push_back(toolsBinary());
  prefix.push_back(command);
  return prefix;
}

std::vector<RunResult> runTogetherInCase(const CaseDir& dir, const std::vector<std::vector<std::string>>& argvs,
                                         std::chrono::seconds timeout) {
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  std::vector<pid_t> pids;
  std::vector<fs::path> consoles;
  try {
    for (std::size_t i = 0; i < argvs.size(); ++i) {
      consoles.push_back(i == 0 ? dir.console() : dir.root / ("console" + std::to_string(i + 1) + ".txt"));
      pids.push_back(startChild(dir, argvs[i], consoles.back(), gate));
    }
  } catch (...) {
    ::close(gate[0]);
    ::close(gate[1]);
    // The gate is closed before the error goes on, or the children already started would wait at
    // it.
    throw;
  }
  ::close(gate[0]);
  ::close(gate[1]);
  // One deadline for all, counted from the opening of the gate, so waiting for the first run uses
  // up the time of the others.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<RunResult> results;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    results.push_back(waitForChild(pids[i], deadline));
    results.back().console = readFile(consoles[i]);
  }
  return results;
}

RunResult runInCase(const CaseDir& dir, const std::vector<std::string>& argv, std::chrono::seconds timeout) {
  return runTogetherInCase(dir, {argv}, timeout).front();
}

}  // namespace km2::reliability
