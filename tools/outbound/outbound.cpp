#include "tools/outbound/outbound.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "platform/dos_path.h"
#include "tools/core/nodelist.h"
#include "tools/core/program_end.h"
#include "tools/core/shared_routines.h"
#include "tools/outbound/castle_refresh.h"
#include "tools/outbound/outgoing_files.h"
#include "tools/outbound/packet_block.h"
#include "tools/packets/forward_queue.h"
#include "tools/packets/netmail.h"
#include "tools/packets/packet_commit.h"
#include "tools/packets/packet_signature.h"

namespace km2 {

namespace {

constexpr char kListsSent = '.';

// The plain files of a directory that the run asks about name after name,
// the packets waiting for the mailer and the forwarded blocks, listed once:
// until the run has packed, only the mailer changes them, taking sent
// packets away, and a hop whose packet is there as the run starts waits.
class ListedNames {
 public:
  explicit ListedNames(RunContext& ctx) : ctx_(ctx) {}
  bool exists(std::string_view path) {
    const std::string directory = dosDirectoryOf(path);
    auto named = byName_.find(directory);
    if (named == byName_.end()) {
      const std::string host = ctx_.fs.resolve(directory).string();
      auto listed = byHost_.find(host);
      if (listed == byHost_.end()) listed = byHost_.emplace(host, namesIn(directory)).first;
      named = byName_.emplace(directory, &listed->second).first;
    }
    return named->second->contains(toLowerAscii(path.substr(directory.size())));
  }

 private:
  std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    if (!ctx_.fs.isDirectory(directory)) return names;
    for (const std::string& name : ctx_.fs.listDirectory(directory)) names.insert(toLowerAscii(name));
    return names;
  }

