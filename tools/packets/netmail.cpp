#include "tools/packets/netmail.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "platform/dos_path.h"
#include "platform/errors.h"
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
// The tossers read the number of N.msg as an unsigned 32-bit number.
constexpr long long kLastMessageNumber = 0xFFFFFFFF;
constexpr std::string_view kMessageExtension = "MSG";
constexpr std::string_view kPacketCounters = "net.idx";

// The packet counter of next hop h in net.idx: advanced for the first
// packet of a run, kept for the packets after it. Taking it writes it back.
RunContext::PacketCounters& packetCounters(RunContext& ctx) {
  if (!ctx.packetCounters) {
    File file = ctx.fs.open(ctx.gameFile(kPacketCounters), OpenMode::Binary, Share::DenyNone);
    std::string bytes = file.readAll();
    ctx.packetCounters = RunContext::PacketCounters{std::move(file), std::move(bytes)};
  }
  return *ctx.packetCounters;
}

int packetCounter(RunContext& ctx, int hop, bool take) {
  RunContext::PacketCounters& index = packetCounters(ctx);
  const auto offset = static_cast<std::size_t>(hop - 1);
  int counter = 0;
  if (index.bytes.size() > offset) {
    counter = static_cast<std::uint8_t>(index.bytes[offset]);
    if (ctx.packetTable[static_cast<std::size_t>(hop)].empty()) ++counter;
    if (counter > 255) counter = 0;
  }
  if (take) {
    const auto byte = static_cast<std::uint8_t>(counter);
    index.file.writeAt(offset, {&byte, 1});
    // A write past the end leaves zeros between, as the file reads them.
    if (index.bytes.size() <= offset) index.bytes.resize(offset + 1, '\0');
    index.bytes[offset] = static_cast<char>(byte);
  }
  return counter;
}

int nextHopOf(RunContext& ctx, int destination, NetmailKind kind) {
  return kind == NetmailKind::Broadcast ? destination : routeFor(ctx.league, destination);
}

std::string messagePath(RunContext& ctx, long long number) {
  return ctx.outboundMailPath + std::to_string(number) + ".msg";
}

// The number of a name N.msg (any case); none for any other name.
std::optional<long long> messageNumberOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || !equalsIgnoreCase(name.substr(dot + 1), kMessageExtension)) {
    return std::nullopt;
  }
  const double number = std::floor(parseLeadingNumber(name.substr(0, dot)));
  if (number < 1 || number >= 1e15) return std::nullopt;
  return static_cast<long long>(number);
}

// A stray name past the tossers' numbers would carry every later message
// past them too: it is left out, and the sysop told once a run.
void tellOfStrayMessage(RunContext& ctx, const std::string& name) {
  if (ctx.strayMessageTold) return;
  ctx.strayMessageTold = true;
  ctx.console.setColour(14);
  logLine(ctx, "# " + name + " in the mail directory lies past message number " + std::to_string(kLastMessageNumber) +
                   " - left out of the numbering");
}

// The numbers of the messages in the mail directory, within the tossers' range.
std::set<long long> messageNumbersTaken(RunContext& ctx) {
  std::set<long long> taken;
  for (const std::string& name : ctx.fs.listDirectory(ctx.outboundMailPath)) {
    const std::optional<long long> number = messageNumberOf(name);
    if (!number) continue;
    if (*number > kLastMessageNumber) {
      tellOfStrayMessage(ctx, name);
    } else {
      taken.insert(*number);
    }
  }
  return taken;
}

// One above the highest number taken and above the high-water mark, from 2:
// most tossers of *.MSG directories keep their mark in message 1 and never
// export it nor a message at or below the mark, and with the sent messages
// deleted, the highest file alone would give numbers they skip. The lowest
// free one above the mark once the highest is the last.
long long numberAfter(RunContext& ctx, const std::set<long long>& taken) {
  const long long lowest = std::max(highWaterMark(ctx) + 1, kFirstMessageNumber);
  const long long next = taken.empty() ? lowest : std::max(*taken.rbegin() + 1, lowest);
  if (next <= kLastMessageNumber) return next;
  long long free = lowest;
  for (auto it = taken.lower_bound(free); it != taken.end() && *it == free; ++it) ++free;
  return free;
}

