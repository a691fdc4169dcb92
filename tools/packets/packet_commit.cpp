#include "tools/packets/packet_commit.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "platform/coding.h"
#include "platform/dos_path.h"
#include "platform/text_input.h"
#include "tools/core/shared_routines.h"
#include "tools/packets/netmail.h"

namespace km2 {

namespace {

constexpr char kField = '\t';

// The message numbers of the packets follow one another from firstMessage.
std::vector<PacketMessage> messagesOf(const PacketCommit& commit, long long firstMessage) {
  std::vector<PacketMessage> messages;
  long long message = firstMessage;
  for (const PacketCommit::Packet& p : commit.packets) messages.push_back({p.hop, p.path, message++});
  return messages;
}

// One action a line: P(acket) hop, message number, path; A(ppend) path, text;
// D(elete) path. Fields are separated by tabs, which no path or line holds.
std::string commitText(const PacketCommit& commit, const std::vector<PacketMessage>& messages) {
  std::string text;
  for (const PacketMessage& m : messages) {
    text += "P\t" + std::to_string(m.hop) + kField + std::to_string(m.number) + kField + m.packetPath + "\r\n";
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

// Every action can be carried out again: a list is carried out in full by
// the run that wrote it, or again by the next run after a kill. Each group
// survives a power cut before the next one starts: the list and the packets
// in place (one directory, one sync), then the messages that attach them,
// then the lines, and only then are the files they carry deleted.
void carryOut(RunContext& ctx, const std::string& listPath, std::string_view list) {
  const CommitActions actions = actionsOf(list);
  Directories names(ctx);
  names.holding(listPath);
  std::vector<bool> placedNow;
  for (const CommitActions::Packet& p : actions.packets) {
    placedNow.push_back(renameIfThere(ctx.fs, buildingPath(p.path), p.path));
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
  placePacketMessages(ctx, messages);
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

// Before the list takes its name, it and everything it names survive a
// power cut: its bytes, the packets' bytes and names, their messages' bytes
// (a message whose name is lost is written again), the counters that named
// them (a counter taken again would name a packet its destination has
// received already, and drops), and the names of the files it consumes as
// this run took them. unplaced holds the list and the messages.
void syncWhatTheListNames(RunContext& ctx, PacketCommit& commit, std::vector<File> unplaced) {
  Directories names(ctx);
  std::vector<File> files = std::move(commit.builtFiles);
  commit.builtFiles.clear();
  for (std::size_t i = 0; i < commit.packets.size(); ++i) {
    const std::string building = buildingPath(commit.packets[i].path);
    if (i >= files.size()) files.push_back(ctx.fs.open(building, OpenMode::Input, Share::DenyNone));
    names.holding(building);
  }
  for (File& file : unplaced) files.push_back(std::move(file));
  unplaced.clear();
  // A sync of the whole file system keeps the counters and every name too.
  const bool everything = syncAll(files);
  files.clear();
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

std::string buildingPath(std::string_view packetPath) { return temporaryPath(packetPath); }

void commitPackets(RunContext& ctx, PacketCommit& commit) {
  // A run with nothing to send or consume (cron on a quiet night) syncs nothing.
  if (commit.packets.empty() && commit.lines.empty() && commit.consumed.empty()) return;
  const long long firstMessage = commit.packets.empty() ? 1 : nextMessageNumber(ctx);
  if (!commit.packets.empty()) messageNumbersUsed(ctx, firstMessage + static_cast<long long>(commit.packets.size()));
  const std::vector<PacketMessage> messages = messagesOf(commit, firstMessage);
  const std::string list = commitText(commit, messages);
  const std::string path = ctx.gameFile(kCommitList);
  const std::string unplacedPath = temporaryPath(path);
  std::vector<File> unplaced = writeUnplacedPacketMessages(ctx, messages);
  unplaced.push_back(ctx.fs.open(unplacedPath, OpenMode::Output, Share::Exclusive));
  unplaced.back().writeAt(0, asBytes(list));  // opened empty
  syncWhatTheListNames(ctx, commit, std::move(unplaced));
  // The list holds from this rename on; its name survives a power cut with
  // the first group it carries out.
  ctx.fs.rename(unplacedPath, path);
  carryOut(ctx, path, list);
  ctx.fs.remove(path);
}

void finishInterruptedCommit(RunContext& ctx) {
  const std::string path = ctx.gameFile(kCommitList);
  if (std::optional<File> list = ctx.fs.openIfExists(path, OpenMode::Input, Share::Default)) {
    const std::string text = list->readAll();
    list.reset();
    carryOut(ctx, path, text);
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
