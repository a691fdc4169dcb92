#include "tools/packets/packet_commit.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "platform/coding.h"
#include "platform/dos_path.h"
#include "tools/core/run_directories.h"
#include "tools/core/shared_routines.h"
#include "tools/packets/commit_list.h"
#include "tools/packets/netmail.h"

namespace km2 {

namespace {

// The message numbers of the packets follow one another from firstMessage.
CommitActions actionsOf(const PacketCommit& commit, long long firstMessage) {
  CommitActions actions;
  long long message = firstMessage;
  for (const PacketCommit::Packet& p : commit.packets) actions.packets.push_back({p.hop, message++, p.path});
  actions.lines = commit.lines;
  actions.placed = commit.placed;
  actions.taken = commit.taken;
  actions.deletions = commit.consumed;
  return actions;
}

// The directories that hold some files, each synced once.
class Directories {
 public:
  explicit Directories(RunContext& ctx) : ctx_(ctx) {}
  void holding(std::string_view path) { add(dosDirectoryOf(path)); }
  void add(std::string directory) {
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

// A list in place of which a symbolic link stands is none of the tools':
// what it names would be written and deleted.
std::string readList(RunContext& ctx, const std::string& path) {
  if (ctx.fs.isSymbolicLink(path)) failDamagedList(ctx.fs.resolve(path), "is a symbolic link, where the list belongs");
  std::optional<File> list = ctx.fs.openIfExists(path, OpenMode::Input, Share::Default);
  return list ? list->readAll() : std::string();
}

// The bytes read are the packets' now; the rest of the work copy waits.
void settleWorkCopy(RunContext& ctx, const CommitActions::Taken& taken, Directories& names) {
  std::optional<File> copy = ctx.fs.openIfExists(taken.path, OpenMode::Binary, Share::DenyNone);
  if (!copy) return;
  const bool whole = copy->size() <= taken.readUpTo;
  if (whole) copy.reset();
  if (whole && !ctx.fs.mayBeOpen(taken.path)) {
    ctx.fs.remove(taken.path);
    names.holding(taken.path);
    return;
  }
  if (!copy) copy = ctx.fs.open(taken.path, OpenMode::Binary, Share::DenyNone);
  copy->writeAt(0, asBytes(std::string(static_cast<std::size_t>(taken.readUpTo), '\0')));
  copy->sync();
}

// The lines go to each file after those of them, in their order, that it
// ends with already: a list carried out again appends none of them twice.
void appendLines(RunContext& ctx, const std::vector<CommitActions::Line>& lines) {
  std::vector<std::pair<std::string, std::vector<std::string>>> byFile;
  for (const CommitActions::Line& line : lines) {
    const auto same = [&](const auto& file) { return ctx.fs.resolve(file.first) == ctx.fs.resolve(line.path); };
    auto file = std::find_if(byFile.begin(), byFile.end(), same);
    if (file == byFile.end()) file = byFile.insert(byFile.end(), {line.path, {}});
    file->second.push_back(line.text + "\r\n");
  }
  for (const auto& [path, texts] : byFile) {
    File file = ctx.fs.open(path, OpenMode::Append, Share::Exclusive);
    std::string all;
    for (const std::string& text : texts) all += text;
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), all.size())), '\0');
    file.readAt(file.size() - tail.size(), {reinterpret_cast<std::uint8_t*>(tail.data()), tail.size()});
    std::size_t made = texts.size();
    std::string madeText = all;
    while (made > 0 && !tail.ends_with(madeText)) madeText.resize(madeText.size() - texts[--made].size());
    if (made == texts.size()) continue;
    file.append(std::string_view(all).substr(madeText.size()));
    file.sync();
  }
}

// Every action can be carried out again: a list is carried out in full by
// the run that wrote it, or again by the next run after a kill. Each group
// survives a power cut before the next one starts: the list, the packets in
// place, then the files rewritten whole put in place, the work copies
// settled, the files they carry deleted and the messages that attach the
// packets, and last the lines. All that a deleted file carried is kept by
// then; the messages take their names after the deletions, so that one
// sync keeps both.
void carryOut(RunContext& ctx, const std::string& listPath, const CommitActions& actions, Placing placing) {
  // The list's name first: a packet whose name reached the disk without it
  // would be left in place, never attached and never deleted.
  ctx.fs.syncDirectory(dosDirectoryOf(listPath));
  Directories names(ctx);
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
  for (const std::string& path : actions.placed) {
    if (renameIfThere(ctx.fs, temporaryPath(path), path)) names.holding(path);
  }
  for (const CommitActions::Taken& taken : actions.taken) settleWorkCopy(ctx, taken, names);
  for (const std::string& path : actions.deletions) {
    ctx.fs.removeIfExists(path);
    names.holding(path);
  }
  placePacketMessages(ctx, messages, placing);
  if (!messages.empty()) names.add(ctx.outboundMailPath);
  names.sync();
  appendLines(ctx, actions.lines);
  // A file of lines may have been made by its first one.
  for (const CommitActions::Line& line : actions.lines) names.holding(line.path);
  names.sync();
}

