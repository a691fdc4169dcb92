// Small routines that several commands share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tools/core/run_context.h"

namespace km2 {

// n as at least two digits ("07"), or three for width 3 ("042").
std::string formatNumber(int n, int width);

// A whole number from 1 to n, re-seeding the generator from the time of day.
int randomInt(RunContext& ctx, int n);

// Months since December 1996 of an mm-dd-yyyy date; 0 for any other length.
int monthNumber(std::string_view date);

// The date another system wrote, as this system keeps it: one later than
// today (the writer's clock runs ahead) is today, any other stays as it is.
// Kept as written, a list dated the first of next month on the last day of
// this one would count as current for a month more.
std::string dateNotAfterToday(std::string_view date, std::string_view today);

// "21 Dec 94" for 12-21-1994.
std::string dateLabel(std::string_view date);

// A number as the game prints it into a text file: sign position (blank or
// "-"), the digits, one trailing blank: " 12 ", "-5 ".
std::string printedNumber(long long n);
// Several printed numbers on one line, each after the first starting at the
// next print zone of 14 characters; the line end is the caller's.
std::string printZones(std::initializer_list<long long> values);

// value + amount held to the 32-bit range: received amounts never wrap a field.
std::int32_t saturatingAdd(std::int32_t value, std::int64_t amount);

// The configuration as the run uses it: the record, the three paths with
// one final "\" each, the BBS address without its trailing blanks.
void takeConfiguration(RunContext& ctx, const ConfigRecord& config);

// Appends every byte of source to the end of target (both created when missing).
void appendFile(FileSystem& fs, std::string_view sourceDosPath, std::string_view targetDosPath);

// Renames from to to; false when from is not there (nor its directory).
bool renameIfThere(FileSystem& fs, std::string_view fromDosPath, std::string_view toDosPath);

}  // namespace km2
