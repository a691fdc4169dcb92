/*
 * Reads a block section by section until its end code, an unknown code or the end of the data.
 * walkBlock runs that loop with each known section skipped, and falls back to counting 255s once a
 * code is unknown.
 */
#include "tools/inbound/block_walk.h"

#include "tools/inbound/sections.h"
#include "tools/packets/packet_format.h"

namespace km2 {

namespace {

constexpr int kEndRun = 5;

BlockEnd passOnRule(PacketReader& in) {
  int run = 0;
  while (const auto byte = in.readByte()) {
    if (*byte == kListEnd) {
      ++run;
      continue;
    }
    // The byte that broke the run is read already, so one more completes the block. Six 255s make
    // a run of 6, which ends nothing.
    if (run == kEndRun) return in.readByte() ? BlockEnd::Ended : BlockEnd::Truncated;
    run = 0;
  }
  return BlockEnd::Truncated;
}

BlockEnd skipRule(PacketReader& in) {
  int run = 0;
  while (const auto byte = in.readByte()) {
    run = *byte == kListEnd ? run + 1 : 0;
    if (run == kEndRun) {
      // The fifth 255 ends the search at once, so a sixth would count as the first of these two
      // bytes.
      in.readBytes(2);
      return BlockEnd::Ended;
    }
  }
  return BlockEnd::Truncated;
}

}  // namespace

BlockEnd readSections(PacketReader& in, const std::function<AfterSection(const InboundSectionKind&)>& section,
                      const std::function<BlockEnd(std::uint8_t code)>& unknown) {
  if (!in.readByte()) return BlockEnd::Truncated;  // the byte after the header
  while (const auto byte = in.readByte()) {
    const auto code = static_cast<SectionCode>(*byte);
    if (code == SectionCode::BlockEnd) {
      return in.readBytes(kBlockEndTail).size() == kBlockEndTail ? BlockEnd::Ended : BlockEnd::Truncated;
    }
    const InboundSectionKind* kind = findSectionKind(code);
    if (!kind) return unknown(*byte);
    if (section(*kind) == AfterSection::Stop) return BlockEnd::Stopped;
  }
  return BlockEnd::Truncated;
}

BlockEnd walkBlock(PacketReader& in, FallbackRule rule) {
  return readSections(
      in,
      [&](const InboundSectionKind& kind) {
        // This must consume the section whole, because the next byte is taken as a section code.
        kind.skip(in);
        return AfterSection::ReadOn;
      },
      [&](std::uint8_t) { return rule == FallbackRule::PassOn ? passOnRule(in) : skipRule(in); });
}

}  // namespace km2
