#include "tools/core/write_capture.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <limits>
#include <set>

#include "platform/dos_path.h"
#include "platform/errors.h"

namespace km2 {

std::uint32_t contentDigest(std::string_view bytes) {
  // Eight bytes a step: the journal digests every byte a run writes.
  constexpr std::uint64_t kPrime = 0x100000001b3ull;
  std::uint64_t hash = 0xcbf29ce484222325ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    // The eight bytes as a little-endian word, in one load where the host is.
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
    } else {
      for (std::size_t k = 0; k < 8; ++k)
        word |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[i + k])) << (8 * k);
    }
    hash = (hash ^ word) * kPrime;
    hash ^= hash >> 29;
  }
  for (; i < bytes.size(); ++i) hash = (hash ^ static_cast<std::uint8_t>(bytes[i])) * kPrime;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

namespace {

// Spans closer than this are kept as one: a span's own record costs as much.
constexpr std::size_t kSpanGap = 8;
// Reads kept for the old bytes of later writes: a change reads few records,
// and a larger read is not what a record write replaces.
constexpr std::size_t kMostSeenReads = 64;
constexpr std::size_t kMostSeenBytes = 16 * 1024;

// The spans where now differs from old; a byte past the end of old differs.
std::vector<CapturedWrite::Span> changedSpans(std::string_view old, std::string_view now) {
  std::vector<CapturedWrite::Span> spans;
  const std::size_t common = std::min(old.size(), now.size());
  // The first byte from i on (up to limit) that is equal, or that differs.
  const auto nextEqual = [&](std::size_t i, std::size_t limit) {
    // Words with no equal byte are skipped whole: an equal byte is a zero
    // byte of their difference, which the test below never misses.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    for (; i + 8 <= limit; i += 8) {
      std::uint64_t a = 0;
      std::uint64_t b = 0;
      std::memcpy(&a, old.data() + i, sizeof a);
      std::memcpy(&b, now.data() + i, sizeof b);
      const std::uint64_t difference = a ^ b;
      if (((difference - kOnes) & ~difference & kHighs) != 0) break;
    }
    while (i < limit && old[i] != now[i]) ++i;
    return i;
  };
  // Eight bytes a compare: a record rewritten is mostly its old bytes.
  const auto nextDiffering = [&](std::size_t i, std::size_t limit) {
    for (; i + 8 <= limit; i += 8) {
      std::uint64_t a = 0;
      std::uint64_t b = 0;
      std::memcpy(&a, old.data() + i, sizeof a);
      std::memcpy(&b, now.data() + i, sizeof b);
      if (a != b) break;
    }
    while (i < limit && old[i] == now[i]) ++i;
    return i;
  };
  std::size_t i = nextDiffering(0, common);
  while (i < now.size()) {
    // The span runs to the first run of kSpanGap equal bytes, or
    // to the end when it reaches the end of old.
    std::size_t end = i;
    for (;;) {
      end = nextEqual(end, common);
      if (end >= common) {
        end = now.size();
        break;
      }
      const std::size_t next = nextDiffering(end, std::min(common, end + kSpanGap));
      if (next - end >= kSpanGap || (next == now.size() && next == common)) break;
      end = next;
    }
    spans.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end - i)});
    i = end >= now.size() ? end : nextDiffering(end, common);
  }
  return spans;
}

}  // namespace

class WriteCapture::CaptureFile : public FileImpl {
 public:
  CaptureFile(WriteCapture& capture, std::shared_ptr<File> real, OpenMode mode, Share share)
      : capture_(capture), real_(std::move(real)), path_(real_->hostPath().string()), mode_(mode), share_(share) {}

