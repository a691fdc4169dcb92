// The mail directory as crashmail scans it: it holds message numbers in 32
// bits, and with MSG_HIGHWATER exports only those above the mark it keeps
// in message 1.
#include <cmath>
#include <cstdint>
#include <map>

#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/league/setup_check.h"
#include "tools/packets/netmail.h"

namespace km2 {

namespace {

constexpr double kNumbersCrashmailHolds = 4294967296.0;  // 2^32
constexpr long long kHighWaterMessage = 1;

std::string mailDirectory(const RunContext& ctx) { return ctx.outboundMailPath.empty() ? "." : ctx.outboundMailPath; }

// Each N.msg of the mail directory by its number, as OUTBOUND reads them.
std::map<double, std::string> numberedMessages(RunContext& ctx) {
  std::map<double, std::string> messages;
  if (!ctx.fs.isDirectory(mailDirectory(ctx))) return messages;
  for (const std::string& name : ctx.fs.listDirectory(mailDirectory(ctx))) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || !equalsIgnoreCase(std::string_view(name).substr(dot + 1), "MSG")) continue;
    messages[std::floor(parseLeadingNumber(std::string_view(name).substr(0, dot)))] = name;
  }
  return messages;
}

std::optional<StoredMessage> readMessage(RunContext& ctx, const std::string& name) {
  std::optional<File> file = ctx.fs.openIfExists(ctx.outboundMailPath + name, OpenMode::Input, Share::DenyNone);
  return file ? decodeStoredMessage(file->readAll()) : std::nullopt;
}

}  // namespace

bool isLeagueMessage(const RunContext& ctx, const StoredMessage& message) {
  const std::string broadcast = std::string(kNetmailName) + " " + ctx.config.leagueTag.substr(0, 2) + " League";
  return message.fromName == kNetmailName || message.subject == broadcast;
}

void checkMessageNumbers(RunContext& ctx, Problems& problems) {
  const std::map<double, std::string> messages = numberedMessages(ctx);
  if (messages.empty() || messages.rbegin()->first + 1 < kNumbersCrashmailHolds) return;
  const std::string& highest = messages.rbegin()->second;
  // The tools number their own messages below 2^32 and past the stray one;
  // crashmail still cannot hold a number that high.
  addWarning(problems, shownHostPath(ctx, ctx.outboundMailPath + highest),
             "numbered at the end of what crashmail can hold (2^32 - 1) or beyond; the tools number their messages "
             "below it, but move it out of the mail directory");
}

void checkHighWaterMark(RunContext& ctx, Problems& problems) {
  const std::map<double, std::string> messages = numberedMessages(ctx);
  const auto first = messages.find(static_cast<double>(kHighWaterMessage));
  if (first == messages.end()) return;
  const std::optional<StoredMessage> mark = readMessage(ctx, first->second);
  if (!mark || isLeagueMessage(ctx, *mark)) return;  // a league message 1 is told of on its own
  std::string stuck;
  for (const auto& [number, name] : messages) {
    if (number <= kHighWaterMessage || number > mark->replyTo) continue;
    const std::optional<StoredMessage> message = readMessage(ctx, name);
    if (message && isLeagueMessage(ctx, *message)) stuck += (stuck.empty() ? "" : ", ") + name;
  }
  if (stuck.empty()) return;
  addError(problems, shownHostPath(ctx, mailDirectory(ctx)),
           stuck + " at or below crashmail's high-water mark " + std::to_string(mark->replyTo) + " (in " +
               first->second + ", MSG_HIGHWATER), so crashmail never exports them; rename each to a number above " +
               std::to_string(mark->replyTo) + " while crashmail does not run");
}

}  // namespace km2
