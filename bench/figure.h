// How the benchmarks compare a command with its yardstick: both whole
// processes timed from start to exit, turn about in one run, each run on a
// fresh copy of the game directory written back before it starts, the
// median of several turns after one that warms the caches.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench/bench_league.h"

namespace km2::bench {

// The median seconds of each run, in the order given; every turn restores
// the game's snapshot before each of them.
std::vector<double> mediansTurnAbout(const BenchLeague& game, int turns,
                                     const std::vector<std::function<double()>>& runs);

struct Figure {
  std::string name;
  double tool = 0;
  double yardstick = 0;
  double bound = 0;
  bool passes() const { return tool <= bound * yardstick; }
};

// One line: name, tool time, yardstick time, ratio, bound, PASS or FAIL.
void print(const Figure& figure);

}  // namespace km2::bench
