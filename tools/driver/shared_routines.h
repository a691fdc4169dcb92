// Small routines that several commands share.
#pragma once

#include <string>
#include <string_view>

#include "tools/driver/run_context.h"

namespace km2 {

// n as at least two digits ("07"), or three for width 3 ("042").
std::string formatNumber(int n, int width);

// A whole number from 1 to n, re-seeding the generator from the time of day.
int randomInt(RunContext& ctx, int n);

// Months since December 1996 of an mm-dd-yyyy date; 0 for any other length.
int monthNumber(std::string_view date);

// Appends every byte of source to the end of target (both created when missing).
void appendFile(FileSystem& fs, std::string_view sourceDosPath, std::string_view targetDosPath);

}  // namespace km2
