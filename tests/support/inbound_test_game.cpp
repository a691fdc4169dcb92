/*
 * Wraps sections in a signed packet and runs it through the dispatcher against the context that
 * LeagueGame set up.
 */
#include "tests/support/inbound_test_game.h"

#include "tests/support/packet_builder.h"
#include "tools/inbound/dispatcher.h"

namespace km2::testing {

void InboundGame::dispatch(const std::string& packet) {
  write("in/K2KM0102.001", packet);
  PacketProgress steps(*ctx);
  // inboundPath must name the same directory as the "in/" written to above, or the packet is not
  // found.
  dispatchPacket(*ctx, ctx->fs.open(ctx->inboundPath + "K2KM0102.001", OpenMode::Input, Share::DenyNone), steps);
}

std::string packetFrom(int origin, const std::string& sections) {
  return packet_builder::signedPacket(packet_builder::block(kSent, origin, kOwnSystem, sections));
}

}  // namespace km2::testing
