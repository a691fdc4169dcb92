// The FTS-0001 stored message (".MSG") that the front-end mailer sends, and
// the FidoNet address numbers it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km2 {

struct FidoAddress {
  int zone = 0;
  int net = 0;
  int node = 0;
  int point = 0;
};

// zone:net/node[.point] as written in the nodelist; missing parts are 0.
FidoAddress parseFidoAddress(std::string_view text);

struct StoredMessage {
  static constexpr std::size_t kHeaderSize = 190;
  struct Offset {
    static constexpr std::size_t fromName = 0;
    static constexpr std::size_t toName = 36;
    static constexpr std::size_t subject = 72;
    static constexpr std::size_t dateTime = 144;
    static constexpr std::size_t timesRead = 164;
    static constexpr std::size_t destinationNode = 166;
    static constexpr std::size_t originNode = 168;
    static constexpr std::size_t cost = 170;
    static constexpr std::size_t originNet = 172;
    static constexpr std::size_t destinationNet = 174;
    static constexpr std::size_t replyTo = 184;  // in message 1, the tossers' high-water mark
    static constexpr std::size_t attributes = 186;
    static constexpr std::size_t nextReply = 188;
  };
  struct Width {
    static constexpr std::size_t fromName = 36;
    static constexpr std::size_t toName = 36;
    static constexpr std::size_t subject = 72;
    static constexpr std::size_t dateTime = 20;
  };
  struct Attribute {
    static constexpr std::uint16_t privateMessage = 0x0001, fileAttached = 0x0010, killSent = 0x0080, local = 0x0100,
                                   holdForPickup = 0x0200;
  };

  std::string fromName;
  std::string toName;
  std::string subject;
  std::string dateTime;
  int destinationNode = 0;
  int originNode = 0;
  int originNet = 0;
  int destinationNet = 0;
  int replyTo = 0;
  std::uint16_t attributes = 0;
  std::string text;  // control lines and body; no closing zero byte
};

// Each field ends at or before the next one begins.
static_assert(StoredMessage::Offset::fromName + StoredMessage::Width::fromName <= StoredMessage::Offset::toName);
static_assert(StoredMessage::Offset::toName + StoredMessage::Width::toName <= StoredMessage::Offset::subject);
static_assert(StoredMessage::Offset::subject + StoredMessage::Width::subject <= StoredMessage::Offset::dateTime);
static_assert(StoredMessage::Offset::dateTime + StoredMessage::Width::dateTime <= StoredMessage::Offset::timesRead);
static_assert(StoredMessage::Offset::timesRead + 2 <= StoredMessage::Offset::destinationNode);
static_assert(StoredMessage::Offset::destinationNode + 2 <= StoredMessage::Offset::originNode);
static_assert(StoredMessage::Offset::originNode + 2 <= StoredMessage::Offset::cost);
static_assert(StoredMessage::Offset::cost + 2 <= StoredMessage::Offset::originNet);
static_assert(StoredMessage::Offset::originNet + 2 <= StoredMessage::Offset::destinationNet);
static_assert(StoredMessage::Offset::destinationNet + 2 <= StoredMessage::Offset::attributes);
static_assert(StoredMessage::Offset::attributes + 2 <= StoredMessage::Offset::nextReply);
static_assert(StoredMessage::Offset::nextReply + 2 <= StoredMessage::kHeaderSize);

// Each header text is cut to its width less one, so that a zero byte always
// ends it and the fields after it stay at their offsets.
std::string encodeStoredMessage(const StoredMessage& message);

// A stored message as a mailer or this system left it: each header text up
// to its first zero byte; empty when the file is shorter than the header.
std::optional<StoredMessage> decodeStoredMessage(std::string_view bytes);

// The longest text a header field of this width holds.
constexpr std::size_t fieldCapacity(std::size_t width) { return width - 1; }

}  // namespace km2
