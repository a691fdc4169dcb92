/*
 * Copies packet files, trims list files and lists the packets waiting in the inbound directory.
 * The listing matches names in upper case but keeps each name as the directory gave it.
 */
#include "tools/inbound/inbound_files.h"

#include <array>
#include <deque>
#include <optional>

#include "platform/text_input.h"
#include "platform/text_util.h"

namespace km2 {

namespace {
constexpr std::size_t kKeptLines = 199;
}

void copyFile(FileSystem& fs, std::string_view sourceDosPath, std::string_view targetDosPath) {
  File source = fs.open(sourceDosPath, OpenMode::Input, Share::DenyNone);
  File target = fs.open(targetDosPath, OpenMode::Output, Share::DenyNone, NewNameCase::Keep);
  std::array<std::uint8_t, 64 * 1024> buffer{};
  std::uint64_t offset = 0;
  // A read of 0 bytes ends the copy; 70,000 bytes take one read of 65,536 and one of 4,464.
  while (const std::size_t n = source.readAt(offset, buffer)) {
    target.append(ConstBytes(buffer.data(), n));
    offset += n;
  }
}

void trimToLastLines(RunContext& ctx, std::string_view name) {
  const std::string path = ctx.gameFile(name);
  std::optional<File> list = ctx.fs.open(path, OpenMode::Binary, Share::DenyNone);
  const std::string content = list->readAll();
  std::deque<std::string> last;
  TextInput lines(content);
  while (!lines.atEnd()) {
    last.push_back(lines.readLine());
    // Empty lines still count here and are dropped only below, so fewer than 199 lines may remain.
    if (last.size() > kKeptLines) last.pop_front();
  }
  std::string kept;
  for (const std::string& line : last) {
    // Every kept line gets CR LF, so a list whose last line lacks it differs from its content and
    // is rewritten.
    if (!line.empty()) kept += line + "\r\n";
  }
  // A list that keeps every line as it is gets from a sync all that a
  // rewrite would give it, at a fraction of the cost.
  if (kept == content) {
    list->sync();
    return;
  }
  // Closes the list first, so that this handle is not open on the file being replaced.
  list.reset();
  ctx.fs.replaceFile(path, kept, Share::Exclusive);
}

std::vector<ListedPacket> listInboundPackets(RunContext& ctx) {
  std::vector<ListedPacket> packets;
  if (!ctx.fs.isDirectory(ctx.inboundPath)) return packets;
  for (const std::string& file : ctx.fs.listDirectory(ctx.inboundPath)) {
    const std::string line = toUpperAscii(file);
    std::optional<ListedPacket> packet = listedPacket(line, ctx.config.leagueTag);
    // Names cut short by the listing rules are refused unless what follows is a mailer's suffix.
    if (!packet || (packet->name != line && !hasMailerSuffix(line, packet->name))) continue;
    packet->listedName = file;
    packets.push_back(std::move(*packet));
  }
  orderByCounter(packets);
  return packets;
}

}  // namespace km2
