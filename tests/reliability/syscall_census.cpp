/*
 * Turns the strace log of one run into a numbered list of the calls that can change a file.
 * takeCensus runs the command under strace, and parseTrace reads the log: splitTraceLine cuts a
 * line into kind, arguments and result, and pathsNamed finds the files in the arguments. The list
 * in fileChangingKinds serves both strace's filter and the parser, so a kind added there reaches
 * both.
 */
#include "tests/reliability/syscall_census.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "tests/reliability/tool_runner.h"

namespace km2::reliability {

namespace {

// Compares text only, without touching the disk. The added slash keeps /case/game2 from counting
// as below /case/game; dir must therefore come without a slash of its own at the end, and it is
// not below itself.
bool isBelow(const fs::path& path, const fs::path& dir) {
  const std::string p = path.lexically_normal().string();
  const std::string d = dir.lexically_normal().string() + "/";
  return p.starts_with(d);
}

}  // namespace

// "?" lets strace pass over a call this architecture does not have (open, rename).
std::string traceSet(const std::vector<std::string>& kinds) {
  std::string text;
  for (const std::string& kind : kinds) text += (text.empty() ? "?" : ",?") + kind;
  return text;
}

std::vector<std::string> pathsNamed(const std::string& kind, const std::string& arguments) {
  // A copy names its source, then the file it writes.
  const bool twoNames = kind.starts_with("rename") || kind.starts_with("link") || kind == "copy_file_range";
  // "creat" ends in "at" but takes no directory descriptor.
  const bool dirRelative = kind != "creat" && (kind.ends_with("at") || kind.ends_with("at2"));
  std::vector<std::string> paths;
  std::string directory;
  std::size_t at = 0;
  // With renameat, 3</g>, "a", 4</g>, "b" gives /g/a and /g/b: a descriptor's path is held back as
  // the directory of the next quoted name and does not count as a name itself.
  while (paths.size() < (twoNames ? 2u : 1u) && at < arguments.size()) {
    const std::size_t quote = arguments.find('"', at);
    const std::size_t angle = arguments.find('<', at);
    if (quote == std::string::npos && angle == std::string::npos) break;
    // npos is the largest value, so a mark that is not there loses this comparison.
    const bool quoted = quote < angle;
    const std::size_t start = (quoted ? quote : angle) + 1;
    const std::size_t end = arguments.find(quoted ? '"' : '>', start);
    if (end == std::string::npos) break;
    const std::string text = arguments.substr(start, end - start);
    at = end + 1;
    if (!quoted && dirRelative) {
      directory = text;
      continue;
    }
    if (quoted && !directory.empty() && !text.starts_with("/")) {
      paths.push_back(directory + "/" + text);
    } else {
      paths.push_back(text);
    }
    directory.clear();
  }
  return paths;
}

std::optional<TraceLine> splitTraceLine(const std::string& line) {
  // "PID name(arguments) = result"
  const std::size_t at = line.find_first_not_of("0123456789 ");
  // Hands npos on, so that the one test below covers a blank line as well as a line without a
  // parenthesis.
  const std::size_t paren = at == std::string::npos ? at : line.find('(', at);
  if (paren == std::string::npos) return std::nullopt;
  TraceLine traced;
  traced.kind = line.substr(at, paren - at);
  // Searched from the end, because written data shown among the arguments may hold ") = " too.
  const std::size_t resultAt = line.rfind(") = ");
  traced.arguments = line.substr(paren + 1, resultAt == std::string::npos ? std::string::npos : resultAt - paren - 1);
  traced.result = resultAt == std::string::npos ? "" : line.substr(resultAt + 4);
  traced.succeeded = resultAt != std::string::npos && !traced.result.starts_with("-");
  return traced;
}

std::string TracedCall::describe() const { return kind + " #" + std::to_string(occurrence) + " (" + target + ")"; }

const std::vector<std::string>& fileChangingKinds() {
  static const std::vector<std::string> kinds = {
      "openat", "open",     "creat",     "write",    "writev", "pwrite64",  "rename", "renameat", "renameat2",
      "unlink", "unlinkat", "ftruncate", "truncate", "fsync",  "fdatasync", "link",   "linkat",   "copy_file_range"};
  return kinds;
}

Census parseTrace(const std::string& trace, const CaseDir& dir) {
  Census census;
  std::istringstream lines(trace);
  std::string line;
  bool logOpen = false;
  while (std::getline(lines, line)) {
    const std::optional<TraceLine> traced = splitTraceLine(line);
    if (!traced) continue;
    const std::string& kind = traced->kind;
    const auto& kinds = fileChangingKinds();
    // The second half of an interrupted call begins with "<...", which is no kind in the list, so
    // the call is counted once, at its first half.
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
    const std::string& arguments = traced->arguments;
    const bool succeeded = traced->succeeded;

    TracedCall call;
    call.kind = kind;
    // Failed calls and calls on files outside the case are counted too; leaving them out would
    // shift the numbers of those that follow.
    call.occurrence = ++census.countByKind[kind];
    // Taken before the flag can change below, so the call that opens the log is itself still
    // marked false.
    call.logOpen = logOpen;
    std::vector<std::string> names;
    for (const std::string& path : pathsNamed(kind, arguments)) {
      fs::path host = path;
      // The run starts in the game directory, so relative names are meant from there.
      if (host.is_relative()) host = dir.game() / host;
      call.onCaseFiles =
          call.onCaseFiles || isBelow(host, dir.game()) || isBelow(host, dir.inbound()) || isBelow(host, dir.mail());
      names.push_back(dir.shortName(host));
    }
    call.target = names.empty() ? "?" : names.front();
    if (names.size() > 1) call.target += " -> " + names[1];
    if ((kind == "openat" || kind == "open" || kind == "creat") && succeeded && call.target.ends_with("kmtools.log")) {
      logOpen = true;
    }
    census.calls.push_back(std::move(call));
  }
  return census;
}

Census takeCensus(const CaseDir& dir, const std::string& command) {
  const fs::path trace = dir.root / "census.trace";
  // pathsNamed depends on -y, which prints the path behind a descriptor, and -f takes in child
  // processes. With -o the trace goes to its own file and stays out of the console text.
  const RunResult run = runInCase(dir, toolsCommand(command, {straceBinary(), "-f", "-qq", "-y", "-o", trace.string(),
                                                              "-e", "trace=" + traceSet(fileChangingKinds())}));
  // A run that broke off would give a list that is too short, so it is an error here and not a
  // smaller census.
  if (!run.endedNormally()) {
    throw std::runtime_error("the traced run of " + command + " " + run.describe() + "; console:\n" + run.console);
  }
  return parseTrace(readFile(trace), dir);
}

}  // namespace km2::reliability
