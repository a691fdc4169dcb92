// Section 203: a new league nodelist, accepted from the coordinator only.
#include "tools/core/program_end.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"

namespace km2 {

SectionOutcome readNodelistSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  if (block.origin != kCoordinator) {
    ctx.console.setColour(10);
    logLine(ctx, "# *** New nodelist from unauthorised system - deleting file ***");
    return SectionOutcome::StopPacket;
  }
  ctx.console.setColour(13);
  logLine(ctx, "> *** New nodelist ***");
  // Half a nodelist would drop members from the league at the next start:
  // the file is replaced only by a section that ends within the packet.
  const std::optional<std::string> nodelist = readUpToListEnd(in);
  steps.step([&] {
    if (nodelist) ctx.fs.replaceFile(ctx.gameFile("km2nodes.kmr"), *nodelist, Share::DenyRead);
  });
  return SectionOutcome::Continue;
}

}  // namespace km2
