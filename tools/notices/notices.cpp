/*
 * Builds coloured notice and news texts and appends them either to a local player's file or,
 * framed and scrambled, to the queue for other systems. Local notices go through localNotice and
 * writeLocalNotice; remote ones through scrambleText, queueRecord and openNoticeQueue. Texts from
 * callers pass through blankControls before the line ends are added, so a text cannot start a line
 * of its own. The scramble key is the sending system's number, which a reader of the queue has to
 * know.
 */
#include "tools/notices/notices.h"

#include <algorithm>
#include <array>

#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/core/shared_routines.h"

namespace km2 {

namespace {

constexpr std::size_t kLocalNoticeWidth = 79;
constexpr char kRecordStart = '\xc8';  // 200, also between target and body
constexpr char kRecordEnd = '\xc9';    // 201
constexpr char kNewsTarget = '\x14';   // 20: the target is a file name

std::string colourCode(int colour) { return "~" + formatNumber(colour, 2); }

std::string noticeHeading(RunContext& ctx, std::string_view senderPart) {
  return "~09[" + dateLabel(ctx.clock.date()) + "]" + std::string(senderPart);
}

void writeLocalNotice(RunContext& ctx, int player, const std::string& notice, NoticeKind kind) {
  const std::string name =
      std::string(kind == NoticeKind::Daily ? "maps\\daily." : "maps\\notices.") + std::to_string(player);
  File file = ctx.fs.open(ctx.gameFile(name), OpenMode::Append, Share::DenyRead);
  file.append(notice);
}

File openNoticeQueue(RunContext& ctx) {
  return ctx.fs.open(ctx.gameFile("notices.net"), OpenMode::Binary, Share::DenyRead);
}

// The four extra bytes reserved are the two start marks, the destination and the end mark. No
// lengths are stored, so a reader finds the parts by searching for the marks.
std::string queueRecord(int destination, std::string_view target, std::string_view scrambledBody) {
  std::string record;
  record.reserve(target.size() + scrambledBody.size() + 4);
  record += kRecordStart;
  record += static_cast<char>(destination);
  record += target;
  record += kRecordStart;
  record += scrambledBody;
  record += kRecordEnd;
  return record;
}

std::string localNotice(RunContext& ctx, std::string_view text, int colour, std::string_view sender) {
  const std::string senderPart = sender.empty() ? "" : "~07 From : ~12" + blankControls(sender);
  return noticeHeading(ctx, senderPart) + "\r" + colourCode(colour) +
         blankControls(text.substr(0, std::min(text.size(), kLocalNoticeWidth))) + "\r";
}

}  // namespace

// Key bytes lie in 64 to 127, so bit 7 of the text is left alone and 7-bit text can never turn
// into the marks 200 or 201. With key 3 the first byte has p = 3, 87 & 63 = 23, and key byte 87.
std::string scrambleText(std::string_view text, int key) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Positions count from 1, and the product wraps at 16 bits: key 99 at the 662nd byte gives
    // 65538, so p is 2.
    const std::uint32_t p = (static_cast<std::uint32_t>(key) * static_cast<std::uint32_t>(i + 1)) & 0xFFFF;
    const auto keyByte = static_cast<std::uint8_t>(64 + ((p * 29 + (p >> 6)) & 63));
    out[i] = static_cast<char>(static_cast<std::uint8_t>(out[i]) ^ keyByte);
  }
  return out;
}

void postNotice(RunContext& ctx, std::string_view text, int target, int colour, std::string_view sender,
                NoticeKind kind) {
  const std::string notice = localNotice(ctx, text, colour, sender);
  // The system number check serves as the player range 1 to 99 here. Targets outside it, other
  // than 100, write nothing.
  if (isSystemNumber(target)) {
    writeLocalNotice(ctx, target, notice, kind);
  } else if (target == 100) {
    for (int player = 1; player <= ctx.gameState.playerCount; ++player) {
      if (!ctx.playerNames.isDeleted(player)) writeLocalNotice(ctx, player, notice, kind);
    }
  }
}

void postPlayerNotice(RunContext& ctx, std::string_view text, int player, int colour, std::string_view sender,
                      NoticeKind kind) {
  if (player < 1 || player > ctx.gameState.playerCount) return;
  writeLocalNotice(ctx, player, localNotice(ctx, text, colour, sender), kind);
}

void postRemoteNotice(RunContext& ctx, std::string_view text, std::string_view playerName, int colour,
                      std::string_view sender, int destination) {
  const int own = ctx.league.ownSystem;
  const std::string senderPart =
      sender.empty() ? "" : "~07 From : ~14" + blankControls(sender) + "~07 of ~12" + ctx.league.name(own);
  const std::string body = noticeHeading(ctx, senderPart) + "\r" + colourCode(colour) + blankControls(text) + "\r";
  // Blanking the player name also removes a leading byte 20, so a name cannot be taken for a news
  // file target.
  openNoticeQueue(ctx).append(queueRecord(destination, blankControls(playerName), scrambleText(body, own)));
}

void postRemoteNews(RunContext& ctx, std::string_view text, int target, std::string_view fileName) {
  const int own = ctx.league.ownSystem;
  const std::string target20 = kNewsTarget + std::string(fileName);
  // Scrambled with this system's key, the same for every destination.
  const std::string body = scrambleText(blankControls(text) + "\r\n", own);
  if (!isSystemNumber(target) && target != 100) return;
  // A file name with a control byte names no log file on any system.
  if (blankControls(fileName) != fileName) return;
  File queue = openNoticeQueue(ctx);
  // Each record in one write, so that a reader never meets half a record.
  if (target != 100) {
    queue.append(queueRecord(target, target20, body));
    return;
  }
  // Goes in ascending order and skips the own system and numbers without a name. The queue stays
  // open across the loop.
  for (int system = 1; system <= kMaxSystem; ++system) {
    if (system != own && ctx.league.hasName(system)) queue.append(queueRecord(system, target20, body));
  }
}

// Takes the name without its extension, unlike postRemoteNews, which takes "daily.log" whole.
void appendLog(RunContext& ctx, std::string_view text, std::string_view name) {
  File file = ctx.fs.open(ctx.gameFile(std::string(name) + ".log"), OpenMode::Append, Share::Default);
  file.append(blankControls(text) + "\r\n");
}

}  // namespace km2
