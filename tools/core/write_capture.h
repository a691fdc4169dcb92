// Holds back the writes of one change until the change is whole, so that
// all of them can be recorded before the first one lands.
//
// While a capture is open, every write, append, truncation and whole-file
// replacement made through this file system (on files opened before it or
// during it) is kept in memory instead of reaching the file; reads and sizes
// see the held writes, so the change reads what it wrote. The change is
// computed once, random draws included. A file with held writes stays open
// until they are made or dropped, so its lock lasts as long as the change; an
// open of that file during the change shares it instead of conflicting with
// it. Outside a capture every call goes straight through.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace km2 {

struct CapturedWrite {
  enum class Kind : std::uint8_t {
    Put = 1,      // bytes at offset
    Append = 2,   // bytes at the end, which was at offset
    Whole = 3,    // the file's whole new content (it was truncated)
    Replace = 4,  // the same, through a temporary file renamed into place
  };
  Kind kind = Kind::Put;
  std::string path;  // host path
  Share share = Share::DenyNone;
  std::uint64_t offset = 0;
  std::string bytes;
  // What was there before, as its length and digest (for a Put the bytes it
  // covers, shorter at the end of the file; for Whole and Replace the whole
  // file), to tell later whether the write landed or was changed since.
  std::uint32_t oldLength = 0;
  std::uint32_t oldDigest = 0;
  // Put: the spans of bytes that differ from what was there, when known; the
  // other bytes are the old ones, so a record of the write needs only these.
  struct Span {
    std::uint32_t from = 0;
    std::uint32_t length = 0;
    bool operator==(const Span&) const = default;
  };
  std::optional<std::vector<Span>> changed;
  // Put with spans: the bytes each span replaced, one span after another
  // (zeros past the old end of the file), so that a replay can tell, byte by
  // byte, a span that landed in part from one the game changed since.
  std::string oldSpanBytes;
};

// A hash of the bytes, eight at a time: cheap, and enough to tell a record
// from its old self.
std::uint32_t contentDigest(std::string_view bytes);

class WriteCapture : public FileSystemWrapper {
 public:
  explicit WriteCapture(FileSystem& target);
  ~WriteCapture() override;

  void begin();
  // Ends the capture: the held writes in the order made, a file truncated in
  // the change given as its whole content. Their files stay open for apply.
  std::vector<CapturedWrite> end();
  // Makes the writes that end returned, then closes their files.
  void apply(const std::vector<CapturedWrite>& writes);
  // Drops the held writes (the change failed: nothing of it landed).
  void abandon();
  bool active() const { return active_; }

  // Several changes held as one: a mark where the next one starts, and the
  // writes since the last mark dropped (that change failed; the ones before
  // it stand).
  void mark();
  void dropSinceMark();
  // What is held: bytes written, files kept open for them.
  std::size_t heldBytes() const { return heldBytes_; }
  std::size_t heldFiles() const { return targets_.size(); }

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase = NewNameCase::Lower) override;
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override;

 protected:
  void replaceHeldFile(const File& guard, std::string_view content, Durability durability) override;

 private:
  class CaptureFile;
  struct Op {
    CapturedWrite::Kind kind;  // Put, Append, Whole (a truncation: bytes empty, offset the length), Replace
    std::uint64_t offset;
    std::string bytes;
    std::uint32_t oldLength = 0;  // Put: see CapturedWrite
    std::uint32_t oldDigest = 0;
    std::vector<CapturedWrite::Span> changed = {};
    std::string oldSpanBytes = {};
  };
  // A read made in the change, as the change saw it: until a write changes
  // those bytes, they are what a write over them replaces, read no second time.
  struct SeenRead {
    std::string path;
    std::uint64_t offset;
    std::string bytes;
    bool reachedEnd;  // fewer bytes than asked: the file ended there
  };
  struct Target {
    std::shared_ptr<File> file;  // the real file, open while writes are held for it
    OpenMode mode = OpenMode::Binary;
    Share share = Share::DenyNone;
    std::vector<Op> ops;
    // The real file's size, read once: the change holds the file's lock, or
    // shares a file that only appends under a lock grow.
    std::uint64_t realSize = 0;
    std::uint64_t logicalSize = 0;  // the size the change sees, after the ops
  };

  File wrap(File real, OpenMode mode, Share share);
  // Whether dosPath may name a file with held writes: its last name is one
  // of theirs, ignoring case. Only then is the path resolved before the open,
  // which looks into its directory's names.
  bool mayBeHeld(std::string_view dosPath) const;
  void forgetTargets();
  Target* heldTarget(const std::string& hostPath);
  const Target* heldTarget(const std::string& hostPath) const;
  // The held file a name stands for, if any. A name found held is resolved
  // once a capture: the held files stay open and locked by it.
  Target* heldTargetOf(std::string_view dosPath, NewNameCase newCase);
  // What the change held beside the targets, which end keeps for apply.
  void forgetChange();
  Target& hold(const std::string& hostPath, const std::shared_ptr<File>& file, OpenMode mode, Share share);
  void record(const std::string& hostPath, Target& target, Op op);
  // The size the change sees of a file with held writes.
  static std::uint64_t logicalSize(const Target& target);
  static std::uint64_t sizeAfter(std::uint64_t size, const Op& op);
  std::uint64_t realSizeOf(const std::string& hostPath, const File& real) const;
  std::size_t readThrough(const std::string& hostPath, const File& real, std::uint64_t offset, Bytes buffer) const;
  std::string contentOf(const std::string& hostPath, const Target& target) const;
  void remember(const std::string& hostPath, std::uint64_t offset, ConstBytes bytes, bool reachedEnd);
  void forgetSeen(const std::string& hostPath, std::uint64_t from, std::uint64_t to);
  // The bytes a write of length at offset replaces, from a read the change
  // made of them (valid until seen_ changes); none when no read covers them.
  std::optional<std::string_view> seenBytes(const std::string& hostPath, const Target& target, std::uint64_t offset,
                                            std::size_t length) const;

  bool active_ = false;
  std::map<std::string, Target> targets_;                   // by host path
  std::vector<std::pair<std::string, std::size_t>> order_;  // (path, op index) as made
  std::vector<SeenRead> seen_;
  std::map<std::string, std::string> heldNames_;      // dos path and new-name case -> host path
  std::map<std::string, std::size_t> heldLastNames_;  // lower-case last names of the targets -> how many
  std::size_t marked_ = 0;                            // order_ entries before the last mark
  std::size_t heldBytes_ = 0;
};

}  // namespace km2
