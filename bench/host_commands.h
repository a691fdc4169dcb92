// Programs as the benchmarks time them: km2tools itself, the protocol-only
// yardstick and host programs ("cat", "cp", "cksum"), each a process of its
// own started straight, without a shell, its output to /dev/null, timed from
// its start to its exit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace km2::bench {

// Runs each command (a program path and its arguments) after the other, in
// the directory when one is given, and returns the seconds they took
// together; one that fails throws.
double secondsOfCommands(const std::vector<std::vector<std::string>>& commands,
                         const std::filesystem::path& directory = {});

// The programs of this build.
const std::string& toolsProgram();
const std::string& protocolProgram();

}  // namespace km2::bench
