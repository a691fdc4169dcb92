// The readers of the sections of a block for this system. Each is called
// just after the section's code byte and reads exactly its section.
#pragma once

#include "tools/driver/run_context.h"
#include "tools/inbound/block_header.h"
#include "tools/inbound/packet_reader.h"

namespace km2 {

enum class SectionOutcome { Continue, StopPacket };

void readPlayerListSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);            // 202
SectionOutcome readNodelistSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);    // 203
void readAssassinSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);              // 204
void readListRequestSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);           // 205
void readNoticeSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);                // 206
void readGoldSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);                  // 207
SectionOutcome readConfigDataSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);  // 208
void readSpellSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);                 // 209
void readCastleListSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);            // 210
void readTimeDataSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);              // 212
void readReturnedTimeDataSection(RunContext& ctx, const BlockHeader& block, PacketReader& in);      // 213
void readBountySection(RunContext& ctx, const BlockHeader& block, PacketReader& in);                // 214
void readArmySection(RunContext& ctx, const BlockHeader& block, PacketReader& in);                  // 215

}  // namespace km2
