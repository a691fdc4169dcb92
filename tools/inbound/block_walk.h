// Finding the end of a block that is passed on or skipped, without applying
// any of it. Known sections are read as their readers read them; only after a
// code this system does not know does a byte pattern decide, because payload
// bytes can form the pattern too (a gold amount of -1 before the list end).
#pragma once

#include <cstdint>
#include <functional>

#include "tools/inbound/packet_reader.h"

namespace km2 {

enum class BlockEnd { Ended, Stopped, Truncated };

enum class FallbackRule {
  PassOn,  // a byte other than 255 after exactly five 255s, then one more byte
  Skip,    // five 255s in a row, then two more bytes
};

// Reads from just after the header's LF to just after the block's end.
BlockEnd walkBlock(PacketReader& in, FallbackRule rule);

struct InboundSectionKind;

// Whether a block is read on after one of its sections.
enum class AfterSection { ReadOn, Stop };

// The one reading of a block's sections, from just after the header's LF:
// each section whose code this system knows goes to section, which reads it
// whole and says whether the block goes on (Stop ends it as Stopped); the
// first code it does not know goes to unknown, which says how the block ends.
BlockEnd readSections(PacketReader& in, const std::function<AfterSection(const InboundSectionKind&)>& section,
                      const std::function<BlockEnd(std::uint8_t code)>& unknown);

}  // namespace km2