  std::uint64_t size() const override {
    const Target* held = capture_.active_ ? capture_.heldTarget(path_) : nullptr;
    return held != nullptr ? logicalSize(*held) : real_->size();
  }
  std::size_t readAt(std::uint64_t offset, Bytes buffer) const override {
    const std::size_t n =
        holding() ? capture_.readThrough(path_, *real_, offset, buffer) : real_->readAt(offset, buffer);
    if (capture_.active()) capture_.remember(path_, offset, buffer.first(n), n < buffer.size());
    return n;
  }
  void writeAt(std::uint64_t offset, ConstBytes data) override {
    if (!capture_.active()) return real_->writeAt(offset, data);
    // On a file opened for appending every write goes at the end.
    if (mode_ == OpenMode::Append) return append(data);
    record(
        {CapturedWrite::Kind::Put, offset, std::string(reinterpret_cast<const char*>(data.data()), data.size()), 0, 0});
  }
  void append(ConstBytes data) override {
    if (!capture_.active()) return real_->append(data);
    record(
        {CapturedWrite::Kind::Append, 0, std::string(reinterpret_cast<const char*>(data.data()), data.size()), 0, 0});
  }
  void truncate(std::uint64_t length) override {
    if (!capture_.active()) return real_->truncate(length);
    record({CapturedWrite::Kind::Whole, length, {}, 0, 0});
  }
  // A copy made outside a capture needs no record and may bypass this
  // process; one inside is recorded as the writes of its pieces.
  std::uint64_t copyFrom(const FileImpl& source, std::uint64_t sourceOffset, std::uint64_t length,
                         std::uint64_t offset) override {
    if (!capture_.active()) return real_->implementation()->copyFrom(source, sourceOffset, length, offset);
    return FileImpl::copyFrom(source, sourceOffset, length, offset);
  }
  const FileImpl& readSource() const override { return holding() ? *this : real_->implementation()->readSource(); }
  void flush() override { real_->flush(); }
  // A reservation only makes room and a sync changes no byte: both may
  // reach the file before the change is recorded.
  void reserve(std::uint64_t length) override { real_->reserve(length); }
  void sync() override { real_->sync(); }
  void startSync() override { real_->startSync(); }
  void startSyncRange(std::uint64_t offset, std::uint64_t length) override { real_->startSyncRange(offset, length); }
  void syncFileSystem() override { real_->syncFileSystem(); }
  std::uint64_t fileSystemId() const override { return real_->fileSystemId(); }

  const std::shared_ptr<File>& real() const { return real_; }

 private:
  bool holding() const { return capture_.active_ && capture_.targets_.count(path_) != 0; }
  void record(Op op) { capture_.record(path_, capture_.hold(path_, real_, mode_, share_), std::move(op)); }

  WriteCapture& capture_;
  std::shared_ptr<File> real_;
  std::string path_;
  OpenMode mode_;
  Share share_;
};

WriteCapture::WriteCapture(FileSystem& target) : FileSystemWrapper(target) {}
WriteCapture::~WriteCapture() = default;

void WriteCapture::begin() {
  abandon();
  active_ = true;
}

File WriteCapture::wrap(File real, OpenMode mode, Share share) {
  std::filesystem::path path = real.hostPath();
  return File(std::make_unique<CaptureFile>(*this, std::make_shared<File>(std::move(real)), mode, share),
              std::move(path));
}

WriteCapture::Target* WriteCapture::heldTarget(const std::string& hostPath) {
  const auto it = targets_.find(hostPath);
  return it == targets_.end() ? nullptr : &it->second;
}

const WriteCapture::Target* WriteCapture::heldTarget(const std::string& hostPath) const {
  const auto it = targets_.find(hostPath);
  return it == targets_.end() ? nullptr : &it->second;
}

namespace {

// The last name of a path as the run names it, lower case, as resolving it
// takes it: after its drive, before any final separator.
std::string lastDosName(std::string_view dosPath) {
  while (!dosPath.empty() && (dosPath.back() == '\\' || dosPath.back() == '/')) dosPath.remove_suffix(1);
  if (dosPath.size() >= 2 && std::isalpha(static_cast<unsigned char>(dosPath[0])) && dosPath[1] == ':') {
    dosPath.remove_prefix(2);
  }
  return toLowerAscii(dosPath.substr(dosPath.find_last_of("\\/") + 1));
}

std::string lastHostName(std::string_view hostPath) {
  return toLowerAscii(hostPath.substr(hostPath.find_last_of('/') + 1));
}

}  // namespace

bool WriteCapture::mayBeHeld(std::string_view dosPath) const {
  if (targets_.empty()) return false;
  const std::string last = lastDosName(dosPath);
  return last.empty() || last == "." || last == ".." || heldLastNames_.contains(last);
}

void WriteCapture::forgetTargets() {
  targets_.clear();
  heldLastNames_.clear();
}

WriteCapture::Target* WriteCapture::heldTargetOf(std::string_view dosPath, NewNameCase newCase) {
  std::string key(dosPath);
  key.push_back(newCase == NewNameCase::Keep ? 'k' : 'l');
  if (const auto it = heldNames_.find(key); it != heldNames_.end()) return heldTarget(it->second);
  std::string hostPath = resolve(dosPath, newCase).string();
  Target* held = heldTarget(hostPath);
  if (held != nullptr) heldNames_.emplace(std::move(key), std::move(hostPath));
  return held;
}

