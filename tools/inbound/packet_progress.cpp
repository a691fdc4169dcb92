#include "tools/inbound/packet_progress.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>
#include <utility>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/dos_path.h"
#include "tools/core/program_end.h"
#include "tools/inbound/inbound_files.h"
#include "tools/inbound/packet_reader.h"
#include "tools/inbound/received_packets.h"
#include "tools/packets/forward_queue.h"

namespace km2 {

namespace {

// The journal is the tools' own file: it is written past the capture, which
// would otherwise hold back the very record of what it holds back.
FileSystem& journalFiles(RunContext& ctx) { return ctx.capture.target(); }

std::string journalPath(const RunContext& ctx) { return ctx.gameFile(kJournalFile); }

// What the journal names is written and deleted: a link in its place could
// lead those writes anywhere.
void refuseLinkedJournal(RunContext& ctx) {
  if (journalFiles(ctx).isSymbolicLink(journalPath(ctx))) {
    failDamagedList(journalFiles(ctx).resolve(journalPath(ctx)), "is a symbolic link, where the journal belongs");
  }
}

std::optional<File> openJournalIfExists(RunContext& ctx, OpenMode mode) {
  refuseLinkedJournal(ctx);
  return journalFiles(ctx).openIfExists(journalPath(ctx), mode, Share::Default);
}

// Bounds of the steps held together: their bytes in memory, and the files
// kept open for them.
constexpr std::size_t kMostHeldBytes = 4 << 20;
constexpr std::size_t kMostHeldFiles = 256;

// The furthest any entry of the journal got with this packet.
const JournalPacket* latest(const Journal& journal, const PacketIdentity& packet) {
  const JournalPacket* found = nullptr;
  for (const JournalPacket& p : journal.packets) {
    if (p.identity == packet && (found == nullptr || p.stepsDone >= found->stepsDone || p.done)) found = &p;
  }
  return found;
}

constexpr std::size_t kCopyPiece = 64 * 1024;

// Whether bytes [offset, offset + text.size()) of file are text.
bool holds(const File& file, std::uint64_t offset, std::string_view text) {
  std::string there(text.size(), '\0');
  return file.readAt(offset, Bytes(reinterpret_cast<std::uint8_t*>(there.data()), there.size())) == text.size() &&
         there == text;
}

// Whether the queue holds the packet's bytes [from, to) at offset, compared
// piece by piece so that a block of any size is checked in bounded memory.
bool holdsPacketBytes(const File& queue, std::uint64_t offset, const File& packet, std::uint64_t from,
                      std::uint64_t to) {
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, to - from)), '\0');
  while (from < to) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), to - from));
    if (packet.readAt(from, Bytes(reinterpret_cast<std::uint8_t*>(piece.data()), want)) != want) return false;
    if (!holds(queue, offset, std::string_view(piece.data(), want))) return false;
    from += want;
    offset += want;
  }
  return true;
}

// A block journaled for a forwarding queue is made again from its packet
// when it is not in the queue whole where the queue ended then. Blocks
// queued after it in the same queue are cut off with it and made again
// after it.
void replayBlock(RunContext& ctx, const std::string& packetName, const QueuedBlock& block, bool legacy) {
  FileSystem& fs = journalFiles(ctx);
  File queue = fs.open(forwardQueueFile(ctx, block.hop), OpenMode::Binary, Share::Default);
  if (legacy) {
    if (queue.size() > block.queueLength) queue.truncate(block.queueLength);
    return;
  }
  // Packets are deleted only once everything their run changed is made and
  // synced: a packet that is gone has its blocks in their queues.
  std::optional<File> packet = fs.openIfExists(ctx.inboundPath + packetName, OpenMode::Input, Share::DenyNone);
  if (!packet) return;
  const std::string headLine = block.header + "\r\n";
  if (holds(queue, block.queueLength, headLine) &&
      holdsPacketBytes(queue, block.queueLength + headLine.size(), *packet, block.from, block.to)) {
    return;
  }
  queue.truncate(block.queueLength);
  queue.append(headLine);
  PacketReader(*packet).copyTo(queue, block.from, block.to);
}

