/*
 * Holds the behaviour that file systems can share: the wait for a lock, whole-file reads and
 * replacements, and plain piecewise versions of copying and reserving. The whole-file calls are
 * built on the virtual open and replaceHeldFile, so each implementation supplies only those steps.
 * A File owns its implementation and forwards calls to it until it is closed.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace km2 {

File::File(std::unique_ptr<FileImpl> impl, std::filesystem::path hostPath)
    : impl_(std::move(impl)), path_(std::move(hostPath)) {}

// After close() there is no implementation, and a forwarded call ends in error 75 instead of
// following a null pointer.
FileImpl& File::impl() const {
  if (!impl_) throw DosError(kPathFileAccess, path_, "file is closed");
  return *impl_;
}

void File::wrap(const std::function<std::unique_ptr<FileImpl>(std::unique_ptr<FileImpl>)>& makeWrapper) {
  // The File is closed while makeWrapper runs, and stays so if it throws; the callback must work
  // on the pointer it receives.
  impl_ = makeWrapper(std::move(impl_));
}

std::uint64_t FileImpl::copyFrom(const FileImpl& source, std::uint64_t sourceOffset, std::uint64_t length,
                                 std::uint64_t offset) {
  constexpr std::size_t kPiece = 64 * 1024;
  // Copying 150000 bytes takes pieces of 65536, 65536 and 18928; a short copy allocates only its
  // own length.
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece)));
  std::uint64_t done = 0;
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, piece.size()));
    const std::size_t n = source.readAt(sourceOffset + done, {piece.data(), want});
    // The source ended early; without this the loop would never finish.
    if (n == 0) break;
    writeAt(offset + done, {piece.data(), n});
    done += n;
  }
  return done;
}

void FileImpl::reserve(std::uint64_t length) {
  constexpr std::size_t kPiece = 64 * 1024;
  const std::vector<std::uint8_t> zeros(kPiece, 0);
  // Starting at the current size leaves existing bytes alone, and a file already long enough is
  // not touched.
  for (std::uint64_t at = size(); at < length;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - at));
    writeAt(at, ConstBytes(zeros.data(), n));
    at += n;
  }
}

std::string File::readAll() const {
  std::string out(static_cast<std::size_t>(size()), '\0');
  const std::size_t n = readAt(0, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  // The file may have shrunk since size() was asked; the unread tail is dropped.
  out.resize(n);
  return out;
}

FileSystem::FileSystem(WaitNotice onWait, Sleeper sleepOneSecond)
    : onWait_(std::move(onWait)), sleepOneSecond_(std::move(sleepOneSecond)) {
  if (!sleepOneSecond_) sleepOneSecond_ = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
}

// Replaces both settings: an empty onWait silences the notice, and no limit means waiting without
// end.
void FileSystem::setLockWaits(LockWaits waits) {
  onWait_ = std::move(waits.onWait);
  waitLimit_ = waits.limitSeconds;
}

File FileSystem::openWaiting(const std::filesystem::path& shownPath,
                             const std::function<std::optional<File>()>& tryOpen) {
  // waited counts sleeps, not clock time. With a limit of 2 there are three tries and two sleeps;
  // with 0, one try, the notice and then the error.
  for (int waited = 0;; ++waited) {
    if (std::optional<File> file = tryOpen()) return std::move(*file);
    if (waited == 0 && onWait_) onWait_(shownPath.string());
    // A run that hangs on a lock would keep every later one waiting behind it.
    if (waitLimit_ && waited >= *waitLimit_) {
      throw DosError(kFileLocked, shownPath,
                     "still locked by another program after " + std::to_string(waited) +
                         " seconds of waiting (KM2_LOCK_WAIT sets how long)");
    }
    sleepOneSecond_();
  }
}

void failSelfConflict(const std::filesystem::path& path) {
  throw DosError(kFileLocked, path, "already open in this program in a conflicting mode");
}

bool syncAll(std::vector<File>& files) {
  // Beyond a few files, a sync of each costs more than one of the file system.
  constexpr std::size_t kFewFiles = 4;
  if (files.size() <= kFewFiles) {
    // Every write-back is started before the first wait, so that they overlap.
    for (File& file : files) file.startSync();
    for (File& file : files) file.sync();
    return false;
  }
  std::map<std::uint64_t, File*> oneOnEach;
  for (File& file : files) {
    // Each file is flushed, not just the one chosen per file system: bytes a wrapper still holds
    // back would miss the sync.
    file.flush();
    oneOnEach.emplace(file.fileSystemId(), &file);
  }
  for (const auto& [id, file] : oneOnEach) file->syncFileSystem();
  return true;
}

std::string FileSystem::readWholeFile(std::string_view dosPath, Share share) {
  return open(dosPath, OpenMode::Input, share).readAll();
}

File FileSystem::openToRead(std::string_view dosPath) {
  // Only a missing file reaches the Binary open below, which needs write access but does not
  // truncate a file that appeared meanwhile.
  if (std::optional<File> file = openIfExists(dosPath, OpenMode::Input, Share::DenyNone)) return std::move(*file);
  return open(dosPath, OpenMode::Binary, Share::DenyNone);
}

void FileSystem::replaceFile(std::string_view dosPath, std::string_view content, Share share, Durability durability,
                             NewNameCase newCase) {
  // guard lives to the end of the function, so its lock covers the whole replacement; the Binary
  // open makes a missing file, so there is always one to hold.
  const File guard = open(dosPath, OpenMode::Binary, share, newCase);
  replaceHeldFile(guard, content, durability);
}

void FileSystem::rewriteFile(std::string_view dosPath, const std::function<std::string(const File& old)>& makeContent,
                             Share share) {
  const File guard = open(dosPath, OpenMode::Binary, share);
  // makeContent finishes before the replacement starts, so if it throws, the old content stays as
  // it was.
  replaceHeldFile(guard, makeContent(guard), Durability::Synced);
}

}  // namespace km2
