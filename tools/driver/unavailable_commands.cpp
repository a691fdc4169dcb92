// Commands that this build does not carry yet end with a clear error.
#include <string>

#include "platform/errors.h"
#include "tools/driver/commands.h"
#include "tools/driver/program_end.h"

namespace km2 {

namespace {
[[noreturn]] void notAvailable(RunContext& ctx, const char* command) {
  ctx.console.setColour(14);
  logLine(ctx, std::string("# ") + command + " is not available in this version of KM2Tools");
  throw DosError(kIllegalFunctionCall, std::string(command) + " is not available");
}
}  // namespace

void runCreate(RunContext& ctx) { notAvailable(ctx, "CREATE"); }

}  // namespace km2
