// The ways a run of the tools ends. None returns: each throws ProgramEnd,
// which the top of main turns into the exit status, so every open file is
// closed on the way out.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "tools/core/run_context.h"

namespace km2 {

struct ProgramEnd {
  int exitStatus;
};

// A run that did not do its job ends with a status other than 0, so that a
// batch job or a mailer's exec hook can tell it from success. The error trap
// ends with the error number instead, which these stay clear of.
enum ExitStatus : int {
  kExitDone = 0,
  kExitCommandSummary = 64,  // the summary instead of a command: none, an unknown or an incomplete one
  kExitNoNodelist = 66,
  kExitNotInNodelist = 67,
  kExitNotConfigured = 78,  // km2.cfg missing or empty, or no league tag
};

// Prints the text as one line in the current colour and appends
// TIME + " " + text to kmtools.log (when it is open), every byte below 32
// shown as "?" in both.
void logLine(RunContext& ctx, std::string_view text);
// As logLine, with the line on the console's error stream.
void logError(RunContext& ctx, std::string_view text);

// "■ Complete!", the normal-end log line, and the exit status (0 unless a
// stop of start-up ends the run this way).
[[noreturn]] void normalEnd(RunContext& ctx, int exitStatus = kExitDone);

// The command summary, shown instead of a command, on the error stream;
// touches no file.
[[noreturn]] void showHelp(Console& console);
// The summary asked for by --help, with the exit statuses, exit status 0.
[[noreturn]] void showHelpOption(Console& console);

// The error trap: the "Error #" line, the line naming the failed file and
// the system's cause (when a file failed), the error-end log line, and a
// non-zero exit status (the error number).
[[noreturn]] void errorHandler(RunContext& ctx, int code, std::string_view causeLine = {});

// The "Error #" console line for an error number and the current message file.
std::string errorLine(int code, std::string_view currentMessageFile);

// "file: cause", the file shown as shownPath does; empty when no file is
// given (an error that names none).
std::string causeLine(const std::filesystem::path& file, std::string_view cause,
                      const std::filesystem::path& currentDir);

}  // namespace km2
