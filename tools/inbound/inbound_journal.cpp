#include "tools/inbound/inbound_journal.h"

#include <algorithm>
#include <map>

#include "platform/coding.h"
#include "platform/errors.h"
#include "tools/core/league_tables.h"

namespace km2 {

namespace {

constexpr std::string_view kMagic = "KM2R";
// The previous version's journal: host paths, and a digest of the body alone.
constexpr std::string_view kMagicHostPaths = "KM2J";

// Made follows a group whose writes were all made; Kept says every write
// before it was synced.
enum class EntryKind : std::uint8_t {
  Packet = 1,
  Step = 2,
  Block = 3,
  Done = 4,
  Resume = 5,
  Group = 6,
  Synced = 7,
  Made = 8,
  Kept = 9,
};

enum class Form { HostPaths, Anchored };

// A write's code in a step entry is its kind, or one of these for a Put kept
// as the spans it changes: with the bytes each replaced, or with none where
// those were all zeros (a record or list block written for the first time),
// or (entries of earlier versions) without them; entries older still hold
// every Put whole.
constexpr std::uint8_t kChangedSpansCode = 16;
constexpr std::uint8_t kReplacedSpansCode = 17;
constexpr std::uint8_t kReplacedZerosCode = 18;

// kind, body length, then the body, then the digest.
constexpr std::size_t kEntryHead = 5;
constexpr std::size_t kEntryTail = 4;
constexpr std::size_t kSyncedBody = 8;

// The record of earlier versions: one packet and its count of steps made,
// and a queue block that was being appended.
struct LegacyRecord {
  // The last field starts at 36 and takes 2 bytes. A file without the magic text and shorter than
  // this gives an empty journal.
  static constexpr std::size_t kSize = 38;
  struct Offset {
    static constexpr std::size_t name = 0;
    static constexpr std::size_t sizeLow = 12;
    static constexpr std::size_t sizeHigh = 16;
    static constexpr std::size_t signature = 20;
    static constexpr std::size_t stepsDone = 22;
    static constexpr std::size_t queueHop = 26;
    static constexpr std::size_t queueLengthLow = 28;
    static constexpr std::size_t queueLengthHigh = 32;
    static constexpr std::size_t assassinCount = 36;
  };
};
constexpr std::size_t kNameWidth = 12;
// No write of a change is larger: a length past it is damage.
constexpr std::uint32_t kMostPutBytes = 1u << 30;
// Bounds of a sane record of earlier versions.
constexpr std::uint32_t kMostLegacySteps = 1u << 24;
constexpr int kMostLegacyHop = 99;

void put8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
void put16(std::string& out, std::int32_t v) { appendFixed16(out, v); }
void put32(std::string& out, std::int64_t v) { appendFixed32(out, v); }
// The low half goes first, as BodyReader::u64 expects it.
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::int64_t>(v & 0xFFFFFFFFu));
  put32(out, static_cast<std::int64_t>(v >> 32));
}
void putText(std::string& out, std::string_view text) {
  put32(out, static_cast<std::int64_t>(text.size()));
  out.append(text);
}

// An entry is built where it goes: its head, its body appended after it,
// then its length and digest once the body is whole. The digest covers the
// kind and length too: a damaged kind must not read one entry as another.
std::size_t beginEntry(std::string& out, EntryKind kind) {
  const std::size_t start = out.size();
  put8(out, static_cast<std::uint8_t>(kind));
  put32(out, 0);
  return start;
}

void endEntry(std::string& out, std::size_t start) {
  encodeFixed32(Bytes(reinterpret_cast<std::uint8_t*>(out.data()), out.size()), start + 1,
                static_cast<std::int64_t>(out.size() - start - kEntryHead));
  put32(out, contentDigest(std::string_view(out).substr(start)));
}

std::string entry(EntryKind kind, std::string_view body) {
  std::string out;
  out.reserve(body.size() + kEntryHead + kEntryTail);
  const std::size_t start = beginEntry(out, kind);
  out.append(body);
  endEntry(out, start);
  return out;
}