// Where a message is written whole before it takes its number: a name of
// this system's own (the packet's, or for a text message its destination's),
// which another game sharing the mail directory never writes.
std::string unplacedMessagePath(RunContext& ctx, std::string_view ownName) {
  return temporaryPath(ctx.outboundMailPath + std::string(ownName) + ".msg");
}

std::string_view lastComponent(std::string_view path) { return path.substr(path.find_last_of("\\/") + 1); }

std::string unplacedPacketMessagePath(RunContext& ctx, const std::string& packetPath) {
  return unplacedMessagePath(ctx, lastComponent(packetPath));
}

File writeUnplacedMessage(RunContext& ctx, const std::string& unplacedPath, const StoredMessage& message) {
  File file = ctx.fs.open(unplacedPath, OpenMode::Output, Share::Default);
  file.writeAt(0, asBytes(encodeStoredMessage(message)));  // opened empty
  return file;
}

// The message at unplacedPath takes the number, or where another program's
// message has taken that one meanwhile (a tosser, another game sharing the
// directory), the next free one: it never replaces one. Returns the number.
long long placeMessage(RunContext& ctx, const std::string& unplacedPath, long long number) {
  // Names that refuse a message without being one (a directory N.msg).
  std::set<long long> refused;
  while (!ctx.fs.renameNoReplace(unplacedPath, messagePath(ctx, number))) {
    refused.insert(number);
    std::set<long long> taken = messageNumbersTaken(ctx);
    taken.insert(refused.begin(), refused.end());
    number = numberAfter(ctx, taken);
  }
  messageNumbersUsed(ctx, std::max(ctx.nextMessage, number + 1));
  return number;
}

// As placeMessage, for a message whose temporary may be gone: false then.
bool placeMessageIfThere(RunContext& ctx, const std::string& unplacedPath, long long number) {
  try {
    placeMessage(ctx, unplacedPath, number);
    return true;
  } catch (const DosError& e) {
    if (e.code() != kFileNotFound) throw;
    return false;
  }
}

// A message file as the mailer must find it: whole or not at all. Its name
// survives a power cut once the directory is synced.
void writeMessageFile(RunContext& ctx, int destination, const StoredMessage& message) {
  const std::string unplaced = unplacedMessagePath(
      ctx, "K2" + ctx.config.leagueTag.substr(0, 2) + ctx.league.ownSystemText + formatNumber(destination, 2));
  writeUnplacedMessage(ctx, unplaced, message).sync();
  placeMessage(ctx, unplaced, nextMessageNumber(ctx));
}

// A message of the tools in the mail directory for a packet of a commit.
struct PlacedMessage {
  long long number;
  bool current;  // attaches the packet where it is now, not where a moved game had it
};

