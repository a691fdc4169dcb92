/*
 * Converts address text to numbers, and a message to its stored bytes and back. Encoding fills a
 * zeroed 190-byte header at fixed offsets and appends the text; decoding reads the same offsets
 * and takes what follows the header as text. Both take their offsets and widths from
 * StoredMessage, so a layout change there reaches both.
 */
#include "tools/packets/stored_message.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/coding.h"
#include "platform/text_input.h"

namespace km2 {

namespace {

// Rounds to the nearest whole number and turns a result outside 0 to 65535 into 0, so a part such
// as 70000 cannot spill out of a 16-bit header field.
int numberOf(std::string_view text) {
  const double value = std::nearbyint(parseLeadingNumber(text));
  return value >= 0 && value <= 65535 ? static_cast<int>(value) : 0;
}

// Without the test, npos + 1 would wrap to 0 and a missing separator would return the whole text
// instead of nothing.
std::string_view after(std::string_view text, std::size_t pos) {
  return pos == std::string_view::npos ? std::string_view{} : text.substr(pos + 1);
}

}  // namespace

FidoAddress parseFidoAddress(std::string_view text) {
  FidoAddress address;
  const std::size_t colon = text.find(':');
  const std::string_view netAndRest = colon == std::string_view::npos ? text : text.substr(colon + 1);
  if (colon != std::string_view::npos) address.zone = numberOf(text.substr(0, colon));
  const std::size_t slash = netAndRest.find('/');
  // With no slash, slash is npos and the whole rest is read as the net, leaving node and point 0.
  address.net = numberOf(netAndRest.substr(0, slash));
  const std::string_view nodeAndPoint = after(netAndRest, slash);
  const std::size_t dot = nodeAndPoint.find('.');
  address.node = numberOf(nodeAndPoint.substr(0, dot));
  address.point = numberOf(after(nodeAndPoint, dot));
  return address;
}

std::string encodeStoredMessage(const StoredMessage& m) {
  using O = StoredMessage::Offset;
  using W = StoredMessage::Width;
  // Zeroed so that the fields not set below (timesRead, cost, nextReply) and the unused end of
  // each text are stored as zero bytes.
  std::array<std::uint8_t, StoredMessage::kHeaderSize> header{};
  const Bytes b(header);
  auto text = [&](std::size_t offset, std::size_t width, const std::string& value) {
    std::copy_n(value.begin(), std::min(value.size(), fieldCapacity(width)), header.begin() + offset);
  };
  text(O::fromName, W::fromName, m.fromName);
  text(O::toName, W::toName, m.toName);
  text(O::subject, W::subject, m.subject);
  text(O::dateTime, W::dateTime, m.dateTime);
  encodeFixed16(b, O::destinationNode, m.destinationNode);
  encodeFixed16(b, O::originNode, m.originNode);
  encodeFixed16(b, O::originNet, m.originNet);
  encodeFixed16(b, O::destinationNet, m.destinationNet);
  encodeFixed16(b, O::replyTo, m.replyTo);
  encodeFixed16(b, O::attributes, m.attributes);
  // The length is passed explicitly, as the header contains zero bytes that would otherwise end
  // the string early.
  std::string out(reinterpret_cast<const char*>(header.data()), header.size());
  out += m.text;
  return out;
}

std::optional<StoredMessage> decodeStoredMessage(std::string_view bytes) {
  using O = StoredMessage::Offset;
  using W = StoredMessage::Width;
  // The fixed-offset reads and substr calls below rely on a full header being present.
  if (bytes.size() < StoredMessage::kHeaderSize) return std::nullopt;
  const ConstBytes b = asBytes(bytes);
  auto text = [&](std::size_t offset, std::size_t width) {
    const std::string_view field = bytes.substr(offset, width);
    return std::string(field.substr(0, field.find('\0')));
  };
  StoredMessage m;
  m.fromName = text(O::fromName, W::fromName);
  m.toName = text(O::toName, W::toName);
  m.subject = text(O::subject, W::subject);
  m.dateTime = text(O::dateTime, W::dateTime);
  m.destinationNode = decodeFixedU16(b, O::destinationNode);
  m.originNode = decodeFixedU16(b, O::originNode);
  m.originNet = decodeFixedU16(b, O::originNet);
  m.destinationNet = decodeFixedU16(b, O::destinationNet);
  m.replyTo = decodeFixedU16(b, O::replyTo);
  m.attributes = decodeFixedU16(b, O::attributes);
  m.text = std::string(bytes.substr(StoredMessage::kHeaderSize));
  return m;
}

}  // namespace km2
