/*
 * Times competing runs in alternation from the same starting state, then prints how the tool
 * compares with its yardstick.
 */
#include "bench/figure.h"

#include <cstdio>

namespace km2::bench {

std::vector<double> mediansTurnAbout(const BenchLeague& game, int turns,
                                     const std::vector<std::function<double()>>& runs) {
  std::vector<std::vector<double>> times(runs.size());
  // Turn 0 is run but not kept: with 11 turns each run executes 12 times and yields 11 values. The
  // median needs at least one turn.
  for (int turn = 0; turn <= turns; ++turn) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      game.restore();
      const double seconds = runs[i]();
      if (turn > 0) times[i].push_back(seconds);
    }
  }
  std::vector<double> medians;
  for (std::vector<double>& t : times) medians.push_back(median(std::move(t)));
  return medians;
}

void print(const Figure& figure) {
  std::printf("%-42s %9.1f ms %9.1f ms %6.2f  <= %.1f  %s\n", figure.name.c_str(), figure.tool * 1000,
              figure.yardstick * 1000, figure.tool / figure.yardstick, figure.bound, figure.passes() ? "PASS" : "FAIL");
  std::fflush(stdout);
}

}  // namespace km2::bench
