// DOS-style path text on a Linux host.
//
// Rules:
//  - "\" and "/" both separate directories; empty components are dropped.
//  - A path that starts with a drive letter and a colon ("C:\KM2\") loses the
//    drive: "C:\KM2\" names /KM2/ from the host root, "C:KM2" names KM2 below
//    the current directory. There are no drives on the host, and a league
//    moved from DOS keeps working once its directories exist at the same place.
//  - An existing component is found case-insensitively (ASCII letters only),
//    so PLAYERS.KMR made on DOS is found as players.kmr and the other way round.
//  - A component that does not exist gets the lower-case name, unless the
//    caller asks to keep its case (packet files keep their upper-case names).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace km2 {

enum class NewNameCase { Lower, Keep };

// Resolves dosPath against currentDir as described above.
std::filesystem::path resolveDosPath(const std::filesystem::path& currentDir, std::string_view dosPath,
                                     NewNameCase newCase = NewNameCase::Lower);

// The names of a path between its "\\" and "/" separators; empty ones are dropped.
std::vector<std::string> splitComponents(std::string_view text);

// The directory part of a path with its final separator ("ibbs\\" of
// "ibbs\\castles.net"), or "." for a name alone: what a sync of the
// directory that holds the file names.
std::string dosDirectoryOf(std::string_view dosPath);

// A host path as the sysop is shown it: from the current directory (the
// game's) when the file lies below it, else whole, so that a message names
// it in a few columns.
std::string shownPath(const std::filesystem::path& file, const std::filesystem::path& currentDir);

bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string toUpperAscii(std::string_view s);
std::string toLowerAscii(std::string_view s);

}  // namespace km2
