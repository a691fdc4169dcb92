// km2nodes.cfg: the serial settings of each node of the BBS, which the game
// reads when it starts on a node. Record n (from 1) is 128 bytes at
// (n - 1) * 128; the settings take its first 12 bytes.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace km2 {

struct NodeSettings {
  static constexpr std::size_t kRecordSize = 128;
  static constexpr std::size_t kSize = 12;
  struct Offset {
    static constexpr std::size_t comport = 0;
    static constexpr std::size_t irq = 2;
    static constexpr std::size_t lockedBaud = 4;
    static constexpr std::size_t handshake = 8;
    static constexpr std::size_t useFossil = 10;
  };
  static constexpr std::int32_t kMaxLockedBaud = 116000;

  std::int16_t comport = 0;  // 0 local, 1 COM1, ...
  std::int16_t irq = 0;      // 0 the port's default
  std::int32_t lockedBaud = 0;
  std::int16_t handshake = 0;  // 0 none, 1 XON/XOFF, 2 CTS/RTS, 3 both
  std::int16_t useFossil = 0;

  bool operator==(const NodeSettings&) const = default;
};

inline constexpr int kMaxNode = 9999;

// Node n's settings, with every value out of its range read as 0; a node
// never written reads as all 0.
NodeSettings readNodeSettings(FileSystem& fs, int node);
// Writes node n's record; the bytes of the record after the settings stay as they were.
void writeNodeSettings(FileSystem& fs, int node, const NodeSettings& settings);

}  // namespace km2
