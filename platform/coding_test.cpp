/*
 * Checks the little-endian integer codecs, the fixed-width text fields and the string helpers
 * against known bytes and by converting back.
 */
#include "platform/coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace km2 {
namespace {

TEST(CodingTest, FixedWidthIntegersAreLittleEndianTwosComplement) {
  std::array<std::uint8_t, 8> buf{};
  encodeFixed16(buf, 0, -2);
  encodeFixed32(buf, 2, -123456789);
  EXPECT_EQ(buf[0], 0xFE);
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(buf[2], 0xEB);  // -123456789 = 0xF8A432EB
  EXPECT_EQ(buf[5], 0xF8);
  EXPECT_EQ(decodeFixed16(buf, 0), -2);
  EXPECT_EQ(decodeFixedU16(buf, 0), 0xFFFE);
  EXPECT_EQ(decodeFixed32(buf, 2), -123456789);
}

TEST(CodingTest, TextFieldsArePaddedWithBlanksAndCut) {
  std::array<std::uint8_t, 6> buf{};
  encodeText(buf, 1, 4, "ab");
  // The field covers bytes 1 to 4; bytes 0 and 5 lie outside it and must stay zero, whether the
  // text is padded or cut.
  EXPECT_EQ(decodeText(buf, 0, 6), std::string("\0ab  \0", 6));
  encodeText(buf, 1, 4, "abcdefg");
  EXPECT_EQ(decodeText(buf, 1, 4), "abcd");
  EXPECT_EQ(buf[5], 0);
}

TEST(CodingTest, AppendedNumbersMatchTheSpanCodecs) {
  std::string out;
  appendFixed16(out, 0x1234);
  appendFixed32(out, -1);
  ASSERT_EQ(out.size(), 6u);
  // The 16-bit number takes bytes 0 and 1, so the 32-bit one starts at offset 2.
  EXPECT_EQ(decodeFixed16(asBytes(out), 0), 0x1234);
  EXPECT_EQ(decodeFixed32(asBytes(out), 2), -1);
}

TEST(CodingTest, BytesBecomeAStringOfTheSameLengthZeroAndHighBytesIncluded) {
  // Zero bytes would end a C string and high bytes are negative where char is signed, so both are
  // covered.
  const std::array<std::uint8_t, 5> bytes{0x00, 0x41, 0xff, 0x00, 0x80};
  const std::string text = asString(bytes);
  EXPECT_EQ(text, std::string("\0A\xff\0\x80", 5));
  const ConstBytes back = asBytes(text);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin(), bytes.end()));
  EXPECT_EQ(asString({}), "");
}

}  // namespace
}  // namespace km2
