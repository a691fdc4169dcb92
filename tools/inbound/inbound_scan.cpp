// INBOUND: the packet files that the mailer left in the inbound directory are
// checked one by one, then applied (packets for this system) or sent on to
// their next hop (packets for another system), and deleted.
#include "platform/dos_path.h"
#include "platform/text_util.h"
#include "tools/driver/commands.h"
#include "tools/driver/nodelist.h"
#include "tools/driver/program_end.h"
#include "tools/inbound/dispatcher.h"
#include "tools/inbound/inbound_files.h"
#include "tools/inbound/packet_name.h"
#include "tools/inbound/received_packets.h"
#include "tools/outbound/netmail.h"
#include "tools/outbound/packet_signature.h"

namespace km2 {

namespace {

constexpr int kRejected = 28;  // light red, blinking

// The listing: the inbound directory's file names in upper case; none when
// the mailer has not made the directory yet. A name that the listing rules
// would cut into another name stands for no DOS file and is left alone, like
// any file that is not a packet.
std::vector<ListedPacket> listInboundPackets(RunContext& ctx) {
  std::vector<ListedPacket> packets;
  if (!ctx.fs.isDirectory(ctx.inboundPath)) return packets;
  for (const std::string& file : ctx.fs.listDirectory(ctx.inboundPath)) {
    const std::string line = toUpperAscii(file);
    std::optional<ListedPacket> packet = listedPacket(line, ctx.config.leagueTag);
    if (packet && packet->name == line) packets.push_back(std::move(*packet));
  }
  return packets;
}

void reject(RunContext& ctx, std::string_view message) {
  ctx.console.setColour(kRejected);
  logLine(ctx, message);
}

bool isKnownSender(RunContext& ctx, const ListedPacket& packet) {
  ctx.console.printLine();
  ctx.console.setColour(14);
  logLine(ctx, "> File " + packet.name + " from " + ctx.league.name(packet.sender) + " (" +
                   std::to_string(packet.sender) + ")");
  if (ctx.league.hasName(packet.sender)) return true;
  reject(ctx, "# *** System" + signedText(packet.sender) + " does not exist - Deleting File");
  return false;
}

bool hasValidSignature(RunContext& ctx, const std::string& path) {
  ctx.console.setColour(2);
  logLine(ctx, "> Checking file signature");
  if (packetSignature(ctx, path, 1) != 1) {
    reject(ctx, "# *** Signature does not match - Deleting File ***");
    return false;
  }
  ctx.console.setColour(9);
  logLine(ctx, "> Valid file!");
  return true;
}

// A packet for another system leaves again, unchanged, under the name of the
// next hop. Each gets its own packet file and message: a second whole packet
// behind the first would break the signature of both.
void forwardPacket(RunContext& ctx, const ListedPacket& packet, const std::string& path) {
  const int destination = packetNameNumber(packet.destinationText);
  if (!ctx.league.hasName(destination)) {
    reject(ctx, "# Destination BBS # " + packet.destinationText + " not found in Nodelist - Deleting File");
    return;
  }
  ctx.packetTable[static_cast<std::size_t>(routeFor(ctx.league, destination))].clear();
  const std::string target = writeNetmail(ctx, destination, ctx.league.ownSystem, "", NetmailKind::Packet);
  copyFile(ctx.fs, path, target);
}

void handlePacket(RunContext& ctx, ReceivedPackets& received, const ListedPacket& packet) {
  const std::string path = ctx.inboundPath + packet.name;
  if (!isKnownSender(ctx, packet) || !hasValidSignature(ctx, path)) {
    ctx.fs.remove(path);
    return;
  }
  if (received.contains(packet.name)) {
    reject(ctx, "# *** Duplicate packet detected - Deleting File");
    ctx.fs.remove(path);
    return;
  }
  received.add(packet.name);
  if (packet.destinationText == ctx.league.ownSystemText) {
    dispatchPacket(ctx, path);
  } else {
    forwardPacket(ctx, packet, path);
  }
  ctx.fs.remove(path);
}

}  // namespace

void runInbound(RunContext& ctx) {
  ctx.fs.makeDirectory("ibbs");
  ctx.console.setColour(12);
  ctx.console.printLine("\xfe Running inbound routine");
  ReceivedPackets received(ctx);
  for (const ListedPacket& packet : listInboundPackets(ctx)) handlePacket(ctx, received, packet);
  writeVersionsFile(ctx);
  // The league rankings are rebuilt here.
  trimToLastLines(ctx, "ibbs\\infile.lst");
  normalEnd(ctx);
}

}  // namespace km2