// The entry at pos when it is whole and its digest holds: its body.
std::optional<std::string_view> wholeEntry(std::string_view content, std::size_t pos, Form form) {
  if (content.size() - pos < kEntryHead + kEntryTail) return std::nullopt;
  const std::uint32_t length = decodeFixedU32(asBytes(content), pos + 1);
  if (content.size() - pos - kEntryHead - kEntryTail < length) return std::nullopt;
  const std::string_view body = content.substr(pos + kEntryHead, length);
  const std::string_view digested = form == Form::Anchored ? content.substr(pos, kEntryHead + length) : body;
  if (decodeFixedU32(asBytes(content), pos + kEntryHead + length) != contentDigest(digested)) return std::nullopt;
  return body;
}

// Whether a whole mark after pos says the journal was synced past pos: what
// is bad there was kept by a sync, and no power cut tore it.
bool syncedPast(std::string_view content, std::size_t pos) {
  std::string head(1, static_cast<char>(EntryKind::Synced));
  put32(head, kSyncedBody);
  for (std::size_t at = content.find(head, pos + 1); at != std::string_view::npos; at = content.find(head, at + 1)) {
    const std::optional<std::string_view> body = wholeEntry(content, at, Form::Anchored);
    if (body && decodeFixedU32(asBytes(*body), 0) + (std::uint64_t{decodeFixedU32(asBytes(*body), 4)} << 32) > pos) {
      return true;
    }
  }
  return false;
}

// Reads the fields of one entry's body; a read past its end fails the entry.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : body_(body) {}
  bool ok() const { return ok_; }
  // take moves the position before the value is read, so the field lies just behind pos_. A failed
  // read gives 0, and the caller finds out through ok().
  std::uint32_t u8() { return take(1) ? static_cast<std::uint8_t>(body_[pos_ - 1]) : 0; }
  std::uint32_t u16() { return take(2) ? decodeFixedU16(bytes(), pos_ - 2) : 0; }
  std::uint32_t u32() { return take(4) ? decodeFixedU32(bytes(), pos_ - 4) : 0; }
  std::uint64_t u64() {
    // Read in a statement of its own, since the order of two u32() calls within one expression is
    // not fixed.
    const std::uint64_t low = u32();
    return low | (static_cast<std::uint64_t>(u32()) << 32);
  }
  std::string text() {
    const std::uint32_t n = u32();
    // The length is checked against what is left before a string is made, so a damaged length
    // costs no memory.
    if (!take(n)) return {};
    return std::string(body_.substr(pos_ - n, n));
  }
  std::string fixed(std::size_t n) { return take(n) ? std::string(body_.substr(pos_ - n, n)) : std::string(); }

 private:
  ConstBytes bytes() const { return asBytes(body_); }
  // Once a read has failed, all later ones fail too, which lets callers read several fields and
  // ask ok() once. pos_ stays within the body, so the subtraction cannot wrap.
  bool take(std::size_t n) {
    if (!ok_ || body_.size() - pos_ < n) return ok_ = false;
    pos_ += n;
    return true;
  }
  std::string_view body_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

bool isZeros(std::string_view bytes) { return bytes.find_first_not_of('\0') == std::string_view::npos; }

// Whether a Put kept as spans holds the bytes each span replaced.
bool hasReplacedSpans(const CapturedWrite& w) {
  std::size_t length = 0;
  for (const CapturedWrite::Span& span : *w.changed) length += span.length;
  return w.oldSpanBytes.size() == length;
}

// The bytes of a Put kept as spans: its length, then each span's place, its
// bytes and (with replaced) the bytes it replaced; the bytes between the
// spans are the old ones, left as zeros here.
void writeChangedSpans(std::string& out, const CapturedWrite& w, std::uint8_t code) {
  const bool replaced = code == kReplacedSpansCode;
  put32(out, static_cast<std::int64_t>(w.bytes.size()));
  put32(out, static_cast<std::int64_t>(w.changed->size()));
  std::size_t at = 0;
  for (const CapturedWrite::Span& span : *w.changed) {
    put32(out, span.from);
    putText(out, std::string_view(w.bytes).substr(span.from, span.length));
    if (replaced) out.append(w.oldSpanBytes, at, span.length);
    at += span.length;
  }
}