// Before the list takes its name, it and everything it names survive a
// power cut: its bytes, the packets' bytes and names, their messages' bytes
// and names (a lost name would only have its message written again, but
// the files the list deletes go before the messages take their names, and
// then wait for nothing of this run's), the counters that named them (a
// counter taken again would name a packet its destination has received
// already, and drops), and the names of the files it consumes as this run
// took them. unplaced holds the list and the messages.
void syncWhatTheListNames(RunContext& ctx, PacketCommit& commit, std::vector<File> unplaced) {
  Directories names(ctx);
  std::vector<File> files = std::move(commit.builtFiles);
  commit.builtFiles.clear();
  for (std::size_t i = 0; i < commit.packets.size(); ++i) {
    const std::string building = buildingPath(commit.packets[i].path);
    if (i >= files.size()) files.push_back(ctx.fs.open(building, OpenMode::Input, Share::DenyNone));
    names.holding(building);
  }
  for (const std::string& path : commit.placed) {
    files.push_back(ctx.fs.open(temporaryPath(path), OpenMode::Input, Share::DenyNone));
    names.holding(temporaryPath(path));
  }
  for (File& file : unplaced) files.push_back(std::move(file));
  unplaced.clear();
  // A sync of the whole file system keeps the counters and every name too.
  const bool everything = syncAll(files);
  files.clear();
  if (everything) return;
  if (!commit.packets.empty()) {
    names.holding(syncPacketCounters(ctx));
    names.add(ctx.outboundMailPath);
  }
  for (const std::string& path : commit.consumed) names.holding(path);
  for (const PacketCommit::Taken& taken : commit.taken) names.holding(taken.path);
  names.sync();
}

// directory ends with its separator ("" is the current directory).
void removeTemporaryFiles(RunContext& ctx, const std::string& directory,
                          const std::function<bool(std::string_view)>& isOwn) {
  if (!ctx.fs.isDirectory(directory.empty() ? "." : directory)) return;
  for (const std::string& name : ctx.fs.listDirectory(directory.empty() ? "." : directory)) {
    if (name.ends_with(kTemporarySuffix) && isOwn(name)) ctx.fs.removeIfExists(directory + name);
  }
}

}  // namespace

std::string buildingPath(std::string_view packetPath) { return temporaryPath(packetPath); }

void commitPackets(RunContext& ctx, PacketCommit& commit) {
  // A run with nothing to send or consume (cron on a quiet night) syncs nothing.
  if (commit.packets.empty() && commit.lines.empty() && commit.consumed.empty() && commit.taken.empty() &&
      commit.placed.empty()) {
    return;
  }
  const long long firstMessage = commit.packets.empty() ? 1 : nextMessageNumber(ctx);
  if (!commit.packets.empty()) messageNumbersUsed(ctx, firstMessage + static_cast<long long>(commit.packets.size()));
  const CommitActions actions = actionsOf(commit, firstMessage);
  const std::string list = encodeCommitList(RunDirectories(ctx), actions);
  const std::string path = ctx.gameFile(kCommitList);
  const std::string unplacedPath = temporaryPath(path);
  std::vector<PacketMessage> messages;
  for (const CommitActions::Packet& p : actions.packets) messages.push_back({p.hop, p.path, p.message});
  std::vector<File> unplaced = writeUnplacedPacketMessages(ctx, messages);
  unplaced.push_back(ctx.fs.open(unplacedPath, OpenMode::Output, Share::Exclusive));
  unplaced.back().writeAt(0, asBytes(list));  // opened empty
  syncWhatTheListNames(ctx, commit, std::move(unplaced));
  // The list holds from this rename on; its name survives a power cut
  // before the first group it carries out.
  ctx.fs.rename(unplacedPath, path);
  carryOut(ctx, path, actions, Placing::First);
  ctx.fs.remove(path);
}

void finishInterruptedCommit(RunContext& ctx) {
  const std::string path = ctx.gameFile(kCommitList);
  if (ctx.fs.isSymbolicLink(path) || ctx.fs.exists(path)) {
    carryOut(ctx, path, decodeCommitList(readList(ctx, path), RunDirectories(ctx), ctx.fs.resolve(path)),
             Placing::Again);
    ctx.fs.remove(path);
  }
  // Packets and messages never sent, and whole-file rewrites never renamed
  // into place; all are made again from what they were made of.
  const auto any = [](std::string_view) { return true; };
  for (const std::string& directory :
       {std::string(), ctx.gamePath, ctx.gamePath + "ibbs\\", ctx.gamePath + "outbound\\"}) {
    removeTemporaryFiles(ctx, directory, any);
  }
  // Another game sharing the mail directory may be writing its own there.
  removeTemporaryFiles(ctx, ctx.outboundMailPath,
                       [&](std::string_view name) { return isOwnUnplacedMessage(ctx, name); });
}

void dropPendingLines(RunContext& ctx, std::string_view listPath) {
  const std::string path = ctx.gameFile(kCommitList);
  if (!ctx.fs.isSymbolicLink(path) && !ctx.fs.exists(path)) return;
  const RunDirectories directories(ctx);
  CommitActions actions = decodeCommitList(readList(ctx, path), directories, ctx.fs.resolve(path));
  const std::filesystem::path dropped = ctx.fs.resolve(listPath);
  if (std::erase_if(actions.lines,
                    [&](const CommitActions::Line& line) { return ctx.fs.resolve(line.path) == dropped; }) == 0) {
    return;
  }
  ctx.fs.replaceFile(path, encodeCommitList(directories, actions));
}

}  // namespace km2
