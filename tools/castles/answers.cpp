#include "tools/castles/answers.h"

#include <string>

#include "platform/text_util.h"
#include "tools/core/shared_routines.h"

namespace km2 {

namespace {

// One entry in one write, the file held exclusively meanwhile.
void appendEntry(RunContext& ctx, std::string_view name, const std::string& entry) {
  ctx.fs.open(ctx.gameFile(name), OpenMode::Append, Share::Exclusive).append(entry);
}

// Names come from other systems: a line end in one would shift every entry after it.
std::string line(std::string_view text) { return blankControls(text) + "\r\n"; }

}  // namespace

void queueGold(RunContext& ctx, std::string_view player, std::string_view text, std::int64_t amount, int destination) {
  appendEntry(ctx, "gold.net",
              line(player) + line(text) + line(printedNumber(amount)) + line(printedNumber(destination)));
}

void queueCastleCommand(RunContext& ctx, int destination, std::string_view player, char letter,
                        std::initializer_list<long long> values) {
  appendEntry(
      ctx, "castcom.net",
      line(printedNumber(destination)) + line(player) + line(std::string(1, letter)) + line(printZones(values)));
}

void queueArmy(RunContext& ctx, std::string_view player, std::string_view text, const Army& army, int destination) {
  appendEntry(ctx, "ibbs\\army.net",
              line(player) + line(text) + line(printedNumber(army.guards)) + line(printedNumber(army.commanders)) +
                  line(printedNumber(army.bowmen)) + line(printedNumber(army.catapults)) +
                  line(printedNumber(destination)));
}

}  // namespace km2
