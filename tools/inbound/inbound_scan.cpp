// INBOUND: the packet files that the mailer left in the inbound directory are
// checked one by one, then applied (packets for this system) or sent on to
// their next hop (packets for another system), and deleted.
#include "tools/inbound/inbound_scan.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/dos_path.h"
#include "platform/text_util.h"
#include "tools/core/nodelist.h"
#include "tools/core/program_end.h"
#include "tools/inbound/bad_folder.h"
#include "tools/inbound/dispatcher.h"
#include "tools/inbound/inbound_files.h"
#include "tools/inbound/packet_name.h"
#include "tools/inbound/packet_progress.h"
#include "tools/inbound/packet_reader.h"
#include "tools/inbound/received_packets.h"
#include "tools/packets/netmail.h"
#include "tools/packets/packet_commit.h"
#include "tools/packets/packet_signature.h"
#include "tools/rankings/build_rankings.h"

namespace km2 {

namespace {

constexpr int kRejected = 28;  // light red, blinking

struct InboundRun {
  explicit InboundRun(RunContext& ctx) : received(ctx), journal(readJournalOf(ctx)), held(ctx) {}
  ReceivedPackets received;
  std::set<int> fullHops;  // next hops whose next packet name is still taken
  // Listed as received and deleted when the run has applied every packet:
  // until then the journal may need them to queue their blocks again.
  std::vector<AppliedPacket> applied;
  Journal journal;  // as the run found it
  // The steps of the packets applied, held together until the run does
  // something past them.
  HeldSteps held;
};

// A rejected packet leaves the inbound directory for the bad folder, where
// the sysop can look at what arrived; the rejection's line says where it
// went once it is there, and a folder that cannot take it is warned of. A
// batch job that throws standard output away is still told of either.
void reject(RunContext& ctx, InboundRun& run, const ListedPacket& packet, std::string_view message) {
  run.held.make();
  const BadFolderResult kept = keepInBadFolder(ctx, ctx.inboundPath + packet.listedName, packet.fileName);
  const std::string shown = shownPath(ctx.fs.resolve(kept.path, NewNameCase::Keep), ctx.fs.currentDir());
  const char* where = " - kept as ";
  if (kept.outcome == BadFolderResult::Outcome::Deleted) where = " - larger than the bad folder keeps, deleted as ";
  if (kept.outcome == BadFolderResult::Outcome::Stayed) where = " - left as ";
  ctx.console.setColour(kRejected);
  logError(ctx, std::string(message) + where + shown);
  if (kept.failure.empty()) return;
  ctx.console.setColour(14);
  logError(ctx, "# Bad folder " + shownPath(ctx.fs.resolve(badFolderOf(ctx.inboundPath)), ctx.fs.currentDir()) +
                    " not usable: " + kept.failure);
}

bool isKnownSender(RunContext& ctx, InboundRun& run, const ListedPacket& packet) {
  ctx.console.printLine();
  ctx.console.setColour(14);
  logLine(ctx, "> File " + packet.name + " from " + ctx.league.name(packet.sender) + " (" +
                   std::to_string(packet.sender) + ")");
  if (packet.fileName != packet.name) {
    logLine(ctx, "> " + packet.fileName + " renamed by the mailer - taken as " + packet.name);
  }
  if (ctx.league.hasName(packet.sender)) return true;
  reject(ctx, run, packet, "# *** System" + signedText(packet.sender) + " does not exist");
  return false;
}

// A packet is read once for its signature and its sections alike: one of
// usual size into memory, a larger one mapped. Only the largest are read
// from their file for each, in pieces, so that they take bounded memory.
constexpr std::uint64_t kMostHeldPacketBytes = 4 << 20;
constexpr std::uint64_t kMostMappedPacketBytes = 128 << 20;

struct HeldPacket {
  std::optional<File> file;  // open unless its bytes were read
  std::unique_ptr<MappedBytes> mapped;
  std::optional<std::string> bytes;
  bool held() const { return mapped || bytes; }
  ConstBytes view() const { return mapped ? mapped->bytes() : asBytes(*bytes); }
};

HeldPacket heldPacket(RunContext& ctx, const std::string& path) {
  HeldPacket packet;
  packet.file.emplace(ctx.fs.open(path, OpenMode::Input, Share::DenyNone));
  const std::uint64_t size = packet.file->size();
  if (size <= kMostHeldPacketBytes) {
    packet.bytes = packet.file->readAll();
  } else if (size <= kMostMappedPacketBytes) {
    packet.mapped = packet.file->mapToRead();
  }
  if (packet.bytes) packet.file.reset();
  return packet;
}

bool hasValidSignature(RunContext& ctx, InboundRun& run, const ListedPacket& packet, const std::string& path,
                       const HeldPacket& held) {
  ctx.console.setColour(2);
  logLine(ctx, "> Checking file signature");
  if (!(held.held() ? signatureMatches(held.view()) : signatureMatches(ctx, path))) {
    reject(ctx, run, packet, "# *** Signature does not match ***");
    return false;
  }
  ctx.console.setColour(9);
  logLine(ctx, "> Valid file!");
  return true;
}

// A packet for another system leaves again, unchanged, under the name of the
// next hop. Each gets its own packet file and message: a second whole packet
// behind the first would break the signature of both. A packet still waiting
// under the name this one would get is never overwritten: the rest for that
// hop waits in the inbound directory for the next run.
void forwardPacket(RunContext& ctx, InboundRun& run, const ListedPacket& packet, const std::string& path,
                   const ReceivedKey& key) {
  // Its packet and message go past the capture.
  run.held.make();
  const int destination = packet.destination;
  if (!ctx.league.hasName(destination)) {
    // Recorded as received, so that a copy delivered again is a duplicate.
    run.received.add(key);
    reject(ctx, run, packet, "# Destination BBS # " + packet.destinationText + " not found in Nodelist");
    return;
  }
  const int hop = routeFor(ctx.league, destination);
  ctx.packetTable[static_cast<std::size_t>(hop)].clear();
  if (run.fullHops.contains(hop) || ctx.fs.exists(nextPacketPath(ctx, destination, ctx.league.ownSystem))) {
    run.fullHops.insert(hop);
    ctx.console.setColour(14);
    logLine(ctx, "# Packets for " + ctx.league.name(hop) + " still wait to be sent - " + packet.name +
                     " left for the next run");
    return;
  }
  const std::string target = writeNetmail(ctx, destination, ctx.league.ownSystem, "", NetmailKind::Packet);
  copyFile(ctx.fs, path, buildingPath(target));
  PacketCommit commit;
  commit.packets.push_back({hop, target});
  commit.lines.push_back({run.received.listPath(), run.received.lineFor(key)});
  commit.consumed.push_back(path);
  commitPackets(ctx, commit);
  run.received.remember(key);
}

// A packet for this system counts as received only once it is applied in
// full; a run that stops part-way resumes it where it stopped.
void applyPacket(RunContext& ctx, InboundRun& run, const ListedPacket& packet, const std::string& path,
                 const PacketIdentity& identity, HeldPacket held) {
  PacketProgress progress = PacketProgress::resume(ctx, run.journal, identity, run.held);
  PacketReader in = held.mapped  ? PacketReader(*held.mapped)
                    : held.bytes ? PacketReader(std::move(*held.bytes))
                                 : PacketReader(*held.file);
  if (progress.stepsAlreadyMade() > 0) {
    ctx.console.setColour(14);
    logLine(ctx, "> Resuming " + packet.name + " after" + signedText(progress.stepsAlreadyMade()) +
                     " changes made by an earlier run");
  }
  dispatchPacket(ctx, in, progress);
  progress.finish();
  const ReceivedKey key{packet.name, packetFingerprint(identity)};
  run.received.remember(key);
  run.applied.push_back({path, key});
}

// The name alone does not tell: a system restored from a backup sends new
// packets under names it used before.
bool isNewPacket(RunContext& ctx, InboundRun& run, const ListedPacket& packet, const ReceivedKey& key) {
  const Receipt receipt = run.received.check(key.name, key.fingerprint);
  if (receipt == Receipt::Duplicate) {
    reject(ctx, run, packet, "# *** Duplicate packet detected");
    return false;
  }
  if (receipt == Receipt::NewUnderOldName) {
    ctx.console.setColour(14);
    logLine(ctx, "> " + packet.name + " was received before with other contents - taken as a new packet");
  }
  return true;
}

void handlePacket(RunContext& ctx, InboundRun& run, const ListedPacket& packet) {
  const std::string path = ctx.inboundPath + packet.listedName;
  if (!isKnownSender(ctx, run, packet)) return;
  HeldPacket held = heldPacket(ctx, path);
  if (!hasValidSignature(ctx, run, packet, path, held)) return;
  const PacketIdentity identity =
      held.held() ? packetIdentity(packet.name, held.view()) : packetIdentity(packet.name, *held.file);
  const ReceivedKey key{packet.name, packetFingerprint(identity)};
  if (!isNewPacket(ctx, run, packet, key)) return;
  if (packet.destination == ctx.league.ownSystem) {
    applyPacket(ctx, run, packet, path, identity, std::move(held));
  } else {
    forwardPacket(ctx, run, packet, path, key);
  }
}

// Not an error of the run, which had nothing to read, but a path mistyped
// in km2.cfg would otherwise go unseen.
void reportNoInboundDirectory(RunContext& ctx) {
  ctx.console.setColour(14);
  logError(ctx, "# Inbound file path " + shownPath(ctx.fs.resolve(ctx.inboundPath), ctx.fs.currentDir()) +
                    " not found - no packet read");
}

}  // namespace

void runInbound(RunContext& ctx, const AfterRankings& afterRankings) {
  ctx.fs.makeDirectory("ibbs");
  ctx.console.setColour(12);
  ctx.console.printLine("\xfe Running inbound routine");
  if (!ctx.fs.isDirectory(ctx.inboundPath)) reportNoInboundDirectory(ctx);
  InboundRun run(ctx);
  for (const ListedPacket& packet : listInboundPackets(ctx)) handlePacket(ctx, run, packet);
  run.held.close();
  // Before the packets count as received: no later run reads them again. It
  // survives a power cut with their changes.
  run.held.touch(ctx.fs.resolve(writeVersionsFile(ctx)).string());
  const bool listSynced = settleInboundRun(ctx, run.received, run.applied, run.held.touchedFiles());
  buildRankings(ctx);
  if (afterRankings) afterRankings(ctx);
  trimToLastLines(ctx, "ibbs\\infile.lst", listSynced);
  normalEnd(ctx);
}

}  // namespace km2