bool readChangedSpans(BodyReader& in, CapturedWrite& w, std::uint8_t code) {
  const bool replaced = code == kReplacedSpansCode;
  const std::uint32_t length = in.u32();
  const std::uint32_t count = in.u32();
  if (!in.ok() || length > kMostPutBytes) return false;
  w.bytes.assign(length, '\0');
  w.changed.emplace();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t from = in.u32();
    const std::string bytes = in.text();
    if (!in.ok() || from > length || bytes.size() > length - from) return false;
    if (replaced) w.oldSpanBytes += in.fixed(bytes.size());
    if (!in.ok()) return false;
    if (code == kReplacedZerosCode) w.oldSpanBytes.append(bytes.size(), '\0');
    w.bytes.replace(from, bytes.size(), bytes);
    w.changed->push_back({from, static_cast<std::uint32_t>(bytes.size())});
  }
  return true;
}

// For a name of nothing but blanks the search returns npos, and npos + 1 is 0, so the result is
// empty.
std::string trimmedName(const std::string& name) { return name.substr(0, name.find_last_not_of(' ') + 1); }

// A packet's name is that of a file in the inbound directory, which a run
// deletes: a name that leads elsewhere is damage.
bool isFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; });
}

// The record of earlier versions is a packet's name, then numbers: a file
// of another kind (a journal whose magic is damaged) is none.
bool isLegacyRecord(ConstBytes b) {
  using O = LegacyRecord::Offset;
  if (b.size() != LegacyRecord::kSize) return false;
  const std::string name = decodeText(b, O::name, kNameWidth);
  const bool printable = std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
  const int hop = decodeFixed16(b, O::queueHop);
  return printable && isFileName(trimmedName(name)) && name.starts_with("K2") && name[8] == '.' &&
         decodeFixedU32(b, O::sizeLow) >= 2 && decodeFixedU32(b, O::stepsDone) < kMostLegacySteps && hop >= 0 &&
         hop <= kMostLegacyHop && decodeFixed16(b, O::assassinCount) >= 0;
}

Journal readLegacy(ConstBytes b) {
  using O = LegacyRecord::Offset;
  Journal journal;
  journal.legacy = true;
  JournalPacket packet;
  packet.identity.name = trimmedName(decodeText(b, O::name, kNameWidth));
  packet.identity.size =
      decodeFixedU32(b, O::sizeLow) | (static_cast<std::uint64_t>(decodeFixedU32(b, O::sizeHigh)) << 32);
  packet.identity.signature = decodeFixedU16(b, O::signature);
  packet.stepsDone = decodeFixedU32(b, O::stepsDone);
  packet.assassinCount = decodeFixed16(b, O::assassinCount);
  journal.packets.push_back(packet);
  // A hop of 0 means that no queue block was open at the time.
  if (const int hop = decodeFixed16(b, O::queueHop); hop != 0) {
    // The block was being appended when that run stopped: it is cut off and
    // the step made again.
    QueuedBlock block;
    block.hop = hop;
    block.queueLength = decodeFixedU32(b, O::queueLengthLow) |
                        (static_cast<std::uint64_t>(decodeFixedU32(b, O::queueLengthHigh)) << 32);
    // The index is 0 because this form of the journal holds a single packet.
    journal.items.push_back({0, std::nullopt, block});
  }
  return journal;
}

// How the entries of one journal are read.
struct JournalForm {
  Form form;
  const RunDirectories& directories;
  const std::filesystem::path& file;
};

// A write's file as this run names it; one outside its directories stops the read.
std::string placedFile(BodyReader& in, const JournalForm& how) {
  if (how.form == Form::HostPaths) {
    const std::string path = in.text();
    return in.ok() ? how.directories.hostPath(how.directories.placeNamed(path, how.file)) : std::string();
  }
  const std::optional<PathBase> base = baseOfCode(in.u8());
  const std::string relative = in.text();
  if (!in.ok()) return {};
  if (!base) failDamagedList(how.file, "names a file from an unknown directory");
  return how.directories.hostPath(how.directories.place({*base, relative}, how.file));
}

bool applyEntry(Journal& journal, EntryKind kind, std::string_view body, bool outermost, const JournalForm& how);

