// SETUP: the setup editor on the terminal, after start-up has read or defaulted km2.cfg.
#include "platform/terminal_screen.h"
#include "tools/driver/commands.h"
#include "tools/setup/setup_editor.h"

namespace km2 {

void runSetupEditor(RunContext& ctx) {
  TerminalScreen terminal;
  editSetup(terminal.console(), ctx.fs, ctx.clock, ctx.config);
}

}  // namespace km2
