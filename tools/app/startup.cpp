#include "tools/app/startup.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/errors.h"
#include "platform/text_util.h"
#include "tools/core/nodelist.h"
#include "tools/core/program_end.h"
#include "tools/core/shared_routines.h"
#include "tools/create/create.h"
#include "tools/inbound/inbound_scan.h"
#include "tools/inbound/nodelist_heal.h"
#include "tools/inbound/packet_progress.h"
#include "tools/inbound/packet_versions.h"
#include "tools/league/league_page.h"
#include "tools/outbound/broadcast.h"
#include "tools/outbound/outbound.h"
#include "tools/packets/packet_commit.h"
#include "tools/setup/setup_command.h"

namespace km2 {

namespace {

constexpr std::string_view kConfigFile = "km2.cfg";
constexpr std::string_view kRunLockFile = "km2tools.lck";
constexpr std::string_view kNodelistFile = "km2nodes.kmr";

// The command word, read once from the upper-cased command tail.
enum class CommandWord { None, Help, Version, Setup, Create, Inbound, Outbound, Msg, Unknown };

CommandWord commandWordOf(const std::string& command) {
  const std::string word = trimRight(command);
  if (word.empty()) return CommandWord::None;
  if (word == "--HELP") return CommandWord::Help;
  if (word == "--VERSION") return CommandWord::Version;
  if (command == "SETUP") return CommandWord::Setup;
  if (command == "CREATE") return CommandWord::Create;
  if (command == "INBOUND") return CommandWord::Inbound;
  if (command == "OUTBOUND") return CommandWord::Outbound;
  if (command.starts_with("MSG")) return CommandWord::Msg;
  return CommandWord::Unknown;
}

void showTitle(RunContext& ctx) {
  ctx.console.clearScreen();
  ctx.console.setColours(15, 4);
  ctx.console.printLine(std::string("Kestrelmoor II Tools ") + std::string(kVersionText));
  ctx.console.setColours(15, 0);
  ctx.console.printLine();
}

void readConfiguration(RunContext& ctx, CommandWord word) {
  // SETUP writes nothing before S: a missing km2.cfg is not made by the read.
  std::optional<ConfigRecord> config;
  if (word != CommandWord::Setup || ctx.fs.exists(kConfigFile)) config = readConfigFile(ctx.fs, kConfigFile);
  if (!config) {
    if (word != CommandWord::Setup) {
      ctx.console.printErrorLine("KM2.CFG not found - Run KM2TOOLS SETUP");
      ctx.console.printErrorLine("Looked for km2.cfg in " + ctx.fs.currentDir().string() + ", the current directory");
      throw ProgramEnd{kExitNotConfigured};
    }
    config = defaultConfig();
  }
  takeConfiguration(ctx, *config);
}

void openActivityLog(RunContext& ctx) {
  ctx.log.open(ctx.fs, ctx.gameFile("kmtools.log"));
  ctx.log.writeLine("");
  ctx.log.writeLine(ctx.clock.date() + " " + ctx.clock.time() + "* KMTOOLS " + ctx.command + " fired up *");
}

// The waits of the run for locks of other programs: each told on the
// console and in the log, a wait before the log is open (the run before this
// one still at work) once it opens, so that a run waiting behind a hung one
// is seen there; given up after limitSeconds. As before after the run.
class RunLockWaits {
 public:
  RunLockWaits(RunContext& ctx, int limitSeconds) : ctx_(ctx), before_(ctx.fs.lockWaits()) {
    ctx.fs.setLockWaits({[this](const std::string& path) { tell(path); }, limitSeconds});
  }
  ~RunLockWaits() { ctx_.fs.setLockWaits(before_); }
  RunLockWaits(const RunLockWaits&) = delete;
  RunLockWaits& operator=(const RunLockWaits&) = delete;

  // The log is open now.
  void logUntold() {
    for (const std::string& text : untold_) ctx_.log.writeLine(ctx_.clock.time() + " " + text);
    untold_.clear();
  }

 private:
  void tell(const std::string& path) {
    const std::string text = "Waiting for " + shownPath(path, ctx_.fs.currentDir()) + " - locked by another program...";
    if (ctx_.log.isOpen()) {
      logLine(ctx_, text);
    } else {
      ctx_.console.printLine(text);
      untold_.push_back(text);
    }
    ctx_.console.flush();
  }

