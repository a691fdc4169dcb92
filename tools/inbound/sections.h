// The readers of the sections of a block for this system. Each is called
// just after the section's code byte, reads exactly its section, and makes
// each of its changes as one step of the packet's progress.
#pragma once

#include "tools/core/run_context.h"
#include "tools/inbound/block_header.h"
#include "tools/inbound/packet_progress.h"
#include "tools/inbound/packet_reader.h"

namespace km2 {

enum class SectionOutcome { Continue, StopPacket };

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
