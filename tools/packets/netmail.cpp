#include "tools/packets/netmail.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/dos_path.h"
#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/core/nodelist.h"
#include "tools/core/program_end.h"
#include "tools/core/shared_routines.h"
#include "tools/packets/stored_message.h"

namespace km2 {

namespace {

constexpr char kEndOfFile = '\x1a';
constexpr long long kFirstMessageNumber = 2;
constexpr std::string_view kPacketCounters = "net.idx";

// The packet counter of next hop h in net.idx: advanced for the first
// packet of a run, kept for the packets after it. Taking it writes it back.
File& packetCounters(RunContext& ctx) {
  if (!ctx.packetCounters)
    ctx.packetCounters = ctx.fs.open(ctx.gameFile(kPacketCounters), OpenMode::Binary, Share::DenyNone);
  return *ctx.packetCounters;
}

int packetCounter(RunContext& ctx, int hop, bool take) {
  File& index = packetCounters(ctx);
  const auto offset = static_cast<std::uint64_t>(hop - 1);
  int counter = 0;
  if (index.size() > offset) {
    std::uint8_t byte = 0;
    index.readAt(offset, {&byte, 1});
    counter = byte;
    if (ctx.packetTable[static_cast<std::size_t>(hop)].empty()) ++counter;
    if (counter > 255) counter = 0;
  }
  if (take) {
    const auto byte = static_cast<std::uint8_t>(counter);
    index.writeAt(offset, {&byte, 1});
  }
  return counter;
}

int nextHopOf(RunContext& ctx, int destination, NetmailKind kind) {
  return kind == NetmailKind::Broadcast ? destination : routeFor(ctx.league, destination);
}

std::string messagePath(RunContext& ctx, long long number) {
  return ctx.outboundMailPath + std::to_string(number) + ".msg";
}

// Written under a temporary name: once renamed to its own, the mailer finds
// it whole, also after a power cut.
File writeUnplacedMessage(RunContext& ctx, const std::string& path, const StoredMessage& message) {
  File file = ctx.fs.open(temporaryPath(path), OpenMode::Output, Share::Default);
  file.writeAt(0, asBytes(encodeStoredMessage(message)));  // opened empty
  return file;
}

// A message file as the mailer must find it: whole or not at all. Its name
// survives a power cut once the directory is synced.
void writeMessageFile(RunContext& ctx, long long number, const StoredMessage& message) {
  const std::string path = messagePath(ctx, number);
  writeUnplacedMessage(ctx, path, message).sync();
  ctx.fs.rename(temporaryPath(path), path);
}

// A message text is read as text: up to an end-of-file byte, and without the
// zero bytes that would end an FTS-0001 body early. Its lines end with CR, as
// FidoNet message text does: CR LF and a lone LF become CR.
std::string messageText(std::string content) {
  content.erase(std::min(content.find(kEndOfFile), content.size()));
  std::erase(content, '\0');
  std::string text;
  text.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    text += content[i] == '\n' ? '\r' : content[i];
  }
  return text;
}

std::string controlLines(RunContext& ctx, int hop, int origin, NetmailKind kind) {
  std::string lines = "\x01INTL " + ctx.league.address(hop) + " " + ctx.league.address(origin) + " \r";
  lines += std::string(
               "\x01"
               "FLAGS ") +
           (kind == NetmailKind::Packet ? "KFS" : "KS") + "\r\n";
  const int point = parseFidoAddress(ctx.league.address(hop)).point;
  if (point > 0) lines += "\x01TOPT " + std::to_string(point) + "\r\n";
  return lines;
}

std::string checkedPacketSubject(RunContext& ctx, const std::string& packetPath) {
  const std::string subject = packetSubject(ctx, packetPath);
  if (subject.size() > fieldCapacity(StoredMessage::Width::subject)) {
    ctx.console.setColour(14);
    logLine(ctx, "# Packet path longer than " + std::to_string(fieldCapacity(StoredMessage::Width::subject)) +
                     " characters - the mailer cannot find " + subject);
  }
  return subject;
}

StoredMessage messageFor(RunContext& ctx, int hop, int origin, const std::string& packetPath, NetmailKind kind) {
  const FidoAddress to = parseFidoAddress(ctx.league.address(hop));
  const FidoAddress from = parseFidoAddress(ctx.league.address(origin));
  StoredMessage m;
  using A = StoredMessage::Attribute;
  if (kind == NetmailKind::Packet) {
    m.fromName = kNetmailName;
    m.toName = kNetmailName;
    m.subject = checkedPacketSubject(ctx, packetPath);
    m.attributes = A::privateMessage | A::fileAttached | A::killSent | A::local;
  } else {
    const std::string& sysop = ctx.config.sysopName;
    m.fromName = trimRight(std::string_view(sysop).substr(0, sysop.find('\0')));
    m.toName = "Sysop";
    m.subject = std::string(kNetmailName) + " " + ctx.config.leagueTag.substr(0, 2) + " League";
    m.attributes = A::privateMessage | A::killSent | A::local;
  }
  if (ctx.league.hold[static_cast<std::size_t>(hop)] != 0) m.attributes |= A::holdForPickup;
  m.dateTime = dateLabel(ctx.clock.date()) + "  " + ctx.clock.time();
  m.destinationNode = to.node;
  m.destinationNet = to.net;
  m.originNode = from.node;
  m.originNet = from.net;
  m.text = controlLines(ctx, hop, origin, kind);
  return m;
}

}  // namespace

