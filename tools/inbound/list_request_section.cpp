// Section 205: the sender asks for this system's player and castle lists.
#include "tools/inbound/sections.h"

namespace km2 {

void readListRequestSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  steps.step([&] {
    File file = ctx.fs.open(ctx.gameFile("sendplay.lst"), OpenMode::Binary, Share::DenyNone);
    file.writeAt(static_cast<std::uint64_t>(block.origin - 1), asBytes("*"));
  });
  in.readByte();
}

}  // namespace km2