// Applies the entries of a group's bytes in order; false at the first one
// that is not whole, which in a whole group is damage.
bool applyEntries(Journal& journal, std::string_view bytes, const JournalForm& how) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::optional<std::string_view> body = wholeEntry(bytes, pos, how.form);
    if (!body) return false;
    if (!applyEntry(journal, static_cast<EntryKind>(static_cast<std::uint8_t>(bytes[pos])), *body, false, how)) {
      return false;
    }
    pos += kEntryHead + body->size() + kEntryTail;
  }
  return true;
}

// A group's entries count all together or not at all: a failed one takes
// back what those before it added.
bool applyGroup(Journal& journal, std::string_view body, const JournalForm& how) {
  const std::size_t packets = journal.packets.size();
  const std::size_t items = journal.items.size();
  journal.lastGroupAt = items;
  const std::optional<JournalPacket> last =
      journal.packets.empty() ? std::nullopt : std::optional<JournalPacket>(journal.packets.back());
  if (applyEntries(journal, body, how)) return true;
  journal.packets.resize(packets);
  journal.items.resize(items);
  if (last) journal.packets.back() = *last;
  return false;
}

bool applyEntry(Journal& journal, EntryKind kind, std::string_view body, bool outermost, const JournalForm& how) {
  if (kind == EntryKind::Group) return outermost && applyGroup(journal, body, how);
  if (kind == EntryKind::Synced) return outermost && body.size() == kSyncedBody;
  if (kind == EntryKind::Made && outermost && body.empty()) {
    for (std::size_t i = journal.lastGroupAt; i < journal.items.size(); ++i) journal.items[i].made = true;
    return true;
  }
  if (kind == EntryKind::Kept && outermost && body.empty()) {
    journal.keptItems = journal.items.size();
    return true;
  }
  BodyReader in(body);
  if (kind == EntryKind::Packet) {
    JournalPacket packet;
    packet.identity.name = trimmedName(in.fixed(kNameWidth));
    packet.identity.size = in.u64();
    packet.identity.signature = static_cast<std::uint16_t>(in.u16());
    if (!in.ok() || !isFileName(packet.identity.name)) return false;
    journal.packets.push_back(packet);
    return true;
  }
  if (journal.packets.empty()) return false;
  JournalPacket& packet = journal.packets.back();
  const std::size_t index = journal.packets.size() - 1;
  switch (kind) {
    case EntryKind::Step: {
      const std::uint32_t step = in.u32();
      const auto assassins = static_cast<std::int16_t>(in.u16());
      const std::uint32_t count = in.u16();
      std::vector<JournalItem> items;
      for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        CapturedWrite w;
        const std::uint32_t code = in.u8();
        const bool spans = code == kChangedSpansCode || code == kReplacedSpansCode || code == kReplacedZerosCode;
        w.kind = spans ? CapturedWrite::Kind::Put : static_cast<CapturedWrite::Kind>(code);
        w.share = static_cast<Share>(in.u8());
        w.path = placedFile(in, how);
        w.offset = in.u64();
        w.oldLength = in.u32();
        w.oldDigest = in.u32();
        if (spans) {
          if (!readChangedSpans(in, w, static_cast<std::uint8_t>(code))) return false;
        } else {
          w.bytes = in.text();
        }
        items.push_back({index, std::move(w), std::nullopt});
      }
      if (!in.ok()) return false;
      journal.items.insert(journal.items.end(), items.begin(), items.end());
      packet.stepsDone = step + 1;
      packet.assassinCount = assassins;
      return true;
    }
    case EntryKind::Block: {
      const std::uint32_t step = in.u32();
      const auto assassins = static_cast<std::int16_t>(in.u16());
      QueuedBlock block;
      block.hop = static_cast<int>(in.u16());
      block.queueLength = in.u64();
      block.from = in.u64();
      block.to = in.u64();
      block.header = in.text();
      if (!in.ok() || block.hop < 1 || block.hop > kMaxSystem) return false;
      journal.items.push_back({index, std::nullopt, block});
      packet.stepsDone = step + 1;
      packet.assassinCount = assassins;
      return true;
    }
    case EntryKind::Done:
      packet.done = true;
      return true;
    case EntryKind::Resume:
      packet.stepsDone = in.u32();
      packet.assassinCount = static_cast<std::int16_t>(in.u16());
      return in.ok();
    case EntryKind::Packet:
    case EntryKind::Group:
    case EntryKind::Synced:
    case EntryKind::Made:
    case EntryKind::Kept:
      break;
  }
  return false;
}