// Where a write of a record file went, as the sysop finds it: the record, or
// the bytes.
std::string placeOf(const CapturedWrite& w) {
  const std::string name = toLowerAscii(std::filesystem::path(w.path).filename().string());
  const std::size_t slot = name == "players.kmr"    ? PlayerRecord::kSlotSize
                           : name == "castles2.kmr" ? CastleRecord::kSlotSize
                                                    : 0;
  if (w.kind == CapturedWrite::Kind::Put && slot != 0) return name + " record " + std::to_string(w.offset / slot + 1);
  if (w.kind == CapturedWrite::Kind::Put) {
    return name + " bytes " + std::to_string(w.offset) + " to " + std::to_string(w.offset + w.bytes.size() - 1);
  }
  return name;
}

// A journaled change that is neither there nor over what it replaced: the
// game changed those bytes after the stopped run. Writing it would undo the
// game's change; leaving it unsaid would lose the packet's without a trace.
void reportChangedSince(RunContext& ctx, const JournalItem& item) {
  ctx.console.setColour(14);
  const std::string change = "# A change of a stopped run to " + placeOf(*item.write);
  logLine(ctx, item.made ? change + " was made before the game changed it again"
                         : change + " may not have been made: the game changed it since");
}

// A packet of the journal: two of one name are two packets (a system
// restored from a backup sends new packets under names it has used).
using PacketKey = std::tuple<std::string, std::uint64_t, std::uint16_t>;
PacketKey keyOf(const PacketIdentity& packet) { return {packet.name, packet.size, packet.signature}; }

// Each packet of the journal as far as any of its entries got.
std::map<PacketKey, JournalPacket> packetsOf(const Journal& journal) {
  std::map<PacketKey, JournalPacket> packets;
  for (const JournalPacket& p : journal.packets) packets[keyOf(p.identity)] = *latest(journal, p.identity);
  return packets;
}

// A packet applied whole goes from the inbound directory; any other file
// under its name is a new packet, and stays.
void removeFinishedPacket(RunContext& ctx, const JournalPacket& packet) {
  if (const std::optional<std::string> path = finishedPacketFile(ctx, packet.identity)) journalFiles(ctx).remove(*path);
}

// A finished packet that the list does not hold yet, as it goes into the list.
std::optional<ReceivedKey> unlistedPacket(const ReceivedPackets& received, const PacketIdentity& identity) {
  ReceivedKey key{identity.name, packetFingerprint(identity)};
  if (received.check(key.name, key.fingerprint) == Receipt::Duplicate) return std::nullopt;
  return key;
}

// Each file, then each directory that holds one, synced: names made in the
// run are kept too.
void syncFiles(FileSystem& fs, const std::set<std::string>& hostPaths, std::vector<File> files = {}) {
  std::set<std::string> directories;
  for (const std::string& path : hostPaths) {
    if (std::optional<File> file = fs.openIfExists(path, OpenMode::Input, Share::DenyNone)) {
      files.push_back(std::move(*file));
    }
    directories.insert(std::filesystem::path(path).parent_path().string());
  }
  if (syncAll(files)) return;
  for (const std::string& directory : directories) fs.syncDirectory(directory);
}

// The lines of packets received, appended to list: they and the removal of
// their packets (remove) survive a power cut together, with the journal's
// last entry when it is given, since the journal that can make both again is
// let go only after them.
void settleReceived(RunContext& ctx, File list, std::optional<File>& journal, const std::function<void()>& remove) {
  FileSystem& fs = journalFiles(ctx);
  remove();
  std::vector<File> files;
  files.push_back(std::move(list));
  if (journal) files.push_back(std::move(*journal));
  syncAll(files);
  if (files.size() > 1) journal = std::move(files.back());
  fs.syncDirectory(ctx.inboundPath);
}

}  // namespace

Journal readJournalOf(RunContext& ctx) {
  std::optional<File> file = openJournalIfExists(ctx, OpenMode::Input);
  return file ? readJournal(*file, RunDirectories(ctx)) : Journal{};
}

