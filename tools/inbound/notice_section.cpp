// Section 206: notices for players of this system, the whole land, or a news log.
#include "gamefiles/player_names.h"
#include "platform/dos_path.h"
#include "tools/core/program_end.h"
#include "tools/inbound/notice_target.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"
#include "tools/notices/notices.h"

namespace km2 {

namespace {

constexpr std::string_view kEveryPlayer = "#ALL";
constexpr char kNewsTarget = '\x14';  // byte 20: a file name follows
// The activity log is held open by this run and is no news log of the game.
constexpr std::string_view kActivityLog = "kmtools.log";

void appendTo(RunContext& ctx, const std::string& name, std::string_view text) {
  File file = ctx.fs.open(ctx.gameFile(name), OpenMode::Append, Share::Exclusive);
  file.append(text);
}

void noticeForEveryPlayer(RunContext& ctx, std::string_view text) {
  {
    File all = ctx.fs.open(ctx.gameFile("maps\\notices.0"), OpenMode::Output, Share::Default);
    all.append(text);
  }
  for (int player = 1; player <= ctx.gameState.playerCount; ++player) {
    if (!ctx.playerNames.isDeleted(player)) appendTo(ctx, "maps\\notices." + std::to_string(player), text);
  }
}

void deliverNotice(RunContext& ctx, std::string_view target, std::string_view text) {
  if (target == kEveryPlayer) {
    noticeForEveryPlayer(ctx, text);
  } else if (!target.empty() && target[0] == kNewsTarget) {
    const std::string_view name = target.substr(1);
    if (isPlainLogName(name) && !equalsIgnoreCase(name, kActivityLog)) appendTo(ctx, std::string(name), text);
  } else if (const int player = findPlayer(ctx.playerNames, target); player > 0) {
    appendTo(ctx, "maps\\notices." + std::to_string(player), text);
  }
}

}  // namespace

void readNoticeSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  ctx.console.setColour(10);
  logLine(ctx, "> *** Inbound Notices ***");
  readNoticeRecords(in, [&](const NoticeRecord& record) {
    steps.step([&] { deliverNotice(ctx, record.target, scrambleText(record.scrambledText, block.origin)); });
  });
}

}  // namespace km2