// The messages that attach packets of messages already, by packet: placed
// by an earlier carrying out of the same commit, under the number it was
// given or another one.
std::map<std::string, PlacedMessage> placedMessages(RunContext& ctx, const std::vector<PacketMessage>& messages) {
  std::map<std::string, const PacketMessage*> byName;
  for (const PacketMessage& m : messages) byName.emplace(toUpperAscii(lastComponent(m.packetPath)), &m);
  std::map<std::string, PlacedMessage> placed;
  for (const std::string& name : ctx.fs.listDirectory(ctx.outboundMailPath)) {
    const std::optional<long long> number = messageNumberOf(name);
    if (!number) continue;
    const std::optional<File> file = ctx.fs.openIfExists(ctx.outboundMailPath + name, OpenMode::Input, Share::DenyNone);
    if (!file) continue;
    std::string header(StoredMessage::kHeaderSize, '\0');
    header.resize(file->readAt(0, {reinterpret_cast<std::uint8_t*>(header.data()), header.size()}));
    const std::optional<StoredMessage> message = decodeStoredMessage(header);
    if (!message || message->fromName != kNetmailName ||
        (message->attributes & StoredMessage::Attribute::fileAttached) == 0) {
      continue;
    }
    const auto packet = byName.find(toUpperAscii(lastComponent(message->subject)));
    if (packet == byName.end()) continue;
    const std::string subject = packetSubject(ctx, packet->second->packetPath);
    placed[packet->second->packetPath] = {
        *number, message->subject == subject.substr(0, fieldCapacity(StoredMessage::Width::subject))};
  }
  return placed;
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
  if (ctx.nextMessage > 0 && ctx.nextMessage <= kLastMessageNumber &&
      !ctx.fs.exists(messagePath(ctx, ctx.nextMessage))) {
    return ctx.nextMessage;
  }
  ctx.nextMessage = numberAfter(ctx, messageNumbersTaken(ctx));
  return ctx.nextMessage;
}

void messageNumbersUsed(RunContext& ctx, long long next) { ctx.nextMessage = next; }

std::string nextPacketPath(RunContext& ctx, int destination, int origin) {
  const int hop = nextHopOf(ctx, destination, NetmailKind::Packet);
  return packetFileName(ctx, origin, hop, packetCounter(ctx, hop, false));
}

std::string syncPacketCounters(RunContext& ctx) {
  packetCounters(ctx).file.sync();
  return ctx.gameFile(kPacketCounters);
}

std::vector<File> writeUnplacedPacketMessages(RunContext& ctx, const std::vector<PacketMessage>& messages) {
  std::vector<File> unplaced;
  for (const PacketMessage& m : messages) {
    const StoredMessage message = messageFor(ctx, m.hop, ctx.league.ownSystem, m.packetPath, NetmailKind::Packet);
    unplaced.push_back(writeUnplacedMessage(ctx, unplacedPacketMessagePath(ctx, m.packetPath), message));
  }
  return unplaced;
}

void placePacketMessages(RunContext& ctx, const std::vector<PacketMessage>& messages, Placing placing) {
  if (messages.empty()) return;
  const std::map<std::string, PlacedMessage> placed =
      placing == Placing::Again ? placedMessages(ctx, messages) : std::map<std::string, PlacedMessage>{};
  // Gone after a power cut that kept the list but not the unplaced name, or
  // placed by a game that has moved since: its message is made again, the
  // latter in place of the old one.
  std::vector<PacketMessage> afresh;
  for (const PacketMessage& m : messages) {
    const std::string unplaced = unplacedPacketMessagePath(ctx, m.packetPath);
    const auto found = placed.find(m.packetPath);
    if (found != placed.end() && found->second.current) {
      // A second name of a placed message, where the file system placed it by a link.
      ctx.fs.removeIfExists(unplaced);
    } else if (found != placed.end()) {
      afresh.push_back({m.hop, m.packetPath, found->second.number});
    } else if (!placeMessageIfThere(ctx, unplaced, m.number)) {
      afresh.push_back(m);
    }
  }
  std::vector<File> written = writeUnplacedPacketMessages(ctx, afresh);
  syncAll(written);
  written.clear();
  for (const PacketMessage& m : afresh) {
    const std::string unplaced = unplacedPacketMessagePath(ctx, m.packetPath);
    if (placed.contains(m.packetPath)) {
      ctx.fs.rename(unplaced, messagePath(ctx, m.number));
    } else {
      placeMessage(ctx, unplaced, m.number);
    }
  }
}

bool isOwnUnplacedMessage(const RunContext& ctx, std::string_view name) {
  const std::string own = "K2" + ctx.config.leagueTag.substr(0, 2) + ctx.league.ownSystemText;
  return name.ends_with(kTemporarySuffix) && name.size() >= own.size() &&
         equalsIgnoreCase(name.substr(0, own.size()), own);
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
    writeMessageFile(ctx, hop, message);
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