HeldSteps::~HeldSteps() {
  if (holding_) ctx_.capture.abandon();
}

namespace {

// The files a group only writes records of, in place (players, structures)
// go last, each in its own order, just before the mark that the group's
// writes were made: a run stopped among the others has made none of those,
// so a recovery that finds the game changed one of them since knows it
// overtook a change never made.
void placeRecordWritesLast(std::vector<CapturedWrite>& writes) {
  std::set<std::string> otherwiseWritten;
  for (const CapturedWrite& w : writes) {
    if (w.kind != CapturedWrite::Kind::Put) otherwiseWritten.insert(w.path);
  }
  std::stable_partition(writes.begin(), writes.end(), [&](const CapturedWrite& w) {
    return w.kind != CapturedWrite::Kind::Put || otherwiseWritten.contains(w.path);
  });
}

}  // namespace

JournalFile& HeldSteps::journal() {
  if (file_) return *file_;
  FileSystem& fs = journalFiles(ctx_);
  refuseLinkedJournal(ctx_);
  const bool made = !fs.exists(journalPath(ctx_));
  file_.emplace(fs.open(journalPath(ctx_), OpenMode::Binary, Share::Default));
  // Made once in a game's life: its name is kept before any entry relies on it.
  if (made) fs.syncDirectory(dosDirectoryOf(journalPath(ctx_)));
  return *file_;
}

void HeldSteps::holdStep() {
  if (!holding_) {
    ctx_.capture.begin();
    holding_ = true;
  }
  ctx_.capture.mark();
}

bool HeldSteps::overBounds() const {
  return ctx_.capture.heldBytes() > kMostHeldBytes || ctx_.capture.heldFiles() > kMostHeldFiles;
}

void HeldSteps::make(const std::string& tail, const std::function<void()>& after) {
  std::vector<CapturedWrite> writes;
  try {
    if (holding_) writes = ctx_.capture.end();
    holding_ = false;
    if (!unwritten_.empty() || !writes.empty() || !tail.empty()) {
      JournalFile& file = journal();
      std::string group = file.size() == 0 ? journalStart() : std::string();
      // One entry, so that a power cut keeps all of the group or none of it.
      appendGroupEntry(group, unwritten_, directories_, lastStep_, ctx_.gameState.assassinCount, writes, tail);
      file.append(group);
      unwritten_.clear();
    }
    if (!writes.empty() || after) {
      // A disk may keep any write that was not synced and lose any other: a
      // change that lands before the entry that describes it would be made
      // again by the next run.
      journal().sync();
      for (const CapturedWrite& w : writes) touched_.insert(w.path);
      placeRecordWritesLast(writes);
      ctx_.capture.apply(writes);
      if (after) after();
      // Unsynced: after a kill it tells a change the game overtook from one
      // never made; the next sync keeps it with the next group.
      journal().append(madeEntry());
    }
  } catch (...) {
    ctx_.capture.abandon();
    throw;
  }
  ctx_.capture.abandon();
}

PacketProgress PacketProgress::resume(RunContext& ctx, const PacketIdentity& packet) {
  auto own = std::make_unique<HeldSteps>(ctx);
  HeldSteps* held = own.get();
  PacketProgress progress = resume(ctx, readJournalOf(ctx), packet, *held);
  progress.own_ = std::move(own);
  return progress;
}

PacketProgress PacketProgress::resume(RunContext& ctx, const Journal& journal, const PacketIdentity& packet,
                                      HeldSteps& held) {
  PacketProgress progress(ctx, &held, nullptr);
  held.add(packetEntry(packet));
  if (const JournalPacket* earlier = latest(journal, packet); earlier && !earlier->done) {
    progress.resumeAt_ = earlier->stepsDone;
    held.add(resumeEntry(earlier->stepsDone, earlier->assassinCount));
    // Assassins added by the stopped run are counted in memory until their
    // section ends; the count it reached must not be handed out again.
    if (earlier->assassinCount > ctx.gameState.assassinCount) {
      ctx.gameState.assassinCount = static_cast<std::int16_t>(earlier->assassinCount);
      writeGameState(ctx.fs, ctx.gameFile("gamedata.kmr"), ctx.gameState);
    }
  }
  return progress;
}

