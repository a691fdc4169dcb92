/*
 * Cuts one system's block out of the bytes of net.plr and turns it into a date and a list of
 * entries; the block is a zero-filled copy, so the decoding steps need no length checks for a
 * short file.
 */
#include "gamefiles/net_players.h"

#include <algorithm>

namespace km2 {

NetPlayerBlock netPlayerBlock(ConstBytes file, int system) {
  NetPlayerBlock block{};
  const std::uint64_t start = NetPlayerFile::blockOffset(system);
  // System 3 starts at 12800: a 13000-byte file gives it 200 bytes, and the rest stay zero.
  if (start < file.size()) {
    const auto have = std::min<std::uint64_t>(NetPlayerFile::kBlockSize, file.size() - start);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(start), have, block.begin());
  }
  return block;
}

std::string netPlayerDate(const NetPlayerBlock& block) { return decodeText(block, 0, NetPlayerFile::kDateWidth); }

NetPlayerEntry decodeNetPlayerEntry(ConstBytes entry) {
  using O = NetPlayerFile::Offset;
  NetPlayerEntry e;
  std::copy_n(entry.begin() + O::name, e.name.size(), e.name.begin());
  e.experience = decodeFixed32(entry, O::experience);
  e.classCode = entry[O::classCode];
  e.joustGold = decodeFixed32(entry, O::joustGold);
  e.bounty = decodeFixed32(entry, O::bounty);
  e.turnsTotal = decodeFixed32(entry, O::turnsTotal);
  e.duelGold = decodeFixed32(entry, O::duelGold);
  return e;
}

std::vector<NetPlayerEntry> netPlayerEntries(const NetPlayerBlock& block) {
  std::vector<NetPlayerEntry> entries;
  entries.reserve(NetPlayerFile::kEntriesPerBlock);
  for (std::size_t n = 0; n < NetPlayerFile::kEntriesPerBlock; ++n) {
    const ConstBytes entry =
        ConstBytes(block).subspan(NetPlayerFile::kDateWidth + n * NetPlayerFile::kEntrySize, NetPlayerFile::kEntrySize);
    // Zero fill from a short file ends the list here too; entry 99 ends at byte 6346, inside the
    // block.
    if (entry[0] == 0) break;
    entries.push_back(decodeNetPlayerEntry(entry));
  }
  return entries;
}

}  // namespace km2
