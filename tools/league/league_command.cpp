/*
 * Runs the km2league commands and turns their outcome into output and an exit status. runLeague
 * wraps the game's files as read-only, picks the command by the first argument and catches what it
 * throws. status and report first load the league through readLeague and stop if that fails; check
 * goes straight to checkSetUp, so it can also judge a directory that is not ready.
 */
#include "tools/league/league_command.h"

#include "platform/errors.h"
#include "tools/core/program_end.h"
#include "tools/core/run_context.h"
#include "tools/league/game_directory.h"
#include "tools/league/league_page.h"
#include "tools/league/league_status.h"
#include "tools/league/read_only_files.h"
#include "tools/league/setup_check.h"
#include "tools/league/status_report.h"

namespace km2 {

namespace {

constexpr std::string_view kUsage =
    "usage: km2league check [--binkd BINKD.CFG] [--crashmail CRASHMAIL.PREFS] [--json]\n"
    "       km2league status [--json]\n"
    "       km2league report [FILE]     (default league.html; - for standard output)\n"
    "Run in the game directory. check lints the set-up, one problem and its fix a line, each an error or a\n"
    "warning (exit status 1 when it found an error); status shows each league system; report writes the league\n"
    "page. No game file is changed.\n";

// Thrown wherever the arguments do not fit; runLeague catches it, prints the usage to err and
// returns kLeagueUsage.
struct UsageError {};

int check(RunContext& ctx, const std::vector<std::string>& args, uid_t runningUser, std::ostream& out) {
  CheckOptions options;
  options.runningUser = runningUser;
  bool json = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An option that takes a file must have an argument after it. As the last argument, "--binkd"
    // fails this test and ends as a usage error.
    if ((args[i] == "--binkd" || args[i] == "--crashmail") && i + 1 < args.size()) {
      (args[i] == "--binkd" ? options.binkdConfig : options.crashmailPrefs) = args[i + 1];
      ++i;
    } else if (args[i] == "--json") {
      json = true;
    } else {
      throw UsageError{};
    }
  }
  const Problems problems = checkSetUp(ctx, options);
  out << (json ? problemsJson(problems) : problemsText(problems));
  // Warnings alone leave the status at kLeagueDone.
  return hasErrors(problems) ? kLeagueProblems : kLeagueDone;
}

// status and report need the league as km2tools would run it.
int readLeague(RunContext& ctx, std::ostream& err) {
  // Callers take any value but 0 as a reason to stop and return it as the exit status, so
  // kLeagueDone has to be 0.
  switch (readGameDirectory(ctx)) {
    case GameDirectory::Ready:
      return kLeagueDone;
    case GameDirectory::NoConfig:
      err << "km2league: KM2.CFG not found - run km2tools setup in the game directory\n";
      return kExitNotConfigured;
    case GameDirectory::NoNodelist:
      err << "km2league: no km2nodes.kmr in the game directory; km2league check tells more\n";
      return kExitNoNodelist;
    case GameDirectory::NotListed:
      err << "km2league: this system's address " << ctx.bbsAddress
          << " is not in km2nodes.kmr; km2league check tells more\n";
      return kExitNotInNodelist;
  }
  return kExitNotConfigured;
}

int status(RunContext& ctx, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const bool json = args.size() == 2 && args[1] == "--json";
  // One argument more than the command is accepted, and it must be --json; anything else is
  // refused before the league is read.
  if (args.size() > 2 || (args.size() == 2 && !json)) throw UsageError{};
  if (const int stop = readLeague(ctx, err)) return stop;
  const LeagueStatus rows = readLeagueStatus(ctx);
  out << (json ? statusJson(ctx, rows) : statusText(ctx, rows));
  return kLeagueDone;
}

// The page goes out through pageFiles, the platform's own file system, since ctx's is read-only.
int report(RunContext& ctx, FileSystem& pageFiles, const std::vector<std::string>& args, std::ostream& out,
           std::ostream& err) {
  if (args.size() > 2) throw UsageError{};
  if (const int stop = readLeague(ctx, err)) return stop;
  const std::string path = args.size() == 2 ? args[1] : std::string(kDefaultPageFile);
  if (path == "-") {
    out << leaguePageHtml(ctx);
    return kLeagueDone;
  }
  writeLeaguePage(pageFiles, path, leaguePageHtml(ctx));
  // Prints where the page was written, with the case of its name kept.
  out << pageFiles.resolve(path, NewNameCase::Keep).string() << "\n";
  return kLeagueDone;
}

}  // namespace

int runLeague(const std::vector<std::string>& args, const Platform& platform, uid_t runningUser, std::ostream& out,
              std::ostream& err) {
  // Every command reads the game through this wrapper, and the null console keeps the loading of
  // tables out of the output. Both must outlive ctx, which is built on them.
  ReadOnlyFileSystem gameFiles(platform.fs);
  NullConsole quiet;
  RunContext ctx(Platform{gameFiles, quiet, platform.clock, platform.random});
  const std::string command = args.empty() ? "" : args[0];
  try {
    if (command == "--help") {
      out << kUsage;
      return kLeagueDone;
    }
    if (command == "--version") {
      out << "km2league (Kestrelmoor II Tools " << kVersionText << ")\n";
      return kLeagueDone;
    }
    if (command == "check") return check(ctx, args, runningUser, out);
    if (command == "status") return status(ctx, args, out, err);
    if (command == "report") return report(ctx, platform.fs, args, out, err);
    // An unknown command ends here, and so does an empty argument list, whose command is "".
    throw UsageError{};
  } catch (const UsageError&) {
    err << kUsage;
    return kLeagueUsage;
  } catch (const DosError& e) {
    // The error's code is printed and is also the exit status.
    err << "km2league: Error #" << e.code() << "\n";
    const std::string cause = causeLine(e.file(), e.cause(), platform.fs.currentDir());
    err << (cause.empty() ? std::string(e.what()) : cause) << "\n";
    return e.code();
  }
}

}  // namespace km2
