/*
 * Tells whether a packet has been received before, by its name and a fingerprint made of its size
 * and signature. The list on disk is decoded line by line into a ReceivedIndex, which keeps a set
 * of fingerprints for each name and answers check(). ReceivedPackets loads that index when it is
 * built; add and addAll then write new lines to the list and put the same keys into the index, so
 * both must change together for later checks to hold.
 */
#include "tools/inbound/received_packets.h"

#include <algorithm>

#include "platform/text_input.h"
#include "tools/packets/packet_signature.h"

namespace km2 {

namespace {
constexpr std::string_view kReceivedList = "ibbs\\infile.lst";
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kDateWidth = 10;
}  // namespace

// The four hex digits are filled from the last to the first, with leading zeros kept: size 1234
// and signature 0x00af give "1234-00af".
std::string packetFingerprint(const PacketIdentity& packet) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string signature(4, '0');
  for (int i = 3, value = packet.signature; i >= 0; --i, value >>= 4)
    signature[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return std::to_string(packet.size) + "-" + signature;
}

// A file of fewer than two bytes, or one whose last two cannot be read in full, keeps signature 0.
PacketIdentity packetIdentity(std::string name, const File& file) {
  PacketIdentity identity{std::move(name), file.size(), 0};
  std::uint8_t signature[2] = {};
  if (identity.size >= 2 && file.readAt(identity.size - 2, signature) == 2)
    identity.signature = storedSignature(signature);
  return identity;
}

PacketIdentity packetIdentity(std::string name, std::string_view bytes) {
  return {std::move(name), bytes.size(),
          bytes.size() >= 2 ? storedSignature(asBytes(bytes).last(2)) : std::uint16_t{0}};
}

// Cut from the right, as the name has a fixed width: "12-22-2026 1234-00af K2KM0402.001" has 33
// characters, so the name starts at 21 and the first 20 are split at their blank. Without a
// fingerprint only the date stands before the name, no blank is found and the fingerprint stays
// empty.
std::optional<ReceivedLine> decodeReceivedLine(std::string_view line) {
  if (line.size() < kNameWidth) return std::nullopt;
  const std::size_t nameAt = line.size() - kNameWidth;
  // The date, then the fingerprint, each with its blank, stand before the name.
  const std::string_view before = line.substr(0, nameAt > 0 ? nameAt - 1 : 0);
  const std::size_t blank = before.find(' ');
  const std::string_view date = before.substr(0, std::min(blank, kDateWidth));
  const std::string_view fingerprint = blank == std::string_view::npos ? std::string_view() : before.substr(blank + 1);
  return ReceivedLine{std::string(date), std::string(fingerprint), std::string(line.substr(nameAt))};
}

ReceivedIndex ReceivedIndex::of(std::string_view listContent) {
  ReceivedIndex index;
  TextInput lines(listContent);
  while (!lines.atEnd()) {
    if (const std::optional<ReceivedLine> line = decodeReceivedLine(lines.readLine()))
      index.insert({line->name, line->fingerprint});
  }
  return index;
}

Receipt ReceivedIndex::check(std::string_view name, std::string_view fingerprint) const {
  const auto found = fingerprints_.find(name);
  if (found == fingerprints_.end()) return Receipt::New;
  const std::set<std::string>& seen = found->second;
  // A line listed without a fingerprint cannot tell packets of its name apart, so it makes each of
  // them a duplicate.
  if (seen.contains(std::string()) || seen.contains(std::string(fingerprint))) return Receipt::Duplicate;
  return Receipt::NewUnderOldName;
}

ReceivedIndex receivedIndex(RunContext& ctx) {
  std::optional<File> list = ctx.fs.openIfExists(ctx.gameFile(kReceivedList), OpenMode::Input, Share::DenyNone);
  return list ? ReceivedIndex::of(list->readAll()) : ReceivedIndex{};
}

ReceivedPackets::ReceivedPackets(RunContext& ctx)
    : ctx_(ctx),
      index_(ReceivedIndex::of(ctx.fs.open(ctx.gameFile(kReceivedList), OpenMode::Binary, Share::DenyNone).readAll())) {
}

std::string ReceivedPackets::lineFor(const ReceivedKey& key) const {
  std::string line = ctx_.clock.date() + " ";
  if (!key.fingerprint.empty()) line += key.fingerprint + " ";
  return line + key.name;
}

std::string ReceivedPackets::listPath() const { return ctx_.gameFile(kReceivedList); }

void ReceivedPackets::add(const ReceivedKey& key) {
  ctx_.fs.open(listPath(), OpenMode::Append, Share::Exclusive).append(lineFor(key) + "\r\n");
  remember(key);
}

File ReceivedPackets::addAll(const std::vector<ReceivedKey>& keys) {
  std::string lines;
  for (const ReceivedKey& key : keys) {
    lines += lineFor(key) + "\r\n";
    remember(key);
  }
  File list = ctx_.fs.open(listPath(), OpenMode::Binary, Share::Exclusive);
  // A line a power cut tore (zeros, or cut short) is not carried in front
  // of the next one; its packet's journal lists it again.
  // The last byte tells: the whole list is read again only when it is torn.
  std::uint8_t last = '\n';
  if (const std::uint64_t size = list.size(); size > 0) list.readAt(size - 1, Bytes(&last, 1));
  if (last != '\n') {
    const std::string content = list.readAll();
    const std::size_t end = content.find_last_of('\n');
    // Keeps everything up to the last line end: "abc\r\nde" is cut to 5 bytes, and a list with no
    // line end at all is emptied.
    list.truncate(end == std::string::npos ? 0 : end + 1);
  }
  if (!lines.empty()) list.append(lines);
  return list;
}

void ReceivedPackets::remember(const ReceivedKey& key) {
  // As the line will be read back: a name shorter than 12 characters is
  // never found again.
  if (const std::optional<ReceivedLine> line = decodeReceivedLine(lineFor(key)))
    index_.insert({line->name, line->fingerprint});
}

}  // namespace km2