File WriteCapture::open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) {
  if (!active_) return wrap(FileSystemWrapper::open(dosPath, mode, share, newCase), mode, share);
  if (Target* held = mayBeHeld(dosPath) ? heldTargetOf(dosPath, newCase) : nullptr) {
    File shared(std::make_unique<CaptureFile>(*this, held->file, mode, share), held->file->hostPath());
    if (mode == OpenMode::Output) shared.truncate(0);
    return shared;
  }
  // Opening for output would truncate the file now, before the change is
  // recorded: the file is opened for reading and writing, and the truncation
  // held back like any write.
  const OpenMode realMode = mode == OpenMode::Output ? OpenMode::Binary : mode;
  File file = wrap(FileSystemWrapper::open(dosPath, realMode, share, newCase), mode, share);
  if (mode == OpenMode::Output) file.truncate(0);
  return file;
}

std::optional<File> WriteCapture::openIfExists(std::string_view dosPath, OpenMode mode, Share share) {
  if (active_ && mayBeHeld(dosPath)) {
    if (Target* held = heldTargetOf(dosPath, NewNameCase::Lower)) {
      return File(std::make_unique<CaptureFile>(*this, held->file, mode, share), held->file->hostPath());
    }
  }
  std::optional<File> real = FileSystemWrapper::openIfExists(dosPath, mode, share);
  if (!real) return std::nullopt;
  return wrap(std::move(*real), mode, share);
}

void WriteCapture::replaceHeldFile(const File& guard, std::string_view content, Durability durability) {
  if (!active_) return FileSystemWrapper::replaceHeldFile(guard, content, durability);
  const auto* file = dynamic_cast<const CaptureFile*>(guard.implementation());
  const std::string path = guard.hostPath().string();
  if (file == nullptr) {
    throw DosError(kInternalError, path + ": replaced through a file opened outside the capture");
  }
  record(path, hold(path, file->real(), OpenMode::Binary, Share::Exclusive),
         {CapturedWrite::Kind::Replace, 0, std::string(content), 0, 0});
}

WriteCapture::Target& WriteCapture::hold(const std::string& hostPath, const std::shared_ptr<File>& file, OpenMode mode,
                                         Share share) {
  Target& target = targets_[hostPath];
  if (!target.file) {
    ++heldLastNames_[lastHostName(hostPath)];
    target.file = file;
    target.mode = mode;
    target.share = share;
    target.realSize = file->size();
    target.logicalSize = target.realSize;
  }
  return target;
}

std::uint64_t WriteCapture::realSizeOf(const std::string& hostPath, const File& real) const {
  const auto it = targets_.find(hostPath);
  return it == targets_.end() ? real.size() : it->second.realSize;
}

void WriteCapture::record(const std::string& hostPath, Target& target, Op op) {
  // Reads of what this write changes no longer tell what is there.
  const std::uint64_t changedFrom = op.kind == CapturedWrite::Kind::Put      ? op.offset
                                    : op.kind == CapturedWrite::Kind::Append ? logicalSize(target)
                                                                             : 0;
  const std::uint64_t changedTo =
      op.kind == CapturedWrite::Kind::Put ? op.offset + op.bytes.size() : std::numeric_limits<std::uint64_t>::max();
  if (op.kind == CapturedWrite::Kind::Append) {
    // Appends one after another to one file are one write: fewer calls, and
    // a reader still never meets half a record. Not across a mark, so that
    // a change's writes can be dropped without those before it.
    if (order_.size() > marked_ && order_.back().first == hostPath &&
        target.ops[order_.back().second].kind == CapturedWrite::Kind::Append) {
      target.ops[order_.back().second].bytes += op.bytes;
      target.logicalSize += op.bytes.size();
      heldBytes_ += op.bytes.size();
      forgetSeen(hostPath, changedFrom, changedTo);
      return;
    }
    op.offset = logicalSize(target);
  }
  if (op.kind == CapturedWrite::Kind::Put) {
    std::string read;
    std::optional<std::string_view> old = seenBytes(hostPath, target, op.offset, op.bytes.size());
    if (!old) {
      read.resize(op.bytes.size());
      read.resize(readThrough(hostPath, *target.file, op.offset,
                              Bytes(reinterpret_cast<std::uint8_t*>(read.data()), read.size())));
      old = read;
    }
    op.oldLength = static_cast<std::uint32_t>(old->size());
    op.oldDigest = contentDigest(*old);
    op.changed = changedSpans(*old, op.bytes);
    for (const CapturedWrite::Span& span : op.changed) {
      const std::string_view was = span.from < old->size() ? old->substr(span.from, span.length) : std::string_view();
      op.oldSpanBytes.append(was);
      op.oldSpanBytes.append(span.length - was.size(), '\0');
    }
  }
  heldBytes_ += op.bytes.size();
  target.logicalSize = sizeAfter(target.logicalSize, op);
  target.ops.push_back(std::move(op));
  order_.emplace_back(hostPath, target.ops.size() - 1);
  forgetSeen(hostPath, changedFrom, changedTo);
}

