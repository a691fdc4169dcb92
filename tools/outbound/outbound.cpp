#include "tools/outbound/outbound.h"

#include <optional>

#include "tools/driver/commands.h"
#include "tools/driver/program_end.h"
#include "tools/driver/shared_routines.h"
#include "tools/outbound/netmail.h"
#include "tools/outbound/outgoing_files.h"
#include "tools/outbound/packet_block.h"
#include "tools/outbound/packet_signature.h"

namespace km2 {

namespace {

constexpr char kListsSent = '.';

struct OutboundRun {
  std::optional<std::string> nodelist;  // the coordinator's, when it is to be sent
  bool fullSend = false;
  bool fullSendRecorded = false;
  std::string lastFullSend;
  std::optional<std::string> configData;  // the coordinator's
  std::vector<TakenFile> outgoing;
  bool anyPacket = false;
};

File openBlock(RunContext& ctx, const std::string& packetPath, int destination) {
  File packet = ctx.fs.open(packetPath, OpenMode::Binary, Share::Default, NewNameCase::Keep);
  packet.append(blockHeader(ctx.clock.date(), statusDigit(ctx, destination), ctx.league.ownSystemText, destination));
  return packet;
}

std::string readLastFullSend(RunContext& ctx) {
  File file = ctx.fs.open(ctx.gameFile("interbbs.dat"), OpenMode::Binary, Share::Default);
  std::string date(10, '\0');
  date.resize(file.readAt(0, {reinterpret_cast<std::uint8_t*>(date.data()), date.size()}));
  return date;
}

char sendplayByte(RunContext& ctx, int system) {
  File file = ctx.fs.open(ctx.gameFile("sendplay.lst"), OpenMode::Binary, Share::DenyNone);
  std::uint8_t byte = '*';
  file.readAt(static_cast<std::uint64_t>(system - 1), {&byte, 1});
  return static_cast<char>(byte);
}

void markListsSent(RunContext& ctx, int system) {
  File file = ctx.fs.open(ctx.gameFile("sendplay.lst"), OpenMode::Binary, Share::DenyNone);
  const auto byte = static_cast<std::uint8_t>(kListsSent);
  file.writeAt(static_cast<std::uint64_t>(system - 1), {&byte, 1});
}

std::string nodelistText(RunContext& ctx, std::string_view name) {
  return std::string(asNodelistText(ctx.fs.readWholeFile(ctx.gameFile(name), Share::DenyNone)));
}

void writeListSections(RunContext& ctx, OutboundRun& run, File& packet, int destination) {
  logLine(ctx, "+ Userlist");
  writeFileSection(packet, SectionCode::Userlist,
                   ctx.fs.open(ctx.gameFile("kmusers.net"), OpenMode::Binary, Share::DenyNone));
  logLine(ctx, "+ Castle Data");
  writeFileSection(packet, SectionCode::CastleData,
                   ctx.fs.open(ctx.gameFile("castles.net"), OpenMode::Binary, Share::DenyNone));
  ctx.console.setColour(6);
  logLine(ctx, "+ Send Date");
  packet.append(sendDateSection(ctx.clock.date(), ctx.clock.time()));
  if (run.fullSend && !run.fullSendRecorded) {
    ctx.fs.replaceFile(ctx.gameFile("interbbs.dat"), ctx.clock.date() + "\r\n");
    run.fullSendRecorded = true;
  }
  markListsSent(ctx, destination);
}

// The block for one destination: forwarded blocks first, then its own.
void packDestination(RunContext& ctx, OutboundRun& run, int destination) {
  std::optional<File> block;
  auto openedBlock = [&]() -> File& {
    if (!block) block.emplace(startPacket(ctx, destination));
    return *block;
  };
  const char listFlag = sendplayByte(ctx, destination);

  const std::string waiting = ctx.gameFile("outbound\\outbound." + std::to_string(destination));
  if (ctx.fs.exists(waiting)) {
    const std::string packetPath = writeNetmail(ctx, destination, ctx.league.ownSystem, "", NetmailKind::Packet);
    ctx.console.setColour(9);
    logLine(ctx, "+ Existing Data");
    // The packet file keeps the upper-case name the netmail message gives it.
    ctx.fs.open(packetPath, OpenMode::Binary, Share::DenyNone, NewNameCase::Keep).close();
    appendFile(ctx.fs, waiting, packetPath);
    ctx.fs.remove(waiting);
    block.emplace(openBlock(ctx, packetPath, destination));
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
    if (file.kind->listEnd) section += kListEnd;
    packet.append(section);
  }

  if (!block) return;
  if (run.configData) {
    ctx.console.setColour(3);
    logLine(ctx, "+ Config data");
    block->append(*run.configData);
  }
  block->append(blockEnd());
  block->close();
  run.anyPacket = true;
}

void signPackets(RunContext& ctx) {
  ctx.console.printLine();
  ctx.console.setColour(10);
  logLine(ctx, "> Adding * Security * to mail packets");
  ctx.console.printLine();
  for (int hop = 1; hop <= kMaxSystem; ++hop) {
    const std::string& packetPath = ctx.packetTable[static_cast<std::size_t>(hop)];
    if (packetPath.empty()) continue;
    const int signature = packetSignature(ctx, packetPath, 0);
    const std::string bytes = {static_cast<char>(signature >> 8), static_cast<char>(signature & 0xFF)};
    ctx.fs.open(packetPath, OpenMode::Binary, Share::Default).append(bytes);
  }
}

bool isServed(const RunContext& ctx, int system) {
  return system != ctx.league.ownSystem && ctx.league.hasAddress(system);
}

}  // namespace

char statusDigit(RunContext& ctx, int system) {
  // Only read here: a game that has not made the file (or its directory) yet
  // has status 0 towards every system.
  std::uint8_t cell[2] = {};
  if (auto file = ctx.fs.openIfExists(ctx.gameFile("ibbs\\status.net"), OpenMode::Input, Share::Default)) {
    file->readAt(static_cast<std::uint64_t>(2 * system - 1), cell);
  }
  return cell[0] <= 3 ? static_cast<char>('0' + cell[0]) : '1';
}

bool checkNodelist(RunContext& ctx) {
  logLine(ctx, "> Checking Nodelist");
  ctx.fs.open(ctx.gameFile("km2nodes.old"), OpenMode::Binary, Share::Default).close();
  const bool changed = nodelistText(ctx, "km2nodes.kmr") != nodelistText(ctx, "km2nodes.old");
  const bool forced = randomInt(ctx, 30) == 1;
  return changed || forced;
}

File startPacket(RunContext& ctx, int destination) {
  const std::string packetPath = writeNetmail(ctx, destination, ctx.league.ownSystem, "", NetmailKind::Packet);
  File packet = openBlock(ctx, packetPath, destination);
  ctx.console.setColour(3);
  ctx.console.printLine("  Data for " + ctx.league.name(destination));
  ctx.console.setColour(7);
  return packet;
}

void runOutbound(RunContext& ctx) {
  ctx.console.setColour(15);
  ctx.console.setColour(12);
  ctx.console.printLine("\xfe Running outbound routine");
  OutboundRun run;
  const bool coordinator = ctx.league.ownSystem == kCoordinator;
  // The league's options are checked before anything is written or taken.
  if (coordinator) run.configData = configDataSection(ctx.config);
  // The castle list refresh comes here, before the lists are packed.
  if (coordinator && checkNodelist(ctx)) {
    const std::string nodelist = nodelistText(ctx, "km2nodes.kmr");
    ctx.fs.replaceFile(ctx.gameFile("km2nodes.old"), nodelist);
    ctx.console.setColour(13);
    logLine(ctx, "> New Nodelist");
    run.nodelist = nodelistSection(nodelist);
  }
  run.lastFullSend = readLastFullSend(ctx);

  bool anyDestination = false;
  for (int d = 1; d <= kMaxSystem; ++d) anyDestination = anyDestination || isServed(ctx, d);
  if (anyDestination) run.outgoing = takeOutgoingFiles(ctx);
  for (int d = 1; d <= kMaxSystem; ++d) {
    if (isServed(ctx, d)) packDestination(ctx, run, d);
  }

  if (run.anyPacket) {
    signPackets(ctx);
  } else {
    ctx.console.setColour(14);
    logLine(ctx, "> Nothing to do!");
  }
  removeTakenFiles(ctx, run.outgoing);
  ctx.console.setColour(15);
}

}  // namespace km2
