// SETUP: the setup editor on the full-screen console, after start-up has read or defaulted km2.cfg.
#include "tools/setup/setup_command.h"

#include <memory>

#include "tools/setup/setup_editor.h"

namespace km2 {

void runSetupEditor(RunContext& ctx) {
  const std::unique_ptr<FullScreen> screen = ctx.openScreen();
  editSetup(screen->console(), ctx.fs, ctx.clock, ctx.config);
}

}  // namespace km2
