// Record files addressed by slot number from 1, where a slot may be larger
// than the record it holds (players: 932-byte records in 1000-byte slots).
// A slot that lies past the end of the file reads as zero bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_system.h"

namespace km2 {

template <std::size_t RecordSize, std::size_t SlotSize>
class SlotFile {
  static_assert(RecordSize <= SlotSize);

 public:
  using Record = std::array<std::uint8_t, RecordSize>;

  explicit SlotFile(File& file) : file_(file) {}

  static std::uint64_t offsetOf(std::uint64_t slot) { return (slot - 1) * SlotSize; }

  Record read(std::uint64_t slot) const {
    Record record{};
    file_.readAt(offsetOf(slot), record);
    return record;
  }
  void write(std::uint64_t slot, const Record& record) { file_.writeAt(offsetOf(slot), record); }

  // Slots first to first + count - 1 in one read, cut at the end of the file.
  std::vector<std::uint8_t> readSlots(std::uint64_t first, std::uint64_t count) const {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count * SlotSize));
    bytes.resize(file_.readAt(offsetOf(first), bytes));
    return bytes;
  }
  // Slot n (from 1) of what readSlots gave; bytes past its end read as zero.
  static Record recordIn(ConstBytes slots, std::uint64_t n) {
    Record record{};
    const std::uint64_t start = offsetOf(n);
    if (start < slots.size()) {
      const auto have = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(RecordSize, slots.size() - start));
      std::copy_n(slots.begin() + static_cast<std::ptrdiff_t>(start), have, record.begin());
    }
    return record;
  }

  // Slots that hold at least their record's bytes; the last may end early.
  std::uint64_t completeSlots() const {
    const std::uint64_t size = file_.size();
    return size < RecordSize ? 0 : (size - RecordSize) / SlotSize + 1;
  }

 private:
  File& file_;
};

}  // namespace km2
