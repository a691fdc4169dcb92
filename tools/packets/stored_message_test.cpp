/*
 * Checks address parsing and the stored message layout. The expected offsets and sizes are written
 * out as plain numbers instead of taken from StoredMessage, so that a changed constant fails here
 * even when encoder and decoder still agree with each other.
 */
#include "tools/packets/stored_message.h"

#include <gtest/gtest.h>

#include "platform/coding.h"

namespace km2 {
namespace {

// Covers a missing point, a point of 0, a missing zone and text without any number, which must
// give 0 in every part.
TEST(FidoAddressTest, Parts) {
  struct Case {
    std::string text;
    FidoAddress want;
  };
  const std::vector<Case> cases = {
      {"2:250/10", {2, 250, 10, 0}},     {"2:250/10.5", {2, 250, 10, 5}}, {"1:3634/12.0", {1, 3634, 12, 0}},
      {"21:1/100.17", {21, 1, 100, 17}}, {"250/10", {0, 250, 10, 0}},     {"junk", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const FidoAddress a = parseFidoAddress(c.text);
    EXPECT_EQ(a.zone, c.want.zone) << c.text;
    EXPECT_EQ(a.net, c.want.net) << c.text;
    EXPECT_EQ(a.node, c.want.node) << c.text;
    EXPECT_EQ(a.point, c.want.point) << c.text;
  }
}

// The numbers are chosen to show mistakes: 0x1234 has two different bytes and so reveals a swapped
// order, and 40000 lies above 32767 and so reveals a signed read.
TEST(StoredMessageTest, FieldsAtTheirOffsets) {
  StoredMessage m;
  m.fromName = "Kestrelmoor II";
  m.toName = "Sysop";
  m.subject = "/bbs/outbound/K2AB0102.000";
  m.dateTime = "22 Dec 26  10:30:15";
  m.destinationNode = 10;
  m.originNode = 0x1234;
  m.originNet = 40000;
  m.destinationNet = 250;
  m.replyTo = 0x0507;
  m.attributes = 0x0391;
  m.text = "\x01TEXT\r";
  const std::string bytes = encodeStoredMessage(m);
  // The text is 6 bytes long: the 0x01 byte, four letters and the carriage return.
  ASSERT_EQ(bytes.size(), 190u + 6u);
  const ConstBytes b = asBytes(bytes);
  EXPECT_EQ(bytes.substr(0, 36), "Kestrelmoor II" + std::string(22, '\0'));
  EXPECT_EQ(bytes.substr(36, 36), "Sysop" + std::string(31, '\0'));
  EXPECT_EQ(bytes.substr(72, 72), m.subject + std::string(72 - m.subject.size(), '\0'));
  // The date has 19 characters, so a single zero byte fills its field of 20.
  EXPECT_EQ(bytes.substr(144, 20), m.dateTime + std::string(1, '\0'));
  EXPECT_EQ(decodeFixedU16(b, 164), 0);
  EXPECT_EQ(decodeFixedU16(b, 166), 10);
  EXPECT_EQ(decodeFixedU16(b, 168), 0x1234);
  EXPECT_EQ(decodeFixedU16(b, 170), 0);
  EXPECT_EQ(decodeFixedU16(b, 172), 40000);
  EXPECT_EQ(decodeFixedU16(b, 174), 250);
  // Bytes 176 to 183 belong to no named field and must stay zero.
  EXPECT_EQ(bytes.substr(176, 8), std::string(8, '\0'));
  EXPECT_EQ(decodeFixedU16(b, 184), 0x0507);
  // Attributes 0x0391 must lie low byte first: 0x91, then 0x03.
  EXPECT_EQ(b[186], 0x91);
  EXPECT_EQ(b[187], 0x03);
  EXPECT_EQ(decodeFixedU16(b, 188), 0);
  EXPECT_EQ(bytes.substr(190), "\x01TEXT\r");
}

// The 36 characters of toName are the boundary case: exactly the field width, yet one must go to
// leave room for the closing zero.
TEST(StoredMessageTest, TextsAreCutToTheirWidthLessOne) {
  StoredMessage m;
  m.fromName = std::string(50, 'f');
  m.toName = std::string(36, 't');
  m.subject = std::string(80, 's');
  m.dateTime = std::string(25, 'd');
  const std::string bytes = encodeStoredMessage(m);
  EXPECT_EQ(bytes.substr(0, 36), std::string(35, 'f') + '\0');
  EXPECT_EQ(bytes.substr(36, 36), std::string(35, 't') + '\0');
  EXPECT_EQ(bytes.substr(72, 72), std::string(71, 's') + '\0');
  EXPECT_EQ(bytes.substr(144, 20), std::string(19, 'd') + '\0');
  EXPECT_EQ(bytes.size(), 190u);
}

// Numbers above 32767 must come back positive, and the text must come back whole, with its control
// byte and closing carriage return.
TEST(StoredMessageTest, DecodedAsWritten) {
  StoredMessage m;
  m.fromName = "Kestrelmoor II";
  m.toName = "Kestrelmoor II";
  m.subject = "^/bbs/outbound/K2AB0102.000";
  m.dateTime = "22 Dec 26  10:30:15";
  m.destinationNode = 65000;
  m.originNode = 7;
  m.originNet = 40000;
  m.destinationNet = 250;
  m.replyTo = 12;
  m.attributes = 0x0391;
  m.text = "\x01INTL 1:2/3 1:2/4 \r";
  const std::optional<StoredMessage> back = decodeStoredMessage(encodeStoredMessage(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fromName, m.fromName);
  EXPECT_EQ(back->toName, m.toName);
  EXPECT_EQ(back->subject, m.subject);
  EXPECT_EQ(back->dateTime, m.dateTime);
  EXPECT_EQ(back->destinationNode, 65000);
  EXPECT_EQ(back->originNode, 7);
  EXPECT_EQ(back->originNet, 40000);
  EXPECT_EQ(back->destinationNet, 250);
  EXPECT_EQ(back->replyTo, 12);
  EXPECT_EQ(back->attributes, 0x0391);
  EXPECT_EQ(back->text, m.text);
  // A field without its zero byte ends at its width.
  std::string full = encodeStoredMessage(m);
  // Overwrites all of fromName, its closing zero included; the decoded name must stop at 36 and
  // not run on into toName.
  std::fill_n(full.begin(), 36, 'x');
  EXPECT_EQ(decodeStoredMessage(full)->fromName, std::string(36, 'x'));
  // One byte short of the 190-byte header.
  EXPECT_FALSE(decodeStoredMessage(full.substr(0, 189)));
}

}  // namespace
}  // namespace km2
