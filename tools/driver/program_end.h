// The ways a run of the tools ends. None returns: each throws ProgramEnd,
// which the top of main turns into the exit status, so every open file is
// closed on the way out.
#pragma once

#include <string_view>

#include "tools/driver/run_context.h"

namespace km2 {

struct ProgramEnd {
  int exitStatus;
};

// Prints the text as one line in the current colour and appends
// TIME + " " + text to kmtools.log (when it is open), every byte below 32
// shown as "?" in both.
void logLine(RunContext& ctx, std::string_view text);

// "■ Complete!", the normal-end log line, exit status 0.
[[noreturn]] void normalEnd(RunContext& ctx);

// The command summary; touches no file, exit status 0.
[[noreturn]] void showHelp(Console& console);

// The error trap: the "Error #" line, the error-end log line, and a non-zero
// exit status (the error number). A cause (the file and the system's reason)
// is shown on the line before the "Error #" line.
[[noreturn]] void errorHandler(RunContext& ctx, int code, std::string_view cause = {});

// The "Error #" console line for an error number and the current message file.
std::string errorLine(int code, std::string_view currentMessageFile);

}  // namespace km2
