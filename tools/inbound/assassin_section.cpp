// Section 204: assassins sent from another system, kept in assassin.kmr.
#include <array>
#include <limits>
#include <optional>
#include <set>

#include "platform/coding.h"
#include "platform/text_util.h"
#include "tools/core/program_end.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"

namespace km2 {

namespace {

// The first 50 bytes of a 100-byte record of assassin.kmr; the rest is the game's.
struct AssassinOffset {
  static constexpr std::size_t firstName = 0;
  static constexpr std::size_t secondName = 17;
  static constexpr std::size_t firstValue = 34;
  static constexpr std::size_t secondValue = 36;
  static constexpr std::size_t arrival = 38;
  static constexpr std::size_t originSystem = 48;
};
constexpr std::size_t kAssassinSlot = 100;
constexpr std::size_t kAssassinWritten = 50;
constexpr std::size_t kAssassinNameWidth = 17;
constexpr std::size_t kDateWidth = 10;
constexpr std::string_view kFreeRecord = "[None]";

std::array<std::uint8_t, kAssassinWritten> encodeAssassin(const ListRecord& received, std::string_view date,
                                                          int origin) {
  using O = AssassinOffset;
  std::array<std::uint8_t, kAssassinWritten> bytes{};
  const Bytes b(bytes);
  encodeText(b, O::firstName, kAssassinNameWidth, received.first);
  encodeText(b, O::secondName, kAssassinNameWidth, received.second);
  encodeFixed16(b, O::firstValue, static_cast<std::uint8_t>(received.fixed[0]));
  encodeFixed16(b, O::secondValue, static_cast<std::uint8_t>(received.fixed[1]));
  encodeText(b, O::arrival, kDateWidth, date);
  encodeFixed16(b, O::originSystem, origin);
  return bytes;
}

// The records 1 to count whose first name reads "[None]", from one read of the file.
std::set<int> freeRecords(const File& file, int count) {
  const std::string bytes = file.readAll();
  std::set<int> free;
  for (int n = 1; n <= count; ++n) {
    const std::size_t at = static_cast<std::size_t>(n - 1) * kAssassinSlot;
    if (at >= bytes.size()) break;
    if (trimRight(std::string_view(bytes).substr(at, kAssassinNameWidth)) == kFreeRecord) free.insert(n);
  }
  return free;
}

}  // namespace

// The records of one section go into the free records of assassin.kmr first,
// then behind the last one. The count of records in use is kept in memory
// (and in the packet's progress) and gamedata.kmr is rewritten once, when the
// section ends, not once per record.
void readAssassinSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  ctx.console.setColour(10);
  logLine(ctx, "> *** Inbound Assassins ***");
  const int countBefore = ctx.gameState.assassinCount;
  std::optional<File> file;
  std::set<int> free;
  const std::string today = ctx.clock.date();
  readListRecords(in, kAssassinFixedPart, [&](const ListRecord& received) {
    steps.step([&] {
      if (!file) {
        file.emplace(ctx.fs.open(ctx.gameFile("assassin.kmr"), OpenMode::Binary, Share::DenyNone));
        free = freeRecords(*file, ctx.gameState.assassinCount);
      }
      int n = 0;
      if (!free.empty()) {
        n = *free.begin();
        free.erase(free.begin());
      } else {
        // The count is a 16-bit line of gamedata.kmr; a full file takes no more.
        if (ctx.gameState.assassinCount >= std::numeric_limits<std::int16_t>::max()) return;
        n = ++ctx.gameState.assassinCount;
      }
      file->writeAt(static_cast<std::uint64_t>(n - 1) * kAssassinSlot, encodeAssassin(received, today, block.origin));
      // A record that arrives named "[None]" is still a free record for the next one.
      if (trimRight(padRight(received.first, kAssassinNameWidth)) == kFreeRecord) free.insert(n);
    });
  });
  file.reset();
  // Always a step, so that the steps after it keep their numbers when a
  // resumed run finds the count already raised.
  steps.step([&] {
    if (ctx.gameState.assassinCount != countBefore) writeGameState(ctx.fs, ctx.gameFile("gamedata.kmr"), ctx.gameState);
  });
}

}  // namespace km2