void PacketProgress::step(const std::function<void()>& change) {
  if (met_ < resumeAt_) {
    ++met_;
    return;
  }
  if (held_ == nullptr) {
    change();
    ++met_;
    return;
  }
  held_->holdStep();
  try {
    change();
  } catch (...) {
    ctx_->capture.dropSinceMark();
    held_->make();
    throw;
  }
  held_->stepMade(met_++);
  if (held_->overBounds()) held_->make();
}

void PacketProgress::queueStep(int hop, const std::string& header, const PacketReader& in, std::uint64_t from,
                               std::uint64_t to) {
  if (met_ < resumeAt_) {
    ++met_;
    return;
  }
  RunContext& ctx = *ctx_;
  // The queue is written past the capture. Its entry goes with those of the
  // steps held before it, under one sync, and the block is appended after
  // their writes.
  FileSystem& fs = held_ != nullptr ? journalFiles(ctx) : ctx.fs;
  File queue = fs.open(forwardQueueFile(ctx, hop), OpenMode::Binary, Share::Default);
  const auto appendBlock = [&] {
    queue.append(header + "\r\n");
    in.copyTo(queue, from, to);
  };
  if (held_ == nullptr) {
    appendBlock();
  } else {
    held_->make(blockEntry(met_, ctx.gameState.assassinCount, {hop, queue.size(), header, from, to}), appendBlock);
    held_->touch(queue.hostPath().string());
  }
  ++met_;
}

void PacketProgress::finish() {
  if (held_ == nullptr) return;
  // The packet's end goes with its last steps: a run that stops after it
  // makes their writes from the journal as it does any journaled write.
  held_->add(doneEntry());
  if (own_) own_->make();
}

std::optional<std::string> finishedPacketFile(RunContext& ctx, const PacketIdentity& identity) {
  for (const ListedPacket& listed : listInboundPackets(ctx)) {
    if (listed.name != identity.name) continue;
    const std::string path = ctx.inboundPath + listed.listedName;
    if (packetIdentity(listed.name, ctx.fs.open(path, OpenMode::Input, Share::DenyNone)) == identity) return path;
  }
  return std::nullopt;
}

void recoverInterruptedInbound(RunContext& ctx) {
  FileSystem& fs = journalFiles(ctx);
  std::optional<File> file = openJournalIfExists(ctx, OpenMode::Binary);
  if (!file || file->size() == 0) return;
  // What a killed run journaled last may be in no more than the cache: it is
  // kept before anything is made from it.
  file->sync();
  const Journal journal = readJournal(*file, RunDirectories(ctx));
  file.reset();
  std::set<std::string> made;
  // What the stopped run had synced where it went is there, or the game has
  // changed it since: neither is made again.
  for (std::size_t i = journal.keptItems; i < journal.items.size(); ++i) {
    const JournalItem& item = journal.items[i];
    if (item.write) {
      if (replayWrite(fs, *item.write) == Replay::ChangedSince) reportChangedSince(ctx, item);
      made.insert(item.write->path);
    }
    if (item.block) {
      replayBlock(ctx, journal.packets[item.packet].identity.name, *item.block, journal.legacy);
      made.insert(fs.resolve(forwardQueueFile(ctx, item.block->hop)).string());
    }
  }
  // The count the stopped run reached is never handed out again.
  int assassins = ctx.gameState.assassinCount;
  for (const JournalPacket& p : journal.packets) assassins = std::max(assassins, p.assassinCount);
  if (assassins > ctx.gameState.assassinCount) {
    ctx.gameState.assassinCount = static_cast<std::int16_t>(assassins);
    writeGameState(ctx.fs, ctx.gameFile("gamedata.kmr"), ctx.gameState);
    made.insert(fs.resolve(ctx.gameFile("gamedata.kmr")).string());
  }
  syncFiles(fs, made);
  // Only then does a packet applied whole count as received, and go; the
  // journal that can make it all again goes last.
  ReceivedPackets received(ctx);
  std::vector<ReceivedKey> finished;
  std::string pending = journalStart();
  const std::map<PacketKey, JournalPacket> packets = packetsOf(journal);
  for (const auto& [key, p] : packets) {
    if (!p.done) {
      pending += packetEntry(p.identity) + resumeEntry(p.stepsDone, p.assassinCount);
    } else if (std::optional<ReceivedKey> key = unlistedPacket(received, p.identity)) {
      finished.push_back(std::move(*key));
    }
  }
  std::optional<File> none;
  settleReceived(ctx, received.addAll(finished), none, [&] {
    for (const auto& [key, p] : packets) {
      if (p.done) removeFinishedPacket(ctx, p);
    }
  });
  fs.replaceFile(journalPath(ctx), pending == journalStart() ? std::string() : pending, Share::Default);
  fs.syncDirectory(dosDirectoryOf(journalPath(ctx)));
}

