/*
 * Converts 42-byte town records to TownRecord values and back, and searches a file of them from
 * the start; since encoding begins from the bytes kept at decoding, a round trip changes just the
 * named fields.
 */
#include "gamefiles/town_record.h"

#include <algorithm>
#include <array>

namespace km2 {

namespace {
using Off = TownRecord::Offset;
constexpr int kMaxTowns = 99;

// Three digits, hundreds first; each is its character code minus 48, as the game stores it.
int decodeDigits(ConstBytes b, std::size_t off) {
  // "098" gives 0 + 90 + 8 = 98; a byte that is no digit still counts, a blank as 32 - 48 = -16.
  return 100 * (b[off] - 48) + 10 * (b[off + 1] - 48) + (b[off + 2] - 48);
}

void encodeDigits(Bytes b, std::size_t off, int value) {
  b[off] = static_cast<std::uint8_t>(48 + value / 100 % 10);
  b[off + 1] = static_cast<std::uint8_t>(48 + value / 10 % 10);
  b[off + 2] = static_cast<std::uint8_t>(48 + value % 10);
}
}  // namespace

TownRecord decodeTown(ConstBytes b) {
  TownRecord t;
  t.name = decodeText(b, Off::name, TownRecord::kNameWidth);
  t.flags = b[Off::flags];
  t.x = decodeDigits(b, Off::x);
  t.y = decodeDigits(b, Off::y);
  std::copy_n(b.begin(), TownRecord::kSize, t.raw.begin());
  return t;
}

std::array<std::uint8_t, TownRecord::kSize> encodeTown(const TownRecord& town) {
  // Must come before the fields are written over it; a town that was never decoded starts from
  // zero bytes here.
  std::array<std::uint8_t, TownRecord::kSize> b = town.raw;
  encodeText(b, Off::name, TownRecord::kNameWidth, town.name);
  b[Off::flags] = town.flags;
  encodeDigits(b, Off::x, town.x);
  encodeDigits(b, Off::y, town.y);
  return b;
}

std::optional<TownRecord> findStartingTown(const File& towns) {
  std::optional<TownRecord> town;
  std::array<std::uint8_t, TownRecord::kSize> bytes{};
  for (int i = 0; i < kMaxTowns; ++i) {
    // A short read stops before decoding, so town keeps the last whole record.
    if (towns.readAt(static_cast<std::uint64_t>(i) * TownRecord::kSize, bytes) < TownRecord::kSize) break;
    town = decodeTown(bytes);
    if (town->isStartingTown()) break;
  }
  return town;
}

}  // namespace km2
