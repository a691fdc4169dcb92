// File helpers of the inbound routine.
#pragma once

#include <string_view>

#include "tools/core/run_context.h"

namespace km2 {

// Copies source byte for byte to target: the target is created empty (or
// truncated), then every byte of the source is appended. Both are opened shared;
// a new target keeps the case of its name (packet files are upper case).
void copyFile(FileSystem& fs, std::string_view sourceDosPath, std::string_view targetDosPath);

// Keeps only the last 199 lines of a file of the game directory, dropping the
// empty ones among them; creates the file empty when it is missing. The file
// is rewritten through a temporary file renamed into place.
void trimToLastLines(RunContext& ctx, std::string_view name);

}  // namespace km2
