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
    static constexpr std::size_t fromName = 0, toName = 36, subject = 72, dateTime = 144, timesRead = 164,
                                 destinationNode = 166, originNode = 168, cost = 170, originNet = 172,
                                 destinationNet = 174, attributes = 186, nextReply = 188;
  };
  struct Width {
    static constexpr std::size_t fromName = 36, toName = 36, subject = 72, dateTime = 20;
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
  std::uint16_t attributes = 0;
  std::string text;  // control lines and body; no closing zero byte
};

// Each header text is cut to its width less one, so that a zero byte always
// ends it and the fields after it stay at their offsets.
std::string encodeStoredMessage(const StoredMessage& message);

// A stored message as a mailer or this system left it: each header text up
// to its first zero byte; empty when the file is shorter than the header.
std::optional<StoredMessage> decodeStoredMessage(std::string_view bytes);

// The longest text a header field of this width holds.
constexpr std::size_t fieldCapacity(std::size_t width) { return width - 1; }

}  // namespace km2
