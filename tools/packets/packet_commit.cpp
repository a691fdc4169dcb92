#include "tools/packets/packet_commit.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "platform/text_input.h"
#include "tools/packets/netmail.h"

namespace km2 {

namespace {

constexpr std::string_view kCommitList = "outbound\\commit.lst";
constexpr char kField = '\t';

// One action a line: P(acket) hop, message number, path; A(ppend) path, text;
// D(elete) path. Fields are separated by tabs, which no path or line holds.
std::string commitText(const PacketCommit& commit, long long firstMessage) {
  std::string text;
  long long message = firstMessage;
  for (const PacketCommit::Packet& p : commit.packets) {
    text += "P\t" + std::to_string(p.hop) + kField + std::to_string(message++) + kField + p.path + "\r\n";
  }
  for (const PacketCommit::Line& line : commit.lines) text += "A\t" + line.path + kField + line.text + "\r\n";
  for (const std::string& path : commit.consumed) text += "D\t" + path + "\r\n";
  return text;
}

std::vector<std::string> fieldsOf(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find(kField); tab != std::string_view::npos; tab = line.find(kField, start)) {
    fields.emplace_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.emplace_back(line.substr(start));
  return fields;
}

void placePacket(RunContext& ctx, int hop, long long message, const std::string& path) {
  const std::string building = buildingPath(path);
  if (ctx.fs.exists(building)) ctx.fs.rename(building, path);
  // Once the mailer has sent the packet, a message for it again would be a
  // message without its file.
  if (ctx.fs.exists(path)) writePacketMessage(ctx, hop, path, message);
}

// Every action can be carried out again: a list is carried out in full by
// the run that wrote it, or again by the next run after a kill.
void carryOut(RunContext& ctx, std::string_view list) {
  TextInput lines(list);
  while (!lines.atEnd()) {
    const std::vector<std::string> f = fieldsOf(lines.readLine());
    if (f[0] == "P" && f.size() == 4) {
      placePacket(ctx, static_cast<int>(parseLeadingNumber(f[1])),
                  static_cast<long long>(std::floor(parseLeadingNumber(f[2]))), f[3]);
    } else if (f[0] == "A" && f.size() == 3) {
      ctx.fs.open(f[1], OpenMode::Append, Share::Exclusive).append(f[2] + "\r\n");
    } else if (f[0] == "D" && f.size() == 2) {
      ctx.fs.removeIfExists(f[1]);
    }
  }
}

// directory ends with its separator ("" is the current directory).
void removeTemporaryFiles(RunContext& ctx, const std::string& directory) {
  if (!ctx.fs.isDirectory(directory.empty() ? "." : directory)) return;
  for (const std::string& name : ctx.fs.listDirectory(directory.empty() ? "." : directory)) {
    if (name.ends_with(kTemporarySuffix)) ctx.fs.removeIfExists(directory + name);
  }
}

}  // namespace

std::string buildingPath(std::string_view packetPath) {
  return std::string(packetPath) + std::string(kTemporarySuffix);
}

void commitPackets(RunContext& ctx, const PacketCommit& commit) {
  const long long firstMessage = commit.packets.empty() ? 1 : nextMessageNumber(ctx);
  if (!commit.packets.empty()) messageNumbersUsed(ctx, firstMessage + static_cast<long long>(commit.packets.size()));
  const std::string list = commitText(commit, firstMessage);
  const std::string path = ctx.gameFile(kCommitList);
  ctx.fs.replaceFile(path, list);
  carryOut(ctx, list);
  ctx.fs.remove(path);
}

void finishInterruptedCommit(RunContext& ctx) {
  const std::string path = ctx.gameFile(kCommitList);
  if (std::optional<File> list = ctx.fs.openIfExists(path, OpenMode::Input, Share::Default)) {
    const std::string text = list->readAll();
    list.reset();
    carryOut(ctx, text);
    ctx.fs.remove(path);
  }
  // Packets and messages never sent, and whole-file rewrites never renamed
  // into place; all are made again from what they were made of.
  for (const std::string& directory :
       {std::string(), ctx.gamePath, ctx.gamePath + "ibbs\\", ctx.gamePath + "outbound\\", ctx.outboundMailPath}) {
    removeTemporaryFiles(ctx, directory);
  }
}

void dropPendingLines(RunContext& ctx, std::string_view listPath) {
  const std::string path = ctx.gameFile(kCommitList);
  std::optional<File> list = ctx.fs.openIfExists(path, OpenMode::Input, Share::Default);
  if (!list) return;
  const std::string text = list->readAll();
  list.reset();
  const std::filesystem::path dropped = ctx.fs.resolve(listPath);
  std::string kept;
  TextInput lines(text);
  while (!lines.atEnd()) {
    const std::string line = lines.readLine();
    const std::vector<std::string> f = fieldsOf(line);
    if (f[0] == "A" && f.size() == 3 && ctx.fs.resolve(f[1]) == dropped) continue;
    kept += line + "\r\n";
  }
  if (kept != text) ctx.fs.replaceFile(path, kept);
}

}  // namespace km2
