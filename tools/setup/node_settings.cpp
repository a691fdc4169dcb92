#include "tools/setup/node_settings.h"

#include <array>

#include "platform/coding.h"
#include "platform/dos_path.h"

namespace km2 {

namespace {
constexpr std::string_view kNodesFile = "km2nodes.cfg";
using Off = NodeSettings::Offset;

std::uint64_t recordOffset(int node) { return static_cast<std::uint64_t>(node - 1) * NodeSettings::kRecordSize; }

template <typename T>
T inRangeOrZero(T value, T low, T high) {
  return value < low || value > high ? T{0} : value;
}
}  // namespace

NodeSettings readNodeSettings(FileSystem& fs, int node) {
  std::array<std::uint8_t, NodeSettings::kSize> b{};
  if (std::optional<File> file = fs.openIfExists(kNodesFile, OpenMode::Input, Share::DenyNone)) {
    file->readAt(recordOffset(node), b);
  }
  NodeSettings s;
  // A stored comport of 100 is kept, though 99 is the most one can type.
  s.comport = inRangeOrZero<std::int16_t>(decodeFixed16(b, Off::comport), 0, 100);
  s.irq = inRangeOrZero<std::int16_t>(decodeFixed16(b, Off::irq), 0, 15);
  s.lockedBaud = inRangeOrZero<std::int32_t>(decodeFixed32(b, Off::lockedBaud), 0, NodeSettings::kMaxLockedBaud);
  s.handshake = inRangeOrZero<std::int16_t>(decodeFixed16(b, Off::handshake), 0, 3);
  s.useFossil = inRangeOrZero<std::int16_t>(decodeFixed16(b, Off::useFossil), 0, 1);
  return s;
}

void writeNodeSettings(FileSystem& fs, int node, const NodeSettings& s) {
  File file = fs.open(kNodesFile, OpenMode::Binary, Share::DenyNone);
  // The whole record is written, as the game's record file has whole records.
  std::array<std::uint8_t, NodeSettings::kRecordSize> record{};
  file.readAt(recordOffset(node), record);
  const Bytes b(record);
  encodeFixed16(b, Off::comport, s.comport);
  encodeFixed16(b, Off::irq, s.irq);
  encodeFixed32(b, Off::lockedBaud, s.lockedBaud);
  encodeFixed16(b, Off::handshake, s.handshake);
  encodeFixed16(b, Off::useFossil, s.useFossil);
  file.writeAt(recordOffset(node), record);
  // Saved means saved through a power cut too.
  file.sync();
  file.close();
  fs.syncDirectory(dosDirectoryOf(kNodesFile));
}

}  // namespace km2