  RunContext& ctx_;
  std::map<std::string, std::set<std::string>> byHost_;
  std::map<std::string, const std::set<std::string>*> byName_;  // each directory as named
};

struct OutboundRun {
  explicit OutboundRun(RunContext& ctx) : outboundNames(ctx) {}
  std::optional<std::string> nodelistText;  // the coordinator's, when it is to be sent
  std::optional<std::string> nodelist;      // its section
  bool fullSend = false;
  std::vector<int> listsSentTo;
  std::string lastFullSend;
  std::optional<std::string> configData;  // the coordinator's
  std::vector<TakenFile> outgoing;
  WaitingDestinations waiting{};           // their hop's next packet is still there
  std::vector<std::string> waitingQueues;  // forwarded blocks packed in this run
  OpenPackets packets;
  bool anyPacket = false;
  std::optional<std::string> statusCells;  // ibbs\status.net, read at the first block
  std::optional<std::string> listFlags;    // sendplay.lst, read at the first destination
  ListedNames outboundNames;
};

bool isServed(const RunContext& ctx, int system) {
  return system != ctx.league.ownSystem && ctx.league.hasAddress(system);
}

char statusDigitOf(RunContext& ctx, OutboundRun& run, int destination) {
  if (!run.statusCells) run.statusCells = readStatusCells(ctx);
  return statusDigit(*run.statusCells, destination);
}

// Blocks are written to the packet's building file; the mailer sees the
// packet only once it is signed (the packet commit). The file stays open
// from its first block to its signature.
File& openPacket(RunContext& ctx, OpenPackets& packets, const std::string& packetPath) {
  auto it = packets.find(packetPath);
  if (it == packets.end()) {
    File packet = ctx.fs.open(buildingPath(packetPath), OpenMode::Binary, Share::Default, NewNameCase::Keep);
    signWhileWriting(packet);
    it = packets.emplace(packetPath, std::move(packet)).first;
  }
  return it->second;
}

File& openBlock(RunContext& ctx, OpenPackets& packets, const std::string& packetPath, int destination, char status) {
  File& packet = openPacket(ctx, packets, packetPath);
  packet.append(blockHeader(ctx.clock.date(), status, ctx.league.ownSystemText, destination));
  return packet;
}

// The waiting forwarded blocks, read as appendFile reads them, go into the
// open packet.
void appendWaitingBlocks(RunContext& ctx, const std::string& waiting, File& packet) {
  const File source = ctx.fs.open(waiting, OpenMode::Binary, Share::DenyNone);
  packet.copyFrom(source, 0, std::numeric_limits<std::uint64_t>::max(), packet.size());
}

std::string readLastFullSend(RunContext& ctx) {
  File file = ctx.fs.open(ctx.gameFile("interbbs.dat"), OpenMode::Binary, Share::Default);
  std::string date(10, '\0');
  date.resize(file.readAt(0, {reinterpret_cast<std::uint8_t*>(date.data()), date.size()}));
  return date;
}

// A system past the end of sendplay.lst asks for the lists.
char sendplayByte(RunContext& ctx, OutboundRun& run, int system) {
  if (!run.listFlags)
    run.listFlags = ctx.fs.open(ctx.gameFile("sendplay.lst"), OpenMode::Binary, Share::DenyNone).readAll();
  const auto at = static_cast<std::size_t>(system - 1);
  return at < run.listFlags->size() ? (*run.listFlags)[at] : '*';
}

// What was sent is recorded only once the packets are in place: a run that
// dies before sends the lists and the nodelist again, and never skips them.
void recordWhatWasSent(RunContext& ctx, const OutboundRun& run) {
  const bool everyoneGotIt = std::none_of(run.waiting.begin(), run.waiting.end(), [](bool w) { return w; });
  if (run.nodelistText && everyoneGotIt) ctx.fs.replaceFile(ctx.gameFile("km2nodes.old"), *run.nodelistText);
  if (run.listsSentTo.empty()) return;
  if (run.fullSend) ctx.fs.replaceFile(ctx.gameFile("interbbs.dat"), ctx.clock.date() + "\r\n");
  File file = ctx.fs.open(ctx.gameFile("sendplay.lst"), OpenMode::Binary, Share::DenyNone);
  const auto byte = static_cast<std::uint8_t>(kListsSent);
  for (const int system : run.listsSentTo) file.writeAt(static_cast<std::uint64_t>(system - 1), {&byte, 1});
}

std::string nodelistText(RunContext& ctx, std::string_view name) {
  return std::string(asNodelistText(ctx.fs.readWholeFile(ctx.gameFile(name), Share::DenyNone)));
}

void writeListSections(RunContext& ctx, OutboundRun& run, File& packet, int destination) {
  logLine(ctx, "+ Userlist");
  writeFileSection(packet, SectionCode::PlayerList, ctx.fs.openToRead(ctx.gameFile("kmusers.net")));
  logLine(ctx, "+ Castle Data");
  writeFileSection(packet, SectionCode::CastleList,
                   ctx.fs.open(ctx.gameFile("castles.net"), OpenMode::Binary, Share::DenyNone));
  ctx.console.setColour(6);
  logLine(ctx, "+ Send Date");
  packet.append(sendDateSection(ctx.clock.date(), ctx.clock.time()));
  run.listsSentTo.push_back(destination);
}

// The packet counters cycle: a hop whose packet from 256 runs ago is still
// there (the link is down) gets no packet over it.
WaitingDestinations waitingDestinations(RunContext& ctx, ListedNames& outboundNames) {
  WaitingDestinations waiting{};
  for (int d = 1; d <= kMaxSystem; ++d) {
    waiting[static_cast<std::size_t>(d)] =
        isServed(ctx, d) && outboundNames.exists(nextPacketPath(ctx, d, ctx.league.ownSystem));
  }
  return waiting;
}

// The block for one destination: forwarded blocks first, then its own.
void packDestination(RunContext& ctx, OutboundRun& run, int destination) {
  if (run.waiting[static_cast<std::size_t>(destination)]) {
    ctx.console.setColour(14);
    logLine(ctx, "# Packets for " + ctx.league.name(routeFor(ctx.league, destination)) +
                     " still wait to be sent - data for " + ctx.league.name(destination) + " kept for the next run");
    ctx.console.setColour(7);
    return;
  }
  File* block = nullptr;
  auto openedBlock = [&]() -> File& {
    if (!block) block = &startPacket(ctx, run.packets, destination, statusDigitOf(ctx, run, destination));
    return *block;
  };
  const char listFlag = sendplayByte(ctx, run, destination);

  const std::string waiting = forwardQueueFile(ctx, destination);
  if (run.outboundNames.exists(waiting)) {
    const std::string packetPath = writeNetmail(ctx, destination, ctx.league.ownSystem, "", NetmailKind::Packet);
    ctx.console.setColour(9);
    logLine(ctx, "+ Existing Data");
    // The packet file keeps the upper-case name the netmail message gives it.
    appendWaitingBlocks(ctx, waiting, openPacket(ctx, run.packets, packetPath));
    run.waitingQueues.push_back(waiting);
    block = &openBlock(ctx, run.packets, packetPath, destination, statusDigitOf(ctx, run, destination));
    ctx.console.setColour(7);
  }

  run.fullSend = run.fullSend || ctx.clock.date() != run.lastFullSend;
  if (listFlag != kListsSent || run.fullSend) writeListSections(ctx, run, openedBlock(), destination);

  if (run.nodelist) {
    File& packet = openedBlock();
    logLine(ctx, "+ Nodelist");
    packet.append(*run.nodelist);
  }

  for (const TakenFile& file : run.outgoing) {
    const std::string& records = file.records[static_cast<std::size_t>(destination)];
    if (records.empty()) continue;
    File& packet = openedBlock();
    ctx.console.setColour(file.kind->labelColour);
    logLine(ctx, file.kind->label);
    std::string section(1, sectionByte(file.kind->code));
    section += records;
    if (file.kind->listEnd) section += asChar(kListEnd);
    packet.append(section);
  }

  if (!block) return;
  if (run.configData) {
    ctx.console.setColour(3);
    logLine(ctx, "+ Config data");
    block->append(*run.configData);
  }
  block->append(blockEnd());
  run.anyPacket = true;
}

void signPackets(RunContext& ctx, OutboundRun& run, PacketCommit& commit) {
  ctx.console.printLine();
  ctx.console.setColour(10);
  logLine(ctx, "> Adding * Security * to mail packets");
  ctx.console.printLine();
  for (int hop = 1; hop <= kMaxSystem; ++hop) {
    const std::string& packetPath = ctx.packetTable[static_cast<std::size_t>(hop)];
    if (packetPath.empty()) continue;
    File& packet = openPacket(ctx, run.packets, packetPath);
    const std::uint16_t signature = writtenPacketSignature(ctx, packet, packetPath);
    const std::string bytes = {static_cast<char>(signature >> 8), static_cast<char>(signature & 0xFF)};
    packet.append(bytes);
    packet.flush();
    commit.packets.push_back({hop, packetPath});
    commit.builtFiles.push_back(std::move(packet));
  }
}

// What the packets carry of a file is consumed with them; what is held
// replaces the held copy.
void keepTakenFile(RunContext& ctx, const TakenFile& file, PacketCommit& commit) {
  if (!file.workPath.empty()) commit.taken.push_back({file.workPath, file.readUpTo});
  if (!file.held.empty()) {
    ctx.fs.open(temporaryPath(file.heldPath), OpenMode::Output, Share::Exclusive).append(file.held);
    commit.placed.push_back(file.heldPath);
  } else if (file.hadHeld) {
    commit.consumed.push_back(file.heldPath);
  }
}

}  // namespace

