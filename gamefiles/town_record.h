// towns.kmr: the game's towns, 42-byte records. plyredit looks for the
// starting town; the demo's game stand-in makes towns for a trial league.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/coding.h"
#include "platform/file_system.h"

namespace km2 {

struct TownRecord {
  static constexpr std::size_t kSize = 42;
  static constexpr std::size_t kNameWidth = 31;
  struct Offset {
    static constexpr std::size_t name = 0;
    static constexpr std::size_t flags = 31;
    static constexpr std::size_t x = 34;
    static constexpr std::size_t y = 37;
  };

  std::string name;  // 31 bytes as stored
  std::uint8_t flags = 0;
  int x = 0;
  int y = 0;

  // As read; the bytes the game does not read (32, 33, 40, 41) survive a rewrite.
  std::array<std::uint8_t, kSize> raw{};

  bool isStartingTown() const { return (flags & 1) != 0; }
};

TownRecord decodeTown(ConstBytes bytes);  // bytes.size() >= kSize
// Positions from 0 to 999.
std::array<std::uint8_t, TownRecord::kSize> encodeTown(const TownRecord& town);

// The first of the first 99 towns that is flagged as the starting town, or
// the last one read when none is; nullopt for a file without a whole record.
std::optional<TownRecord> findStartingTown(const File& towns);

}  // namespace km2