// The result is shorter than asked when the file ends first, so comparing it with the expected
// bytes fails for a partly written place.
std::string readAt(const File& file, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  bytes.resize(file.readAt(offset, Bytes(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())));
  return bytes;
}

// Whether every byte of the spans is its new one or the one it replaced (a
// power cut may keep any sector of a write and lose any other); not when the
// game changed one since.
bool holdsOldOrNew(std::string_view there, const CapturedWrite& w) {
  std::size_t at = 0;
  for (const CapturedWrite::Span& span : *w.changed) {
    for (std::size_t i = 0; i < span.length; ++i, ++at) {
      const std::size_t p = span.from + i;
      if (p >= there.size()) continue;  // past the end: not written yet
      if (there[p] != w.bytes[p] && there[p] != w.oldSpanBytes[at]) return false;
    }
  }
  return true;
}

// A Put kept as spans landed when every span is there. Otherwise it is made
// over the old bytes, when they are still there (with the bytes each span
// replaced: each byte of the spans old or new), in one write as the run made
// it; a slot that holds neither was changed since and is left.
Replay replayChangedSpans(File& file, const CapturedWrite& w) {
  std::string there = readAt(file, w.offset, std::max<std::size_t>(w.bytes.size(), w.oldLength));
  const auto landed = [&](const CapturedWrite::Span& span) {
    return there.size() >= span.from + span.length &&
           there.compare(span.from, span.length, w.bytes, span.from, span.length) == 0;
  };
  if (std::all_of(w.changed->begin(), w.changed->end(), landed)) return Replay::Landed;
  // A file cut short since lost the record: it is not made again in part.
  if (there.size() < w.oldLength) return Replay::ChangedSince;
  if (hasReplacedSpans(w) ? !holdsOldOrNew(there, w)
                          : contentDigest(std::string_view(there).substr(0, w.oldLength)) != w.oldDigest) {
    return Replay::ChangedSince;
  }
  there.resize(w.bytes.size(), '\0');
  for (const CapturedWrite::Span& span : *w.changed)
    there.replace(span.from, span.length, w.bytes, span.from, span.length);
  file.writeAt(w.offset, asBytes(there));
  return Replay::Made;
}

// A Put of earlier versions, kept whole.
Replay replayWholePut(File& file, const CapturedWrite& w) {
  if (readAt(file, w.offset, w.bytes.size()) == w.bytes) return Replay::Landed;
  const std::string old = readAt(file, w.offset, w.oldLength);
  if (old.size() != w.oldLength || contentDigest(old) != w.oldDigest) return Replay::ChangedSince;
  file.writeAt(w.offset, asBytes(w.bytes));
  return Replay::Made;
}

// Whether there is what a power cut may leave of an append of bytes: each
// byte its own or a zero of a sector whose data never reached the disk.
bool isPartOf(std::string_view there, std::string_view bytes) {
  for (std::size_t i = 0; i < there.size(); ++i) {
    if (there[i] != bytes[i] && there[i] != '\0') return false;
  }
  return true;
}

// The lock of the step kept every other writer off the file, so the bytes
// went (or go) where its end was then: there they are, in part (a power cut
// may keep the file's size and lose its data), or not at all. A file now
// shorter was changed since (a notice read and emptied): the append is not
// made again. Another writer's bytes in its place hold it further on when it
// landed after them; when it is not there it goes at the end.
Replay replayAppend(File& file, const CapturedWrite& w) {
  const std::uint64_t size = file.size();
  if (size < w.offset) return Replay::ChangedSince;
  const std::string own = readAt(file, w.offset, w.bytes.size());
  if (own == w.bytes) return Replay::Landed;
  if (isPartOf(own, w.bytes)) {
    file.writeAt(w.offset, asBytes(w.bytes));
    return Replay::Made;
  }
  if (readAt(file, w.offset, static_cast<std::size_t>(size - w.offset)).find(w.bytes) != std::string::npos) {
    return Replay::Landed;
  }
  file.append(w.bytes);
  return Replay::Made;
}

