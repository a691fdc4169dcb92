/*
 * Runs the parts of the set-up check in order on one context, which the earlier parts fill for the
 * later ones, and gathers their problems in one list.
 */
#include "tools/league/setup_check.h"

#include "tools/core/nodelist.h"
#include "tools/core/program_end.h"

namespace km2 {

std::string shownHostPath(const RunContext& ctx, std::string_view dosPath) {
  return shownPath(ctx.fs.resolve(dosPath), ctx.fs.currentDir());
}

Problems checkSetUp(RunContext& ctx, const CheckOptions& options) {
  Problems problems;
  // Without a configuration the remaining parts have nothing to hold the files against.
  if (!checkConfiguration(ctx, options, problems)) return problems;
  // Quietly: the lint tells of the nodelist's lines itself.
  loadLeagueTables(ctx);
  checkNodelist(ctx, problems);
  checkGameFiles(ctx, options, problems);
  checkMailer(ctx, options, problems);
  return problems;
}

}  // namespace km2
