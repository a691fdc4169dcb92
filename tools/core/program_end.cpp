/*
 * Turns the end of a run, good or bad, into console lines, log lines and a thrown ProgramEnd that
 * carries the exit status. Text on its way to the activity log through logLine and logError passes
 * one helper, which cleans it, shows it and then stamps the time on the logged copy. The log may
 * be closed at any of these points: a write to it is then dropped, while the console still gets
 * its line. normalEnd and errorHandler write their last log line and close the log before they
 * throw.
 */
#include "tools/core/program_end.h"

#include "platform/errors.h"
#include "platform/text_util.h"

namespace km2 {

namespace {

const char* const kCommandSummary[] = {
    "CREATE         - Create/Re-start Kestrelmoor II",
    "SETUP          - Change Kestrelmoor II Setup",
    "INBOUND        - Inbound Inter-BBS routine for Kestrelmoor II",
    "MSG [filename] - Sends Inter-BBS message [filename] to all BBS's",
    "OUTBOUND       - Outbound Inter-BBS routine for Kestrelmoor II",
};

// Kept in step with ExitStatus by hand: a status added there shows up in the --help text only when
// a line is added here.
const char* const kExitStatuses[] = {
    "0              - Done",
    "64             - Command summary shown instead of a command",
    "66             - No km2nodes.kmr nodelist",
    "67             - This system is not in the km2nodes.kmr listing",
    "78             - KM2.CFG not found or empty, or no League Tag",
    "other          - The number of the \"Error #\" line (53 File Not Found, 76 Path Not Found, ...)",
};

using PrintLine = void (Console::*)(std::string_view);

// The member pointer chooses the stream: printLine when the summary was asked for, printErrorLine
// when it stands in for a command.
void printSummary(Console& console, PrintLine print) {
  console.setColours(7, 0);
  (console.*print)("");
  (console.*print)("KESTRELMOOR II TOOLS " + std::string(kVersionText) + " COMMAND SUMMARY");
  (console.*print)("");
  (console.*print)("Format: KM2TOOLS [Command]");
  (console.*print)("");
  (console.*print)("Commands:");
  (console.*print)("");
  for (const char* line : kCommandSummary) (console.*print)(line);
}

void logThrough(RunContext& ctx, std::string_view text, PrintLine print) {
  // Log texts carry received names; a CR or LF in one would split the line or
  // forge another, so no control byte is shown or logged as such.
  const std::string shown = replaceControlBytes(text, '?');
  (ctx.console.*print)(shown);
  // The console comes first, so the line has been shown even if the log write throws. Such an
  // error goes on to the caller, unlike in errorHandler.
  if (ctx.log.isOpen()) ctx.log.writeLine(ctx.clock.time() + " " + shown);
}

}  // namespace

void ActivityLog::open(FileSystem& fs, std::string_view dosPath) {
  file_.emplace(fs.open(dosPath, OpenMode::Append, Share::DenyNone));
}

void ActivityLog::writeLine(std::string_view text) {
  if (!file_) return;
  std::string line(text);
  // Text and line end go out in one append, not as two separate writes.
  line += "\r\n";
  file_->append(line);
}

void logLine(RunContext& ctx, std::string_view text) { logThrough(ctx, text, &Console::printLine); }

void logError(RunContext& ctx, std::string_view text) { logThrough(ctx, text, &Console::printErrorLine); }

void normalEnd(RunContext& ctx, int exitStatus) {
  ctx.console.setColour(10);
  ctx.console.printLine();
  ctx.console.printLine("\xfe Complete!");
  // No isOpen test is needed, because writeLine does nothing on a closed log.
  ctx.log.writeLine(ctx.clock.date() + " " + ctx.clock.time() + " Program terminated normally");
  ctx.log.close();
  throw ProgramEnd{exitStatus};
}

void showHelp(Console& console) {
  printSummary(console, &Console::printErrorLine);
  throw ProgramEnd{kExitCommandSummary};
}

void showHelpOption(Console& console) {
  printSummary(console, &Console::printLine);
  console.printLine();
  console.printLine("Exit status:");
  console.printLine();
  for (const char* line : kExitStatuses) console.printLine(line);
  throw ProgramEnd{kExitDone};
}

// Only the two codes tested here get a reason in brackets, and only File Not Found adds the file:
// with K2KM0205.000 current, the bracket reads "(File Not Found K2KM0205.000)". A blank file name
// leaves the reason alone, and any other code leaves the bracket out.
std::string errorLine(int code, std::string_view currentMessageFile) {
  std::string reason;
  if (code == kFileNotFound) {
    reason = "File Not Found";
    const std::string file = trimRight(currentMessageFile);
    if (!file.empty()) reason += " " + file;
  } else if (code == kPathNotFound) {
    reason = "Path Not Found";
  }
  std::string line = "Error #" + signedText(code) + " in KM2Tools";
  if (!reason.empty()) line += " (" + reason + ")";
  return line;
}

std::string causeLine(const std::filesystem::path& file, std::string_view cause,
                      const std::filesystem::path& currentDir) {
  if (file.empty()) return {};
  return shownPath(file, currentDir) + ": " + std::string(cause);
}

void errorHandler(RunContext& ctx, int code, std::string_view cause) {
  // The file named may be a received packet's: shown like a log text.
  ctx.console.printErrorLine(replaceControlBytes(errorLine(code, ctx.currentMessageFile), '?'));
  // The trap must end the run even when the log itself is what failed.
  const auto tryToLog = [&ctx](const std::string& line) {
    // An exception let out here would replace the ProgramEnd thrown below, and the run would lose
    // its error number as exit status.
    try {
      ctx.log.writeLine(line);
    } catch (const std::exception&) {
    }
  };
  if (!cause.empty()) {
    const std::string shown = replaceControlBytes(cause, '?');
    ctx.console.printErrorLine(shown);
    if (ctx.log.isOpen()) tryToLog(ctx.clock.time() + " " + shown);
  }
  if (ctx.log.isOpen()) {
    tryToLog(ctx.clock.date() + " " + ctx.clock.time() + " Error #" + signedText(code) + " - Aborting!");
    ctx.log.close();
  }
  // Codes 1 to 255 pass through as they are, so 53 ends with 53. Anything else becomes 1: POSIX
  // systems keep only the low eight bits of an exit status, so 256 would read as 0, which means
  // success.
  throw ProgramEnd{code > 0 && code < 256 ? code : 1};
}

}  // namespace km2