std::string readStatusCells(RunContext& ctx) {
  // Only read here, never made.
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile("ibbs\\status.net"), OpenMode::Input, Share::Default);
  return file ? file->readAll() : std::string();
}

char statusDigit(std::string_view statusCells, int system) {
  // A status that the game has not set yet (no file, or a file that ends
  // before the cell) is unknown, like any value above 3.
  const auto cell = static_cast<std::size_t>(2 * system - 1);
  const auto status = cell < statusCells.size() ? static_cast<std::uint8_t>(statusCells[cell]) : std::uint8_t{255};
  return status <= 3 ? static_cast<char>('0' + status) : '1';
}

bool checkNodelist(RunContext& ctx) {
  logLine(ctx, "> Checking Nodelist");
  ctx.fs.open(ctx.gameFile("km2nodes.old"), OpenMode::Binary, Share::Default).close();
  const bool changed = nodelistText(ctx, "km2nodes.kmr") != nodelistText(ctx, "km2nodes.old");
  const bool forced = randomInt(ctx, 30) == 1;
  return changed || forced;
}

File& startPacket(RunContext& ctx, OpenPackets& packets, int destination, char status) {
  const std::string packetPath = writeNetmail(ctx, destination, ctx.league.ownSystem, "", NetmailKind::Packet);
  File& packet = openBlock(ctx, packets, packetPath, destination, status);
  ctx.console.setColour(3);
  ctx.console.printLine("  Data for " + ctx.league.name(destination));
  ctx.console.setColour(7);
  return packet;
}

void runOutbound(RunContext& ctx) {
  ctx.console.setColour(15);
  ctx.console.setColour(12);
  ctx.console.printLine("\xfe Running outbound routine");
  OutboundRun run(ctx);
  const bool coordinator = ctx.league.ownSystem == kCoordinator;
  // The league's options are checked before anything is written or taken.
  if (coordinator) run.configData = configDataSection(ctx.config, ctx.fs.resolve("km2.cfg"));
  refreshCastleList(ctx);
  if (coordinator && checkNodelist(ctx)) {
    run.nodelistText = nodelistText(ctx, "km2nodes.kmr");
    ctx.console.setColour(13);
    logLine(ctx, "> New Nodelist");
    run.nodelist = nodelistSection(*run.nodelistText);
  }
  run.lastFullSend = readLastFullSend(ctx);

  bool anyDestination = false;
  for (int d = 1; d <= kMaxSystem; ++d) anyDestination = anyDestination || isServed(ctx, d);
  if (anyDestination) {
    run.waiting = waitingDestinations(ctx, run.outboundNames);
    run.outgoing = takeOutgoingFiles(ctx, run.waiting);
  }
  for (int d = 1; d <= kMaxSystem; ++d) {
    if (isServed(ctx, d)) packDestination(ctx, run, d);
  }

  // What the packets carry is consumed only once they are signed and in place.
  PacketCommit commit;
  if (run.anyPacket) {
    signPackets(ctx, run, commit);
  } else {
    ctx.console.setColour(14);
    logLine(ctx, "> Nothing to do!");
  }
  for (const TakenFile& file : run.outgoing) keepTakenFile(ctx, file, commit);
  commit.consumed.insert(commit.consumed.end(), run.waitingQueues.begin(), run.waitingQueues.end());
  commitPackets(ctx, commit);
  recordWhatWasSent(ctx, run);
  ctx.console.setColour(15);
}

}  // namespace km2
