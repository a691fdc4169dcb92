/*
 * Ties a run context to a test game's platform and directory; its paths end in a backslash, ready
 * for a file name.
 */
#include "tests/support/tools_game.h"

namespace km2::testing {

std::unique_ptr<RunContext> runContext(TestGame& game) {
  auto ctx = std::make_unique<RunContext>(game.platform);
  const std::string root = game.dir.path().string() + "\\";
  ctx->gamePath = root;
  ctx->inboundPath = root + "in\\";
  ctx->outboundMailPath = root + "mail\\";
  game.makeDirectories("in");
  game.makeDirectories("mail");
  return ctx;
}

}  // namespace km2::testing
