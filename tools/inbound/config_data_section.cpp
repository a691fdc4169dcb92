// Section 208: the game options that the coordinator keeps equal in the league.
#include "platform/coding.h"
#include "tools/core/config_record.h"
#include "tools/core/program_end.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"

namespace km2 {

namespace {

// Turns take two bytes, and the four options after them one byte each, six bytes in all.
struct ConfigDataOffset {
  static constexpr std::size_t turnsPerCharacter = 0;
  static constexpr std::size_t joustsPerDay = 2;
  static constexpr std::size_t deadPlayersWait = 3;
  static constexpr std::size_t duelsPerDay = 4;
  static constexpr std::size_t distanceBetweenCastles = 5;
};

constexpr int kDefaultDuels = 3;

void storeConfigData(ConfigRecord& config, const std::string& data) {
  using O = ConfigDataOffset;
  const ConstBytes b = asBytes(data);
  config.turnsPerCharacter = decodeFixed16(b, O::turnsPerCharacter);
  config.joustsPerDay = b[O::joustsPerDay];
  config.deadPlayersWait = static_cast<char>(b[O::deadPlayersWait]);
  const int duels = b[O::duelsPerDay];
  // 1 and 99 are kept; 0 and 100 to 255 become 3.
  config.duelsPerDay = static_cast<std::int16_t>(duels >= 1 && duels <= 99 ? duels : kDefaultDuels);
  config.distanceBetweenCastles = b[O::distanceBetweenCastles];
}

}  // namespace

// The data are read before the sender is checked, but nothing is stored until the origin proves to
// be the coordinator. Any other origin stops the whole packet, even when the section held no data.
SectionOutcome readConfigDataSection(RunContext& ctx, const BlockHeader& block, PacketReader& in,
                                     PacketProgress& steps) {
  const std::optional<std::string> data = readConfigData(in);
  if (block.origin != kCoordinator) {
    ctx.console.setColour(10);
    logLine(ctx, "# *** Config data from unauthorised system - deleting file ***");
    return SectionOutcome::StopPacket;
  }
  // With no data from the coordinator, the options stay as they are and the packet goes on.
  if (!data) return SectionOutcome::Continue;
  // Stored in memory on every read, so that a resumed run goes on with them.
  storeConfigData(ctx.config, *data);
  // Only the file write is a step. Moving the store in memory into it would leave a resumed run
  // that passes over this step with the options it started with.
  steps.step([&] { writeConfigFile(ctx.fs, "km2.cfg", ctx.config); });
  ctx.console.setColour(3);
  logLine(ctx, "> *** Config data ***");
  return SectionOutcome::Continue;
}

}  // namespace km2