void settleInboundRun(RunContext& ctx, ReceivedPackets& received, const std::vector<AppliedPacket>& applied,
                      const std::set<std::string>& touched) {
  FileSystem& fs = journalFiles(ctx);
  std::optional<File> journal = openJournalIfExists(ctx, OpenMode::Binary);
  if (journal && journal->size() > 0) {
    // The packets' ends in the journal and their changes, before the lines
    // that say they were received.
    std::set<std::string> made = touched;
    // The count of assassins is written outside the steps, once per section.
    made.insert(fs.resolve(ctx.gameFile("gamedata.kmr")).string());
    std::vector<File> open;
    open.push_back(std::move(*journal));
    syncFiles(fs, made, std::move(open));
    journal = fs.open(journalPath(ctx), OpenMode::Binary, Share::Default);
    // Kept with the received lines: a run that finds it replays nothing.
    journal->append(keptEntry());
  }
  if (!applied.empty()) {
    std::vector<ReceivedKey> keys;
    for (const AppliedPacket& packet : applied) keys.push_back(packet.key);
    settleReceived(ctx, received.addAll(keys), journal, [&] {
      for (const AppliedPacket& packet : applied) fs.removeIfExists(packet.path);
    });
  }
  if (!journal || journal->size() == 0) return;
  // A journal that came back after a power cut would be replayed over what
  // the game has changed since.
  journal->truncate(0);
  journal->sync();
}

void forgetPacketProgress(RunContext& ctx) {
  FileSystem& fs = journalFiles(ctx);
  std::optional<File> file = openJournalIfExists(ctx, OpenMode::Binary);
  if (!file || file->size() == 0) return;
  const Journal journal = readJournal(*file, RunDirectories(ctx));
  const std::map<PacketKey, JournalPacket> packets = packetsOf(journal);
  // The blocks an unfinished packet queued are the last of their queues:
  // applied from its start, it queues them again.
  std::map<int, std::uint64_t> cutAt;
  for (const JournalItem& item : journal.items) {
    const JournalPacket& packet = journal.packets[item.packet];
    if (item.block && !packets.at(keyOf(packet.identity)).done && !cutAt.contains(item.block->hop)) {
      cutAt[item.block->hop] = item.block->queueLength;
    }
  }
  std::vector<File> cut;
  for (const auto& [hop, length] : cutAt) {
    File queue = fs.open(forwardQueueFile(ctx, hop), OpenMode::Binary, Share::Default);
    if (queue.size() > length) queue.truncate(length);
    cut.push_back(std::move(queue));
  }
  // A packet applied whole to the old game is done with.
  for (const auto& [key, p] : packets) {
    if (p.done) removeFinishedPacket(ctx, p);
  }
  // The journal that says what to cut and remove goes only once both are kept.
  syncAll(cut);
  cut.clear();
  if (fs.isDirectory(ctx.inboundPath)) fs.syncDirectory(ctx.inboundPath);
  file->truncate(0);
  file->sync();
}

}  // namespace km2
