// Section 211: castle commands from another system, each applied to the
// structures of this system as one step.
#include "tools/castles/castle_commands.h"
#include "tools/core/program_end.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"

namespace km2 {

void readCastleCommandSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  ctx.console.setColour(13);
  logLine(ctx, "> *** Inbound Castle Commands ***");
  readCastleCommands(
      in, [&](const CastleCommand& command) { steps.step([&] { applyCastleCommand(ctx, block.origin, command); }); });
}

}  // namespace km2