// Whether a whole-file write replaces the content there: the one it
// replaced when it was journaled. Entries of earlier versions kept no record
// of it (length and digest both zero, which no content digests to).
bool replaces(const CapturedWrite& w, std::string_view there) {
  if (w.oldLength == 0 && w.oldDigest == 0) return true;
  return there.size() == w.oldLength && contentDigest(there) == w.oldDigest;
}

Journal readEntries(std::string_view content, const JournalForm& how) {
  Journal journal;
  std::size_t pos = kMagic.size();
  while (pos < content.size()) {
    const std::optional<std::string_view> body = wholeEntry(content, pos, how.form);
    if (!body) {
      if (how.form == Form::Anchored && syncedPast(content, pos)) {
        failDamagedList(how.file, "damaged at byte " + std::to_string(pos) + " (its checksum does not match)");
      }
      break;  // the tail a power cut tore
    }
    if (!applyEntry(journal, static_cast<EntryKind>(static_cast<std::uint8_t>(content[pos])), *body, true, how)) {
      // Whole, yet not an entry these tools write.
      if (how.form == Form::Anchored) failDamagedList(how.file, "damaged at byte " + std::to_string(pos));
      break;
    }
    pos += kEntryHead + body->size() + kEntryTail;
  }
  return journal;
}

// What a power cut leaves of a first write that never reached its sync: a
// first sector of zeros, where the start of the magic may have been kept
// (the sectors after it may have been kept or not). Nothing it held was
// made, since every write waits for the sync of its entry; a synced journal
// keeps its magic, so anything else in its place is damage.
bool neverSynced(std::string_view content) {
  constexpr std::size_t kSector = 512;
  for (std::size_t i = 0; i < std::min(content.size(), kSector); ++i) {
    if (content[i] != '\0' && (i >= kMagic.size() || content[i] != kMagic[i])) return false;
  }
  return !content.starts_with(kMagic);
}

}  // namespace

Journal readJournal(const File& file, const RunDirectories& directories) {
  const std::string content = file.readAll();
  if (neverSynced(content)) return {};
  if (content.starts_with(kMagic)) return readEntries(content, {Form::Anchored, directories, file.hostPath()});
  if (content.starts_with(kMagicHostPaths)) {
    return readEntries(content, {Form::HostPaths, directories, file.hostPath()});
  }
  if (isLegacyRecord(asBytes(content))) return readLegacy(asBytes(content));
  failDamagedList(file.hostPath(), "damaged at byte 0 (it does not start as a journal)");
}

void JournalFile::append(const std::string& entries) {
  if (synced_ != marked_) {
    file_.append(syncedEntry(synced_));
    marked_ = synced_;
  }
  file_.append(entries);
}

void JournalFile::sync() {
  file_.sync();
  synced_ = file_.size();
}

std::string journalStart() { return std::string(kMagic); }

std::string packetEntry(const PacketIdentity& packet) {
  std::string body(kNameWidth, ' ');
  // Overwrites part of the 12 blanks with a text of the same length, so the field keeps its width.
  // "K2KM0204.001" fills it exactly, and a longer name is cut.
  body.replace(0, std::min(kNameWidth, packet.name.size()), packet.name.substr(0, kNameWidth));
  put64(body, packet.size);
  put16(body, packet.signature);
  return entry(EntryKind::Packet, body);
}

void appendStepEntry(std::string& out, const RunDirectories& directories, std::uint32_t step, int assassinCount,
                     const std::vector<CapturedWrite>& writes) {
  const std::size_t start = beginEntry(out, EntryKind::Step);
  put32(out, step);
  put16(out, assassinCount);
  put16(out, static_cast<std::int32_t>(writes.size()));
  // A group holds thousands of writes to a few dozen files; nothing changes
  // on the disk while it is encoded, so each file is anchored once.
  std::map<std::string_view, AnchoredPath> anchored;
  for (const CapturedWrite& w : writes) {
    const bool spans = w.kind == CapturedWrite::Kind::Put && w.changed;
    const std::uint8_t code = !spans                    ? static_cast<std::uint8_t>(w.kind)
                              : !hasReplacedSpans(w)    ? kChangedSpansCode
                              : isZeros(w.oldSpanBytes) ? kReplacedZerosCode
                                                        : kReplacedSpansCode;
    put8(out, code);
    put8(out, static_cast<std::uint8_t>(w.share));
    auto known = anchored.find(w.path);
    if (known == anchored.end()) known = anchored.emplace(w.path, directories.anchorOrFail(w.path)).first;
    const AnchoredPath& file = known->second;
    put8(out, static_cast<std::uint8_t>(file.base));
    putText(out, file.relative);
    put64(out, w.offset);
    put32(out, w.oldLength);
    put32(out, w.oldDigest);
    if (spans) {
      writeChangedSpans(out, w, code);
    } else {
      putText(out, w.bytes);
    }
  }
  endEntry(out, start);
}

