// The sections that this system knows, and their readers for a block for
// this system. Each reader is called just after the section's code byte,
// reads exactly its section, and makes each of its changes as one step of the
// packet's progress.
#pragma once

#include <string_view>
#include <vector>

#include "tools/core/run_context.h"
#include "tools/inbound/block_header.h"
#include "tools/inbound/packet_progress.h"
#include "tools/inbound/packet_reader.h"
#include "tools/packets/packet_format.h"

namespace km2 {

enum class SectionOutcome { Continue, StopPacket };

struct InboundSectionKind {
  SectionCode code;
  std::string_view name;
  // Reads the section without applying it: the walk of a block passed on or
  // skipped. It must stop where apply stops.
  void (*skip)(PacketReader& in);
  SectionOutcome (*apply)(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps);
};

// One row per section code. A code without a row is unknown data.
const std::vector<InboundSectionKind>& inboundSectionKinds();

// The row of code; nullptr for a code this system does not know.
const InboundSectionKind* findSectionKind(SectionCode code);

void readPlayerListSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                           PacketProgress& steps);  // 202
SectionOutcome readNodelistSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                                   PacketProgress& steps);  // 203
void readAssassinSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                         PacketProgress& steps);  // 204
void readListRequestSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                            PacketProgress& steps);  // 205
void readNoticeSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                       PacketProgress& steps);  // 206
void readGoldSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                     PacketProgress& steps);  // 207
SectionOutcome readConfigDataSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                                     PacketProgress& steps);  // 208
void readSpellSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                      PacketProgress& steps);  // 209
void readCastleListSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                           PacketProgress& steps);  // 210
void readCastleCommandSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                              PacketProgress& steps);  // 211
void readTimeDataSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                         PacketProgress& steps);  // 212
void readReturnedTimeDataSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                                 PacketProgress& steps);  // 213
void readBountySection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                       PacketProgress& steps);  // 214
void readArmySection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                     PacketProgress& steps);  // 215

}  // namespace km2