  RunContext& ctx_;
  FileSystem::LockWaits before_;
  std::vector<std::string> untold_;
};

// Cron and a mailer's exec-on-receive start runs at any time; a second run
// in the same game directory waits here (and says so) until the first ends,
// before it reads anything the first may change (SETUP's km2.cfg). One that
// gives up waiting says so in the log too, which it opens for that.
void takeRunLock(RunContext& ctx, CommandWord word, RunLockWaits& waits) {
  try {
    ctx.runLock.emplace(ctx.fs.openRunLock(kRunLockFile));
  } catch (const DosError& e) {
    if (e.code() != kFileLocked || word == CommandWord::Setup) throw;
    try {
      if (const std::optional<ConfigRecord> config = readConfigFile(ctx.fs, kConfigFile)) {
        takeConfiguration(ctx, *config);
        openActivityLog(ctx);
        waits.logUntold();
      }
    } catch (const DosError&) {
      // The wait is the error shown; a log that cannot be opened is not.
    }
    throw;
  }
}

// What a run that died or stopped on an error left unfinished is finished
// or undone before anything else reads the files it was writing.
void finishInterruptedRuns(RunContext& ctx) {
  finishInterruptedCommit(ctx);
  keepVersionsOfFinishedPackets(ctx);
  recoverInterruptedInbound(ctx);
}

// A member that a wrong nodelist left out takes the coordinator's from the
// packets waiting for it, and goes on when that one lists it.
void takeNodelistFromTheCoordinator(RunContext& ctx) {
  const std::optional<std::string> packet = takeCoordinatorNodelist(ctx);
  if (!packet) return;
  ctx.console.setColour(13);
  logLine(ctx, "> " + ctx.bbsAddress + " is not in km2nodes.kmr - the coordinator's nodelist taken from " + *packet);
  loadLeagueTables(ctx);
  if (ctx.league.ownSystemFound) {
    logLine(ctx, "> " + ctx.bbsAddress + " is system" + signedText(ctx.league.ownSystem) + " in the new km2nodes.kmr");
  }
}

// A missing nodelist reads as one without this system; the sysop is told
// which of the two it is, and what was looked for where.
[[noreturn]] void stopOutsideTheNodelist(RunContext& ctx) {
  ctx.console.setColour(14);
  logError(ctx, "# Your system is not in the km2nodes.kmr listing - ABORTING!");
  const std::string nodelist = ctx.gameFile(kNodelistFile);
  if (!ctx.fs.exists(nodelist)) {
    logError(ctx, causeLine(ctx.fs.resolve(nodelist), std::strerror(ENOENT), ctx.fs.currentDir()));
    normalEnd(ctx, kExitNoNodelist);
  }
  if (ctx.bbsAddress.empty()) {
    logError(ctx, "km2.cfg gives no BBS address to look for: set it with KM2TOOLS SETUP");
  } else {
    logError(ctx,
             "Looked for " + ctx.bbsAddress + ", the BBS address of km2.cfg, in " + ctx.fs.resolve(nodelist).string());
  }
  normalEnd(ctx, kExitNotInNodelist);
}

bool isInterBbsCommand(CommandWord word) {
  return word == CommandWord::Inbound || word == CommandWord::Outbound || word == CommandWord::Msg;
}

// The page is a view of what the run has just written; a page that cannot be
// written does not undo the run.
void writePageAfterRankings(RunContext& ctx, const std::string& path) {
  try {
    writeLeaguePage(ctx.fs, path, leaguePageHtml(ctx));
    ctx.console.setColour(10);
    logLine(ctx, "> League page written to " + path);
  } catch (const DosError& e) {
    ctx.console.setColour(14);
    logError(ctx, "# League page not written: " + causeLine(e.file(), e.cause(), ctx.fs.currentDir()));
  }
}

void startAndDispatch(RunContext& ctx, CommandWord word, const ToolsOptions& options) {
  RunLockWaits waits(ctx, options.lockWaitSeconds);
  showTitle(ctx);
  takeRunLock(ctx, word, waits);
  readConfiguration(ctx, word);
  if (word == CommandWord::Setup) {
    runSetupEditor(ctx);
    throw ProgramEnd{0};
  }
  openActivityLog(ctx);
  waits.logUntold();
  if (word == CommandWord::Create) {
    runCreate(ctx);
    throw ProgramEnd{0};
  }
  ctx.gameState = readGameState(ctx.fs, ctx.gameFile("gamedata.kmr"));
  ctx.playerNames = loadPlayerNames(ctx.fs, ctx.gameFile("players.kmr"), ctx.gameState.playerCount);
  if (!isInterBbsCommand(word)) showHelp(ctx.console);
  if (leagueTagMissing(ctx.config)) {
    logError(ctx, "# You must have a League Tag for Inter-BBS operation");
    normalEnd(ctx, kExitNotConfigured);
  }
  ctx.fs.makeDirectory("outbound");
  loadLeagueTables(ctx);
  if (!ctx.league.ownSystemFound) takeNodelistFromTheCoordinator(ctx);
  if (!ctx.league.ownSystemFound) stopOutsideTheNodelist(ctx);
  finishInterruptedRuns(ctx);
  if (word == CommandWord::Inbound) {
    AfterRankings afterRankings;
    if (!options.leaguePage.empty()) {
      afterRankings = [&options](RunContext& run) { writePageAfterRankings(run, options.leaguePage); };
    }
    runInbound(ctx, afterRankings);
  } else if (word == CommandWord::Msg) {
    broadcastMessage(ctx);
  } else {
    runOutbound(ctx);
  }
  normalEnd(ctx);
}

}  // namespace

int runTools(std::string_view commandTail, const Platform& platform, const ToolsOptions& options) {
  RunContext ctx(platform);
  ctx.command = toUpperAscii(trimLeft(commandTail));
  try {
    // As every Linux program answers them: no command word, so no file is touched.
    const CommandWord word = commandWordOf(ctx.command);
    if (word == CommandWord::None) showHelp(ctx.console);
    if (word == CommandWord::Help) showHelpOption(ctx.console);
    if (word == CommandWord::Version) {
      ctx.console.printLine(std::string("Kestrelmoor II Tools ") + std::string(kVersionText));
      throw ProgramEnd{0};
    }
    try {
      startAndDispatch(ctx, word, options);
    } catch (const DosError& e) {
      errorHandler(ctx, e.code(), causeLine(e.file(), e.cause(), ctx.fs.currentDir()));
    } catch (const std::bad_alloc&) {
      errorHandler(ctx, kOutOfMemory);
    } catch (const std::exception&) {
      errorHandler(ctx, kInternalError);
    }
  } catch (const ProgramEnd& end) {
    ctx.console.flush();
    return end.exitStatus;
  }
  ctx.console.flush();
  return 0;
}

}  // namespace km2