std::string stepEntry(const RunDirectories& directories, std::uint32_t step, int assassinCount,
                      const std::vector<CapturedWrite>& writes) {
  std::string out;
  appendStepEntry(out, directories, step, assassinCount, writes);
  return out;
}

void appendGroupEntry(std::string& out, std::string_view entries, const RunDirectories& directories, std::uint32_t step,
                      int assassinCount, const std::vector<CapturedWrite>& writes, std::string_view tail) {
  std::size_t length = out.size() + entries.size() + tail.size() + 64;
  for (const CapturedWrite& w : writes) length += 48 + w.path.size() + 2 * w.bytes.size();
  out.reserve(length);
  const std::size_t start = beginEntry(out, EntryKind::Group);
  out.append(entries);
  if (!writes.empty()) appendStepEntry(out, directories, step, assassinCount, writes);
  out.append(tail);
  endEntry(out, start);
}

// Like a step entry, this one counts its step as done when it is read back.
std::string blockEntry(std::uint32_t step, int assassinCount, const QueuedBlock& block) {
  std::string body;
  put32(body, step);
  put16(body, assassinCount);
  put16(body, block.hop);
  put64(body, block.queueLength);
  put64(body, block.from);
  put64(body, block.to);
  putText(body, block.header);
  return entry(EntryKind::Block, body);
}

std::string doneEntry() { return entry(EntryKind::Done, {}); }

std::string madeEntry() { return entry(EntryKind::Made, {}); }

std::string keptEntry() { return entry(EntryKind::Kept, {}); }

// Takes the count of steps done, where stepEntry and blockEntry take the index of the step.
std::string resumeEntry(std::uint32_t stepsDone, int assassinCount) {
  std::string body;
  put32(body, stepsDone);
  put16(body, assassinCount);
  return entry(EntryKind::Resume, body);
}

std::string syncedEntry(std::uint64_t syncedLength) {
  std::string body;
  put64(body, syncedLength);
  return entry(EntryKind::Synced, body);
}

Replay replayWrite(FileSystem& fs, const CapturedWrite& w) {
  switch (w.kind) {
    case CapturedWrite::Kind::Put: {
      File file = fs.open(w.path, OpenMode::Binary, w.share, NewNameCase::Keep);
      return w.changed ? replayChangedSpans(file, w) : replayWholePut(file, w);
    }
    case CapturedWrite::Kind::Append: {
      File file = fs.open(w.path, OpenMode::Binary, w.share, NewNameCase::Keep);
      return replayAppend(file, w);
    }
    case CapturedWrite::Kind::Whole: {
      File file = fs.open(w.path, OpenMode::Binary, w.share, NewNameCase::Keep);
      const std::string there = file.readAll();
      if (there == w.bytes) return Replay::Landed;
      // Kept in part by a power cut, or still the content it replaced.
      const bool inPart = there.size() <= w.bytes.size() && isPartOf(there, w.bytes);
      if (!inPart && !replaces(w, there)) return Replay::ChangedSince;
      file.truncate(0);
      file.append(w.bytes);
      return Replay::Made;
    }
    case CapturedWrite::Kind::Replace: {
      std::string there;
      if (std::optional<File> file = fs.openIfExists(w.path, OpenMode::Input, Share::DenyNone)) there = file->readAll();
      if (there == w.bytes) return Replay::Landed;
      if (!replaces(w, there)) return Replay::ChangedSince;
      fs.replaceFile(w.path, w.bytes, w.share);
      return Replay::Made;
    }
  }
  throw DosError(kInternalError, w.path + ": unknown write in the journal");
}

}  // namespace km2