std::uint64_t WriteCapture::sizeAfter(std::uint64_t size, const Op& op) {
  switch (op.kind) {
    case CapturedWrite::Kind::Put:
      return std::max<std::uint64_t>(size, op.offset + op.bytes.size());
    case CapturedWrite::Kind::Append:
      return size + op.bytes.size();
    case CapturedWrite::Kind::Whole:
      return op.offset;
    case CapturedWrite::Kind::Replace:
      return op.bytes.size();
  }
  return size;
}

std::uint64_t WriteCapture::logicalSize(const Target& target) { return target.logicalSize; }

std::size_t WriteCapture::readThrough(const std::string& hostPath, const File& real, std::uint64_t offset,
                                      Bytes buffer) const {
  std::fill(buffer.begin(), buffer.end(), 0);
  real.readAt(offset, buffer);
  std::uint64_t size = realSizeOf(hostPath, real);
  const std::uint64_t end = offset + buffer.size();
  // Bytes [from, to) of the file become data.
  const auto place = [&](std::uint64_t from, std::string_view data) {
    const std::uint64_t lo = std::max(from, offset);
    const std::uint64_t hi = std::min<std::uint64_t>(from + data.size(), end);
    if (lo < hi)
      std::copy_n(data.data() + (lo - from), hi - lo, buffer.begin() + static_cast<std::ptrdiff_t>(lo - offset));
  };
  const auto cut = [&](std::uint64_t length) {
    if (length < end) {
      const std::uint64_t lo = std::max(length, offset);
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(lo - offset), buffer.end(), 0);
    }
  };
  const auto it = targets_.find(hostPath);
  if (it != targets_.end()) {
    for (const Op& op : it->second.ops) {
      switch (op.kind) {
        case CapturedWrite::Kind::Put:
          place(op.offset, op.bytes);
          size = std::max<std::uint64_t>(size, op.offset + op.bytes.size());
          break;
        case CapturedWrite::Kind::Append:
          place(size, op.bytes);
          size += op.bytes.size();
          break;
        case CapturedWrite::Kind::Whole:
          cut(op.offset);
          size = op.offset;
          break;
        case CapturedWrite::Kind::Replace:
          cut(0);
          place(0, op.bytes);
          size = op.bytes.size();
          break;
      }
    }
  }
  return size > offset ? static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset)) : 0;
}

void WriteCapture::remember(const std::string& hostPath, std::uint64_t offset, ConstBytes bytes, bool reachedEnd) {
  if (bytes.size() > kMostSeenBytes) return;
  if (seen_.size() == kMostSeenReads) seen_.erase(seen_.begin());
  seen_.push_back(
      {hostPath, offset, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), reachedEnd});
}

void WriteCapture::forgetSeen(const std::string& hostPath, std::uint64_t from, std::uint64_t to) {
  std::erase_if(seen_, [&](const SeenRead& read) {
    const std::uint64_t readTo =
        read.reachedEnd ? std::numeric_limits<std::uint64_t>::max() : read.offset + read.bytes.size();
    return read.path == hostPath && read.offset < to && from < readTo;
  });
}

std::optional<std::string_view> WriteCapture::seenBytes(const std::string& hostPath, const Target& target,
                                                        std::uint64_t offset, std::size_t length) const {
  const std::uint64_t size = logicalSize(target);
  for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
    if (it->path != hostPath || it->offset > offset) continue;
    const std::uint64_t seenEnd = it->offset + it->bytes.size();
    const std::string_view bytes = it->bytes;
    if (offset + length <= seenEnd) return bytes.substr(static_cast<std::size_t>(offset - it->offset), length);
    // A read cut short by the end of the file tells what lies past it only
    // while the file still ends where the change sees its end.
    const bool endStands = it->bytes.empty() ? it->offset >= size : seenEnd == size;
    if (!it->reachedEnd || !endStands) continue;
    if (offset >= seenEnd) return std::string_view();
    return bytes.substr(static_cast<std::size_t>(offset - it->offset));
  }
  return std::nullopt;
}

