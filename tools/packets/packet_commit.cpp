#include "tools/packets/packet_commit.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "platform/dos_path.h"
#include "platform/errors.h"
#include "platform/text_input.h"
#include "tools/packets/netmail.h"

namespace km2 {

namespace {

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

// The directories that hold some files, each synced once.
class Directories {
 public:
  explicit Directories(RunContext& ctx) : ctx_(ctx) {}
  void holding(std::string_view path) {
    std::string directory = dosDirectoryOf(path);
    if (!named_.insert(directory).second) return;
    directories_.emplace(ctx_.fs.resolve(directory).string(), std::move(directory));
  }
  void sync() {
    for (const auto& [host, directory] : directories_) ctx_.fs.syncDirectory(directory);
    directories_.clear();
    named_.clear();
  }

 private:
  RunContext& ctx_;
  std::map<std::string, std::string> directories_;  // host path -> as named
  std::set<std::string> named_;                     // each resolved once
};

struct CommitActions {
  struct Packet {
    int hop;
    long long message;
    std::string path;
  };
  std::vector<Packet> packets;
  std::vector<PacketCommit::Line> lines;
  std::vector<std::string> deletions;
};

CommitActions actionsOf(std::string_view list) {
  CommitActions actions;
  TextInput lines(list);
  while (!lines.atEnd()) {
    std::vector<std::string> f = fieldsOf(lines.readLine());
    if (f[0] == "P" && f.size() == 4) {
      actions.packets.push_back({static_cast<int>(parseLeadingNumber(f[1])),
                                 static_cast<long long>(std::floor(parseLeadingNumber(f[2]))), std::move(f[3])});
    } else if (f[0] == "A" && f.size() == 3) {
      actions.lines.push_back({std::move(f[1]), std::move(f[2])});
    } else if (f[0] == "D" && f.size() == 2) {
      actions.deletions.push_back(std::move(f[1]));
    }
  }
  return actions;
}

// Whether from was there to be renamed: a building file is gone once an
// earlier carrying out of the list placed it.
bool renameIfThere(RunContext& ctx, const std::string& from, const std::string& to) {
  try {
    ctx.fs.rename(from, to);
    return true;
  } catch (const DosError& e) {
    if (e.code() != kFileNotFound && e.code() != kPathNotFound) throw;
    return false;
  }
}

// Every action can be carried out again: a list is carried out in full by
// the run that wrote it, or again by the next run after a kill. Each group
// survives a power cut before the next one starts: the packets in place,
// then the messages that attach them, then the lines, and only then are the
// files they carry deleted.
void carryOut(RunContext& ctx, std::string_view list) {
  const CommitActions actions = actionsOf(list);
  Directories names(ctx);
  std::vector<bool> placedNow;
  for (const CommitActions::Packet& p : actions.packets) {
    placedNow.push_back(renameIfThere(ctx, buildingPath(p.path), p.path));
    if (placedNow.back()) names.holding(p.path);
  }
  names.sync();
  std::vector<PacketMessage> messages;
  for (std::size_t i = 0; i < actions.packets.size(); ++i) {
    const CommitActions::Packet& p = actions.packets[i];
    // Once the mailer has sent the packet, a message for it again would be a
    // message without its file; one placed just now waits for its message.
    if (placedNow[i] || ctx.fs.exists(p.path)) messages.push_back({p.hop, p.path, p.message});
  }
  writePacketMessages(ctx, messages);
  for (const PacketCommit::Line& line : actions.lines) {
    File file = ctx.fs.open(line.path, OpenMode::Append, Share::Exclusive);
    file.append(line.text + "\r\n");
    file.sync();
  }
  for (const std::string& path : actions.deletions) {
    ctx.fs.removeIfExists(path);
    names.holding(path);
  }
  names.sync();
}

// Before the list can survive a power cut, everything it names does: the
// packets' bytes and names, the counters that named them (a counter taken
// again would name a packet its destination has received already, and
// drops), and the names of the files it consumes as this run took them.
void syncWhatTheListNames(RunContext& ctx, PacketCommit& commit) {
  Directories names(ctx);
  std::vector<File> packets = std::move(commit.builtFiles);
  commit.builtFiles.clear();
  for (std::size_t i = 0; i < commit.packets.size(); ++i) {
    const std::string building = buildingPath(commit.packets[i].path);
    if (i >= packets.size()) packets.push_back(ctx.fs.open(building, OpenMode::Input, Share::DenyNone));
    names.holding(building);
  }
  // A sync of the whole file system keeps the counters and every name too.
  const bool everything = syncAll(packets);
  packets.clear();
  if (everything) return;
  if (!commit.packets.empty()) names.holding(syncPacketCounters(ctx));
  for (const std::string& path : commit.consumed) names.holding(path);
  names.sync();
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

void commitPackets(RunContext& ctx, PacketCommit& commit) {
  // A run with nothing to send or consume (cron on a quiet night) syncs nothing.
  if (commit.packets.empty() && commit.lines.empty() && commit.consumed.empty()) return;
  const long long firstMessage = commit.packets.empty() ? 1 : nextMessageNumber(ctx);
  if (!commit.packets.empty()) messageNumbersUsed(ctx, firstMessage + static_cast<long long>(commit.packets.size()));
  syncWhatTheListNames(ctx, commit);
  const std::string list = commitText(commit, firstMessage);
  const std::string path = ctx.gameFile(kCommitList);
  ctx.fs.replaceFile(path, list);
  ctx.fs.syncDirectory(dosDirectoryOf(path));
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
