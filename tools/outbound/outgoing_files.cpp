/*
 * Pairs each outgoing game file with its section code, label and sort function, and runs that
 * table over the game directory. For each entry the work copy is settled first, then read whole
 * and split by destination, and its dropped records are logged. An entry with neither file present
 * is skipped. The results keep table order and point into the table, which is static and so
 * outlives them.
 */
#include "tools/outbound/outgoing_files.h"

#include <utility>

#include "tools/core/program_end.h"

namespace km2 {

const std::vector<OutgoingFileKind>& outgoingFileKinds() {
  static const std::vector<OutgoingFileKind> kinds = {
      {"assass.net", "assass.out", SectionCode::Assassins, "+ Assassins", 12, true, sortAssassins},
      {"notices.net", "notices.out", SectionCode::Notices, "+ Notices", 12, true, sortNotices},
      {"gold.net", "gold.out", SectionCode::Gold, "+ Gold", 12, true, sortGold},
      {"spell.net", "spell.out", SectionCode::Spells, "+ Spells", 12, true, sortSpells},
      {"castcom.net", "castcom.out", SectionCode::CastleCommands, "+ Castle Commands", 12, true, sortCastleCommands},
      {"date.net", "date.out", SectionCode::ReturnedTimeData, "+ Reflected Date", 5, false, sortReturnedDates},
      {"outbount.net", "outbount.out", SectionCode::Bounty, "+ Bounty", 12, true, sortBounties},
      {"ibbs\\army.net", "ibbs\\army.out", SectionCode::Army, "+ Army", 12, true, sortArmies},
  };
  return kinds;
}

std::vector<TakenFile> takeOutgoingFiles(RunContext& ctx) {
  std::vector<TakenFile> taken;
  for (const OutgoingFileKind& kind : outgoingFileKinds()) {
    const std::string workPath = ctx.gameFile(kind.workName);
    // The rename is done only when no work copy exists, so it has nothing to overwrite.
    if (!ctx.fs.exists(workPath)) {
      const std::string path = ctx.gameFile(kind.name);
      if (!ctx.fs.exists(path)) continue;
      ctx.fs.rename(path, workPath);
    }
    // A write lock waits for a game node that opened the file before it was
    // renamed and is still writing to it.
    const std::string content = ctx.fs.readWholeFile(workPath, Share::DenyWrite);
    SortedRecords sorted = kind.sort(content);
    const int colour = ctx.console.foreground();
    for (const std::string& why : sorted.dropped) {
      ctx.console.setColour(12);
      logLine(ctx, "# Record dropped from " + std::string(kind.name) + ": " + why);
      ctx.console.setColour(colour);
    }
    // Added even when every record was dropped, so that the work path is still handed on, with
    // empty payloads.
    taken.push_back({&kind, workPath, std::move(sorted.byDestination)});
  }
  return taken;
}

}  // namespace km2
