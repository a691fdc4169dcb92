#include "platform/file_system.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/errors.h"

namespace km2 {

File::File(std::unique_ptr<FileImpl> impl, std::filesystem::path hostPath)
    : impl_(std::move(impl)), path_(std::move(hostPath)) {}

FileImpl& File::impl() const {
  if (!impl_) throw DosError(kPathFileAccess, path_, "file is closed");
  return *impl_;
}

void File::wrap(const std::function<std::unique_ptr<FileImpl>(std::unique_ptr<FileImpl>)>& makeWrapper) {
  impl_ = makeWrapper(std::move(impl_));
}

std::string File::readAll() const {
  std::string out(static_cast<std::size_t>(size()), '\0');
  const std::size_t n = readAt(0, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  out.resize(n);
  return out;
}

FileSystem::FileSystem(WaitNotice onWait, Sleeper sleepOneSecond)
    : onWait_(std::move(onWait)), sleepOneSecond_(std::move(sleepOneSecond)) {
  if (!sleepOneSecond_) sleepOneSecond_ = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
}

File FileSystem::openWaiting(const std::filesystem::path& shownPath,
                             const std::function<std::optional<File>()>& tryOpen) {
  bool told = false;
  for (;;) {
    if (std::optional<File> file = tryOpen()) return std::move(*file);
    if (!told && onWait_) onWait_(shownPath.string());
    told = true;
    sleepOneSecond_();
  }
}

void failSelfConflict(const std::filesystem::path& path) {
  throw DosError(kFileLocked, path, "already open in this program in a conflicting mode");
}

std::string FileSystem::readWholeFile(std::string_view dosPath, Share share) {
  return open(dosPath, OpenMode::Input, share).readAll();
}

void FileSystem::replaceFile(std::string_view dosPath, std::string_view content, Share share, NewNameCase newCase) {
  const File guard = open(dosPath, OpenMode::Binary, share, newCase);
  replaceHeldFile(guard, content);
}

void FileSystem::rewriteFile(std::string_view dosPath, const std::function<std::string(const File& old)>& makeContent,
                             Share share) {
  const File guard = open(dosPath, OpenMode::Binary, share);
  replaceHeldFile(guard, makeContent(guard));
}

}  // namespace km2
