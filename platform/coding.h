// Fixed-width little-endian codecs on byte spans. Every record format of the
// game is encoded and decoded through these, never by casting structs, so the
// layout on disk is exactly the one the game and the league peers use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace km2 {

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

inline std::uint16_t decodeFixedU16(ConstBytes b, std::size_t off) {
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
inline std::int16_t decodeFixed16(ConstBytes b, std::size_t off) {
  return static_cast<std::int16_t>(decodeFixedU16(b, off));
}
inline std::uint32_t decodeFixedU32(ConstBytes b, std::size_t off) {
  return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
         (static_cast<std::uint32_t>(b[off + 2]) << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}
inline std::int32_t decodeFixed32(ConstBytes b, std::size_t off) {
  return static_cast<std::int32_t>(decodeFixedU32(b, off));
}

inline void encodeFixed16(Bytes b, std::size_t off, std::int32_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  b[off] = static_cast<std::uint8_t>(u & 0xFF);
  b[off + 1] = static_cast<std::uint8_t>(u >> 8);
}
inline void encodeFixed32(Bytes b, std::size_t off, std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  b[off] = static_cast<std::uint8_t>(u & 0xFF);
  b[off + 1] = static_cast<std::uint8_t>((u >> 8) & 0xFF);
  b[off + 2] = static_cast<std::uint8_t>((u >> 16) & 0xFF);
  b[off + 3] = static_cast<std::uint8_t>(u >> 24);
}

// A fixed-width text field exactly as stored: blanks and zero bytes included.
inline std::string decodeText(ConstBytes b, std::size_t off, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(b.data() + off), width);
}

// Stores a text into a fixed-width field: cut to the width, padded with blanks.
inline void encodeText(Bytes b, std::size_t off, std::size_t width, std::string_view text) {
  const std::size_t kept = std::min(width, text.size());
  std::copy_n(text.data(), kept, b.begin() + static_cast<std::ptrdiff_t>(off));
  std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(off + kept), width - kept, static_cast<std::uint8_t>(' '));
}

// Byte string helpers for building packet payloads.
inline void appendFixed16(std::string& out, std::int32_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>(u >> 8));
}
inline void appendFixed32(std::string& out, std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

inline ConstBytes asBytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }
// The bytes as a string, zero bytes and all: for file contents built from records.
inline std::string asString(ConstBytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace km2
