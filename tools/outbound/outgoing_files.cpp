#include "tools/outbound/outgoing_files.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/coding.h"
#include "platform/errors.h"
#include "tools/core/program_end.h"

namespace km2 {

namespace {

// A held record: its destination (one byte), the length of its packet
// layout (32 bits), then that layout.
constexpr std::size_t kHeldDestination = 0;
constexpr std::size_t kHeldLength = 1;
constexpr std::size_t kHeldRecord = 5;

void appendHeld(std::string& held, int destination, std::string_view packed) {
  held += static_cast<char>(destination);
  appendFixed32(held, static_cast<std::int32_t>(packed.size()));
  held += packed;
}

// The held copy is only ever written whole by the commit; a record that
// does not fit what is left of it ends the reading.
SortedRecords heldRecords(std::string_view held) {
  SortedRecords records;
  std::size_t at = 0;
  while (held.size() - at >= kHeldRecord) {
    const std::size_t length = decodeFixedU32(asBytes(held), at + kHeldLength);
    if (held.size() - at - kHeldRecord < length) break;
    OutgoingRecord record;
    record.destination = static_cast<unsigned char>(held[at + kHeldDestination]);
    record.packed = held.substr(at + kHeldRecord, length);
    records.push_back(std::move(record));
    at += kHeldRecord + length;
  }
  return records;
}

struct WorkCopy {
  std::string content;       // after the bytes sent already
  std::uint64_t offset = 0;  // of the content in the work copy
  bool settled = false;      // no game node writes to it any more
};

// The bytes a commit overwrote with zeros were sent; no record starts with
// a zero byte.
WorkCopy readWorkCopy(RunContext& ctx, const std::string& workPath, bool settled) {
  // A write lock waits for a game node that opened the file before it was
  // renamed and is still writing to it.
  std::string content = ctx.fs.readWholeFile(workPath, Share::DenyWrite);
  const std::size_t sent = std::min(content.find_first_not_of('\0'), content.size());
  content.erase(0, sent);
  return {std::move(content), sent, settled};
}

// The work copy to read, left by an earlier run or taken now; none when
// there is neither.
std::optional<WorkCopy> workCopyOf(RunContext& ctx, const OutgoingFileKind& kind, const std::string& workPath) {
  const std::string path = ctx.gameFile(kind.name);
  if (ctx.fs.exists(workPath)) {
    // An earlier run's copy: the game wrote what it was writing long since.
    WorkCopy left = readWorkCopy(ctx, workPath, true);
    if (!left.content.empty()) return left;
    if (!ctx.fs.exists(path)) {
      ctx.fs.remove(workPath);
      return std::nullopt;
    }
  } else if (!ctx.fs.exists(path)) {
    return std::nullopt;
  }
  ctx.fs.rename(path, workPath);
  return readWorkCopy(ctx, workPath, !ctx.fs.mayBeOpen(workPath));
}

void logDropped(RunContext& ctx, const OutgoingFileKind& kind, const std::string& why) {
  const int colour = ctx.console.foreground();
  ctx.console.setColour(12);
  logLine(ctx, "# Record dropped from " + std::string(kind.name) + ": " + why);
  ctx.console.setColour(colour);
}

// A record is sent, held, or (no destination, or nothing a packet can carry)
// consumed unsent.
void sortInto(RunContext& ctx, TakenFile& taken, const SortedRecords& records, const WaitingDestinations& waiting) {
  for (const OutgoingRecord& record : records) {
    if (!record.dropped.empty()) logDropped(ctx, *taken.kind, record.dropped);
    if (record.packed.empty()) continue;
    const auto d = static_cast<std::size_t>(record.destination);
    if (waiting[d]) {
      appendHeld(taken.held, record.destination, record.packed);
    } else if (taken.kind->listEnd || taken.records[d].empty()) {
      taken.records[d] += record.packed;
    }
  }
}

}  // namespace

const std::vector<OutgoingFileKind>& outgoingFileKinds() {
  static const std::vector<OutgoingFileKind> kinds = {
      {"assass.net", "assass.out", "assass.hld", SectionCode::Assassins, "+ Assassins", 12, true, true, sortAssassins},
      {"notices.net", "notices.out", "notices.hld", SectionCode::Notices, "+ Notices", 12, true, false, sortNotices},
      {"gold.net", "gold.out", "gold.hld", SectionCode::Gold, "+ Gold", 12, true, false, sortGold},
      {"spell.net", "spell.out", "spell.hld", SectionCode::Spells, "+ Spells", 12, true, false, sortSpells},
      {"castcom.net", "castcom.out", "castcom.hld", SectionCode::CastleCommands, "+ Castle Commands", 12, true, false,
       sortCastleCommands},
      {"date.net", "date.out", "date.hld", SectionCode::ReturnedTimeData, "+ Reflected Date", 5, false, false,
       sortReturnedDates},
      {"outbount.net", "outbount.out", "outbount.hld", SectionCode::Bounty, "+ Bounty", 12, true, false, sortBounties},
      {"ibbs\\army.net", "ibbs\\army.out", "ibbs\\army.hld", SectionCode::Army, "+ Army", 12, true, false, sortArmies},
  };
  return kinds;
}

std::vector<TakenFile> takeOutgoingFiles(RunContext& ctx, const WaitingDestinations& waiting) {
  std::vector<TakenFile> taken;
  for (const OutgoingFileKind& kind : outgoingFileKinds()) {
    TakenFile file{&kind, {}, {}, 0, ctx.gameFile(kind.heldName), false, {}};
    const std::optional<std::string> held = [&]() -> std::optional<std::string> {
      std::optional<File> opened = ctx.fs.openIfExists(file.heldPath, OpenMode::Input, Share::DenyNone);
      return opened ? std::optional<std::string>(opened->readAll()) : std::nullopt;
    }();
    file.hadHeld = held.has_value();
    if (held) sortInto(ctx, file, heldRecords(*held), waiting);

    const std::string workPath = ctx.gameFile(kind.workName);
    if (const std::optional<WorkCopy> work = workCopyOf(ctx, kind, workPath)) {
      SortedRecords records = kind.sort(work->content);
      // The game may still be writing the record the content ends inside.
      const bool cutTail = !records.empty() && records.back().cut;
      if (cutTail && work->settled && kind.cutIsError) {
        throw DosError(kInputPastEnd, ctx.fs.resolve(workPath), "Input past end of file");
      }
      if (cutTail && !work->settled) records.pop_back();
      sortInto(ctx, file, records, waiting);
      file.workPath = workPath;
      // A settled copy is read to its end, whatever follows its last record.
      const std::size_t read = work->settled ? work->content.size() : records.empty() ? 0 : records.back().end;
      file.readUpTo = work->offset + read;
    }
    if (file.hadHeld || !file.workPath.empty()) taken.push_back(std::move(file));
  }
  return taken;
}

}  // namespace km2
