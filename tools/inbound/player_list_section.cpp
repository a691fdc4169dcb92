// Section 202: a system's player list, stored in its block of net.plr for the
// league rankings.
#include <optional>

#include "gamefiles/net_players.h"
#include "platform/text_util.h"
#include "tools/core/program_end.h"
#include "tools/core/shared_routines.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"

namespace km2 {

namespace {

constexpr std::size_t kSystemBlock = NetPlayerFile::kBlockSize;
constexpr std::size_t kSystemBlocks = NetPlayerFile::kBlocks;
constexpr std::size_t kEntrySize = NetPlayerFile::kEntrySize;
constexpr std::size_t kNameWidth = NetPlayerFile::kNameWidth;
constexpr std::size_t kDateWidth = NetPlayerFile::kDateWidth;
// The block's last entry is the end entry.
constexpr std::size_t kMostEntries = NetPlayerFile::kEntriesPerBlock - 1;

void appendEntry(std::string& block, const PlayerListEntry& entry) {
  // A longer name cannot be stored; "#" keeps the slot as a deleted player.
  const std::string_view name = entry.name.size() > kNameWidth ? "#" : std::string_view(entry.name);
  const bool deleted = !name.empty() && name[0] == '#';
  block += name;
  block.append(kNameWidth - name.size(), ' ');
  if (deleted) {
    block.append(kPlayerDataSize, '\0');
  } else {
    block += entry.data;
  }
  block += "    ";
}

}  // namespace

void readPlayerListSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  std::optional<File> file;
  steps.step([&] {
    file.emplace(ctx.fs.open(ctx.gameFile("net.plr"), OpenMode::Binary, Share::DenyNone));
    if (file->size() == 0) {
      ctx.console.setColours(15, 0);
      logLine(ctx, "! Creating new network database....please be patient");
      // Its full size at once, so that every block lands inside the file,
      // and stored at once: a disk too full for it stops this run, before
      // anything of the list is applied, not a later writer.
      file->reserve(kSystemBlocks * kSystemBlock);
    }
  });
  ctx.console.setColour(9);
  ctx.console.print("> Player list");
  std::string stored = padRight(dateNotAfterToday(block.date, ctx.clock.date()), kDateWidth);
  stored.reserve(kSystemBlock);
  readPlayerList(in, kMostEntries, [&](const PlayerListEntry& entry) { appendEntry(stored, entry); });
  stored += std::string(kEntrySize, '\0');
  steps.step([&] {
    if (!file) file.emplace(ctx.fs.open(ctx.gameFile("net.plr"), OpenMode::Binary, Share::DenyNone));
    file->writeAt(NetPlayerFile::blockOffset(block.origin), asBytes(stored));
  });
  ctx.console.printLine(" - Complete");
}

}  // namespace km2
