/*
 * Ties each section code of a packet to its name, to a function that walks over its body and to
 * one that applies it. The walking functions run the readers of section_format with a callback
 * that does nothing, so they find a section's end by the format rules kept there. findSectionKind
 * picks the row for a code from the one table that inboundSectionKinds builds.
 */
#include "tools/inbound/sections.h"

#include <algorithm>

#include "tools/inbound/section_format.h"

namespace km2 {

namespace {

using SectionReader = void (*)(RunContext&, const BlockHeader&, PacketReader&, PacketProgress&);

// Most readers never stop the packet.
template <SectionReader read>
SectionOutcome continuing(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  // The reader is a template argument, so each one wrapped gives a plain function with the
  // signature of those that return an outcome themselves.
  read(ctx, block, in, steps);
  return SectionOutcome::Continue;
}

template <class Record>
void ignore(const Record&) {}

// The size is a template argument because a row's walking function is given the reader alone.
template <std::size_t fixedPart>
void skipListRecords(PacketReader& in) {
  readListRecords(in, fixedPart, ignore<ListRecord>);
}
void skipNoticeRecords(PacketReader& in) { readNoticeRecords(in, ignore<NoticeRecord>); }
// Keeping 0 entries sends the whole list to the quick walk, which builds no entry.
void skipPlayerList(PacketReader& in) { readPlayerList(in, 0, ignore<PlayerListEntry>); }
void skipCastleList(PacketReader& in) { readCastleList(in, ignore<CastleListEntry>); }
void skipCastleCommands(PacketReader& in) { readCastleCommands(in, ignore<CastleCommand>); }
// The result is dropped here and below, so data that ended early show only in where the reader
// stands.
void skipUpToListEnd(PacketReader& in) { readUpToListEnd(in); }
void skipConfigData(PacketReader& in) { readConfigData(in); }
void skipTimeData(PacketReader& in) { readTimeData(in); }
void skipOneByte(PacketReader& in) { in.readByte(); }

}  // namespace

const std::vector<InboundSectionKind>& inboundSectionKinds() {
  // Built on the first call and kept until the program ends. The nodelist and config data readers
  // stand without continuing because they return their own outcome and so can stop the packet.
  static const std::vector<InboundSectionKind> kinds = {
      {SectionCode::PlayerList, "player list", skipPlayerList, continuing<readPlayerListSection>},
      {SectionCode::Nodelist, "nodelist", skipUpToListEnd, readNodelistSection},
      {SectionCode::Assassins, "assassins", skipListRecords<kAssassinFixedPart>, continuing<readAssassinSection>},
      {SectionCode::ListRequest, "list request", skipOneByte, continuing<readListRequestSection>},
      {SectionCode::Notices, "notices", skipNoticeRecords, continuing<readNoticeSection>},
      {SectionCode::Gold, "gold", skipListRecords<kGoldFixedPart>, continuing<readGoldSection>},
      {SectionCode::ConfigData, "config data", skipConfigData, readConfigDataSection},
      {SectionCode::Spells, "spells", skipListRecords<kSpellFixedPart>, continuing<readSpellSection>},
      {SectionCode::CastleList, "castle list", skipCastleList, continuing<readCastleListSection>},
      {SectionCode::CastleCommands, "castle commands", skipCastleCommands, continuing<readCastleCommandSection>},
      {SectionCode::TimeData, "time data", skipTimeData, continuing<readTimeDataSection>},
      {SectionCode::ReturnedTimeData, "returned time data", skipTimeData, continuing<readReturnedTimeDataSection>},
      {SectionCode::Bounty, "bounty", skipListRecords<kBountyFixedPart>, continuing<readBountySection>},
      {SectionCode::Army, "army", skipListRecords<kArmyFixedPart>, continuing<readArmySection>},
  };
  return kinds;
}

// Gives null for a code without a row, so test the result before use. The pointer leads into the
// static table and must not be deleted.
const InboundSectionKind* findSectionKind(SectionCode code) {
  const std::vector<InboundSectionKind>& kinds = inboundSectionKinds();
  const auto row =
      std::find_if(kinds.begin(), kinds.end(), [code](const InboundSectionKind& kind) { return kind.code == code; });
  return row == kinds.end() ? nullptr : &*row;
}

}  // namespace km2