std::string WriteCapture::contentOf(const std::string& hostPath, const Target& target) const {
  std::string content(logicalSize(target), '\0');
  readThrough(hostPath, *target.file, 0, Bytes(reinterpret_cast<std::uint8_t*>(content.data()), content.size()));
  return content;
}

std::vector<CapturedWrite> WriteCapture::end() {
  active_ = false;
  std::vector<CapturedWrite> writes;
  // The files truncated or replaced, each with the kind of its one write.
  std::map<std::string_view, CapturedWrite::Kind> collapsing;
  for (const auto& [path, target] : targets_) {
    const std::vector<Op>& ops = target.ops;
    const auto has = [&ops](CapturedWrite::Kind kind) {
      return std::any_of(ops.begin(), ops.end(), [kind](const Op& op) { return op.kind == kind; });
    };
    if (has(CapturedWrite::Kind::Whole)) {
      collapsing.emplace(path, CapturedWrite::Kind::Whole);
    } else if (has(CapturedWrite::Kind::Replace)) {
      collapsing.emplace(path, CapturedWrite::Kind::Replace);
    }
  }
  std::set<std::string> collapsed;
  for (const auto& [path, index] : order_) {
    Target& target = targets_.at(path);
    if (const auto kind = collapsing.find(path); kind != collapsing.end()) {
      // The file's end state is all that is known to be wanted of it.
      if (!collapsed.insert(path).second) continue;
      CapturedWrite w;
      w.kind = kind->second;
      w.path = path;
      w.share = target.share;
      w.bytes = contentOf(path, target);
      // What it replaces, so that a replay writes it only over those bytes.
      std::string old(target.realSize, '\0');
      old.resize(target.file->readAt(0, Bytes(reinterpret_cast<std::uint8_t*>(old.data()), old.size())));
      w.oldLength = static_cast<std::uint32_t>(old.size());
      w.oldDigest = contentDigest(old);
      writes.push_back(std::move(w));
      continue;
    }
    // The held bytes are not read again: only a collapsed file's are, above.
    Op& op = target.ops[index];
    CapturedWrite w;
    w.kind = op.kind;
    w.path = path;
    w.share = target.share;
    w.offset = op.offset;
    w.bytes = std::move(op.bytes);
    w.oldLength = op.oldLength;
    w.oldDigest = op.oldDigest;
    if (op.kind == CapturedWrite::Kind::Put) {
      w.changed = std::move(op.changed);
      w.oldSpanBytes = std::move(op.oldSpanBytes);
    }
    writes.push_back(std::move(w));
  }
  forgetChange();
  return writes;
}

void WriteCapture::apply(const std::vector<CapturedWrite>& writes) {
  for (const CapturedWrite& w : writes) {
    File& file = *targets_.at(w.path).file;
    switch (w.kind) {
      case CapturedWrite::Kind::Put:
        file.writeAt(w.offset, asBytes(w.bytes));
        break;
      case CapturedWrite::Kind::Append:
        file.append(w.bytes);
        break;
      case CapturedWrite::Kind::Whole:
        file.truncate(0);
        file.append(w.bytes);
        break;
      case CapturedWrite::Kind::Replace:
        FileSystemWrapper::replaceHeldFile(file, w.bytes, Durability::Synced);
        break;
    }
  }
  forgetTargets();
}

void WriteCapture::mark() { marked_ = order_.size(); }

void WriteCapture::dropSinceMark() {
  // What was read since may have been the dropped writes.
  seen_.clear();
  // Each file's ops are in the order made, so the dropped ones are the last
  // of their files; a file left with none is let go.
  while (order_.size() > marked_) {
    const auto it = targets_.find(order_.back().first);
    heldBytes_ -= it->second.ops.back().bytes.size();
    it->second.ops.pop_back();
    it->second.logicalSize = it->second.realSize;
    for (const Op& op : it->second.ops) it->second.logicalSize = sizeAfter(it->second.logicalSize, op);
    if (it->second.ops.empty()) {
      const auto name = heldLastNames_.find(lastHostName(it->first));
      if (--name->second == 0) heldLastNames_.erase(name);
      targets_.erase(it);
    }
    order_.pop_back();
  }
}

void WriteCapture::abandon() {
  active_ = false;
  forgetTargets();
  forgetChange();
}

void WriteCapture::forgetChange() {
  order_.clear();
  seen_.clear();
  heldNames_.clear();
  marked_ = 0;
  heldBytes_ = 0;
}

}  // namespace km2
