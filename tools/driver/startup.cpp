/*
 * Turns a command line into one run of the tools and its exit status. runTools answers help and
 * version requests without touching a file; otherwise startAndDispatch goes through the title, run
 * lock, configuration, log, game files and league tables before the command gets control. Later
 * steps read fields of the RunContext that earlier ones fill, so their order matters. A run is
 * ended from any depth by throwing ProgramEnd, which runTools catches.
 */
#include "tools/driver/startup.h"

#include "platform/dos_path.h"
#include "platform/errors.h"
#include "platform/text_util.h"
#include "tools/driver/commands.h"
#include "tools/driver/nodelist.h"
#include "tools/driver/program_end.h"
#include "tools/inbound/packet_progress.h"
#include "tools/outbound/packet_commit.h"

namespace km2 {

namespace {

constexpr std::string_view kConfigFile = "km2.cfg";
constexpr std::string_view kRunLockFile = "km2tools.lck";

void showTitle(RunContext& ctx) {
  ctx.console.clearScreen();
  ctx.console.setColours(15, 4);
  ctx.console.printLine(std::string("Kestrelmoor II Tools ") + std::string(kVersionText));
  ctx.console.setColours(15, 0);
  ctx.console.printLine();
}

void readConfiguration(RunContext& ctx) {
  std::optional<ConfigRecord> config = readConfigFile(ctx.fs, kConfigFile);
  if (!config) {
    // Only SETUP may go on without a configuration, starting from the defaults, since it is the
    // command that makes one.
    if (ctx.command != "SETUP") {
      ctx.console.printLine("KM2.CFG not found - Run KM2TOOLS SETUP");
      throw ProgramEnd{0};
    }
    config = defaultConfig();
  }
  ctx.config = *config;
  // Cuts the address at its first zero byte and then trims blanks. With no zero byte, find gives
  // npos and substr keeps the whole field.
  ctx.bbsAddress = trimRight(ctx.config.bbsAddress.substr(0, ctx.config.bbsAddress.find('\0')));
  ctx.gamePath = normalizeConfiguredPath(ctx.config.gamePath);
  ctx.inboundPath = normalizeConfiguredPath(ctx.config.inboundPath);
  ctx.outboundMailPath = normalizeConfiguredPath(ctx.config.outboundMailPath);
}

void openActivityLog(RunContext& ctx) {
  // Needs the game path, so the configuration must have been read before.
  ctx.log.open(ctx.fs, ctx.gameFile("kmtools.log"));
  ctx.log.writeLine("");
  ctx.log.writeLine(ctx.clock.date() + " " + ctx.clock.time() + "* KMTOOLS " + ctx.command + " fired up *");
}

// Cron and a mailer's exec-on-receive start runs at any time; a second run
// in the same game directory waits here (and says so) until the first ends.
void takeRunLock(RunContext& ctx) {
  // Kept in the context, so the lock is held until runTools returns.
  ctx.runLock.emplace(ctx.fs.openRunLock(kRunLockFile));
}

// What a run that died or stopped on an error left unfinished is finished
// or undone before anything else reads the files it was writing.
void finishInterruptedRuns(RunContext& ctx) {
  finishInterruptedCommit(ctx);
  repairInterruptedQueueAppend(ctx);
}

bool isInterBbsCommand(const std::string& command) {
  // The file name follows MSG in the same string, so only its beginning can be compared.
  return command == "INBOUND" || command == "OUTBOUND" || command.starts_with("MSG");
}

void startAndDispatch(RunContext& ctx) {
  showTitle(ctx);
  takeRunLock(ctx);
  readConfiguration(ctx);
  if (ctx.command == "SETUP") {
    runSetupEditor(ctx);
    throw ProgramEnd{0};
  }
  openActivityLog(ctx);
  // CREATE branches off before the game files are read, because it is the command that makes them
  // and they may not exist yet.
  if (ctx.command == "CREATE") {
    runCreate(ctx);
    throw ProgramEnd{0};
  }
  ctx.gameState = readGameState(ctx.fs, ctx.gameFile("gamedata.kmr"));
  ctx.playerNames = loadPlayerNames(ctx.fs, ctx.gameFile("players.kmr"), ctx.gameState.playerCount);
  if (!isInterBbsCommand(ctx.command)) showHelp(ctx.console);
  if (leagueTagMissing(ctx.config)) {
    logLine(ctx, "# You must have a League Tag for Inter-BBS operation");
    normalEnd(ctx);
  }
  ctx.fs.makeDirectory("outbound");
  loadLeagueTables(ctx);
  if (!ctx.league.ownSystemFound) {
    ctx.console.setColour(14);
    logLine(ctx, "# Your system is not in the km2nodes.kmr listing - ABORTING!");
    normalEnd(ctx);
  }
  finishInterruptedRuns(ctx);
  if (ctx.command == "INBOUND") {
    runInbound(ctx);
  } else if (ctx.command.starts_with("MSG")) {
    broadcastMessage(ctx);
  } else {
    runOutbound(ctx);
  }
  normalEnd(ctx);
}

}  // namespace

int runTools(std::string_view commandTail, const Platform& platform) {
  RunContext ctx(platform);
  ctx.command = toUpperAscii(trimLeft(commandTail));
  try {
    // As every Linux program answers them: no command word, so no file is touched.
    if (ctx.command.empty() || trimRight(ctx.command) == "--HELP") showHelp(ctx.console);
    if (trimRight(ctx.command) == "--VERSION") {
      ctx.console.printLine(std::string("Kestrelmoor II Tools ") + std::string(kVersionText));
      throw ProgramEnd{0};
    }
    // Two levels are needed: errorHandler throws ProgramEnd from inside a handler, and only an
    // enclosing try can catch that. ProgramEnd is not a std::exception, so a normal end passes
    // these handlers untouched.
    try {
      startAndDispatch(ctx);
    } catch (const DosError& e) {
      errorHandler(ctx, e.code(), e.what());
    } catch (const std::bad_alloc&) {
      errorHandler(ctx, 7);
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