std::string packetFileName(const RunContext& ctx, int origin, int hop, int counter) {
  return ctx.gamePath + "OUTBOUND\\K2" + ctx.config.leagueTag.substr(0, 2) + formatNumber(origin, 2) +
         formatNumber(hop, 2) + "." + formatNumber(counter, 3);
}

std::string packetSubject(const RunContext& ctx, const std::string& packetPath) {
  const std::string path = ctx.fs.resolve(packetPath, NewNameCase::Keep).string();
  return isBinkley(ctx.config) ? "^" + path : path;
}

long long highWaterMark(RunContext& ctx) {
  const std::optional<File> one = ctx.fs.openIfExists(messagePath(ctx, 1), OpenMode::Input, Share::DenyNone);
  if (!one) return 0;
  const std::optional<StoredMessage> mark = decodeStoredMessage(one->readAll());
  return mark ? mark->replyTo : 0;
}

long long nextMessageNumber(RunContext& ctx) {
  // The run's own messages follow one another: listing the directory again
  // for each would find the number we wrote last, unless another program
  // wrote the next one meanwhile.
  if (ctx.nextMessage > 0 && !ctx.fs.exists(ctx.outboundMailPath + std::to_string(ctx.nextMessage) + ".msg")) {
    return ctx.nextMessage;
  }
  long long highest = 0;
  for (const std::string& name : ctx.fs.listDirectory(ctx.outboundMailPath)) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || !equalsIgnoreCase(std::string_view(name).substr(dot + 1), "MSG")) continue;
    const double number = std::floor(parseLeadingNumber(std::string_view(name).substr(0, dot)));
    if (number > static_cast<double>(highest) && number < 1e15) highest = static_cast<long long>(number);
  }
  // Most tossers of *.MSG directories keep their high-water mark in message 1
  // and never export it nor a message at or below the mark: with the sent
  // messages deleted, the highest file alone would give numbers it skips.
  ctx.nextMessage = std::max({highest + 1, highWaterMark(ctx) + 1, kFirstMessageNumber});
  return ctx.nextMessage;
}

void messageNumbersUsed(RunContext& ctx, long long next) { ctx.nextMessage = next; }

std::string nextPacketPath(RunContext& ctx, int destination, int origin) {
  const int hop = nextHopOf(ctx, destination, NetmailKind::Packet);
  return packetFileName(ctx, origin, hop, packetCounter(ctx, hop, false));
}

std::string syncPacketCounters(RunContext& ctx) {
  packetCounters(ctx).sync();
  return ctx.gameFile(kPacketCounters);
}

std::vector<File> writeUnplacedPacketMessages(RunContext& ctx, const std::vector<PacketMessage>& messages) {
  std::vector<File> unplaced;
  for (const PacketMessage& m : messages) {
    const StoredMessage message = messageFor(ctx, m.hop, ctx.league.ownSystem, m.packetPath, NetmailKind::Packet);
    unplaced.push_back(writeUnplacedMessage(ctx, messagePath(ctx, m.number), message));
  }
  return unplaced;
}

void placePacketMessages(RunContext& ctx, const std::vector<PacketMessage>& messages) {
  if (messages.empty()) return;
  // Gone after a power cut that kept the list but not the temporary's name,
  // or placed already by an earlier carrying out of the list.
  std::vector<PacketMessage> missing;
  for (const PacketMessage& m : messages) {
    const std::string path = messagePath(ctx, m.number);
    if (!renameIfThere(ctx.fs, temporaryPath(path), path)) missing.push_back(m);
  }
  std::vector<File> afresh = writeUnplacedPacketMessages(ctx, missing);
  syncAll(afresh);
  afresh.clear();
  for (const PacketMessage& m : missing) {
    const std::string path = messagePath(ctx, m.number);
    ctx.fs.rename(temporaryPath(path), path);
  }
  ctx.fs.syncDirectory(ctx.outboundMailPath);
}

std::string writeNetmail(RunContext& ctx, int destination, int origin, std::string_view fileName, NetmailKind kind) {
  const int hop = nextHopOf(ctx, destination, kind);
  const int counter = packetCounter(ctx, hop, true);
  const std::string packetPath = packetFileName(ctx, origin, hop, counter);
  const std::string result = kind == NetmailKind::Packet ? packetPath : std::string(fileName);
  ctx.currentMessageFile = result;
  std::string& entry = ctx.packetTable[static_cast<std::size_t>(hop)];
  if (!entry.empty()) return result;

  if (kind == NetmailKind::Broadcast) {
    StoredMessage message = messageFor(ctx, hop, origin, packetPath, kind);
    message.text += messageText(ctx.fs.readWholeFile(fileName, Share::DenyNone));
    const long long number = nextMessageNumber(ctx);
    writeMessageFile(ctx, number, message);
    messageNumbersUsed(ctx, number + 1);
  }

  ctx.console.setColour(7);
  if (ctx.league.name(hop) != ctx.league.name(destination)) {
    ctx.console.setColour(13);
    logLine(ctx, "# Routing packet for " + ctx.league.name(destination) + " via " + ctx.league.name(hop));
  }
  ctx.console.setColour(11);
  entry = result;
  logLine(ctx, "> New mail packet created for " + ctx.league.name(hop));
  return result;
}

}  // namespace km2
