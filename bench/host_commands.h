// Host programs as the yardsticks of the benchmarks that compare the tools
// with them ("cat" of the rankings' inputs, "cp" and "cksum" of a player
// list): started straight, without a shell, their output to /dev/null.
#pragma once

#include <string>
#include <vector>

namespace km2::bench {

// Runs each command (a program path and its arguments) after the other and
// returns the seconds they took together; one that fails throws.
double secondsOfCommands(const std::vector<std::vector<std::string>>& commands);

}  // namespace km2::bench
