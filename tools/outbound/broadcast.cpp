#include "tools/outbound/broadcast.h"

#include "platform/text_util.h"
#include "tools/core/program_end.h"
#include "tools/packets/netmail.h"

namespace km2 {

void broadcastMessage(RunContext& ctx) {
  const std::size_t blank = ctx.command.find(' ');
  const std::string fileName = blank == std::string::npos ? "" : trimLeft(ctx.command.substr(blank + 1));
  if (fileName.empty()) showHelp(ctx.console);
  ctx.currentMessageFile = fileName;

  ctx.console.setColour(13);
  ctx.console.printLine("Sending message to all BBS's in league");
  ctx.console.printLine();
  const int own = ctx.league.ownSystem;
  for (int system = 1; system <= kMaxSystem; ++system) {
    // Never routed: each message goes straight to its system.
    if (system != own && ctx.league.hasAddress(system)) {
      writeNetmail(ctx, system, own, fileName, NetmailKind::Broadcast);
    }
  }
  // Each message is synced whole; "Complete!" promises their names too.
  ctx.fs.syncDirectory(ctx.outboundMailPath);
  normalEnd(ctx);
}

}  // namespace km2
