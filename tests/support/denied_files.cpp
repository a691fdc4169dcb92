/*
 * Makes chosen opens fail with a permission error and passes the others to the wrapped file
 * system. The check comes before the call is handed on, so a refused open neither creates nor
 * empties a file. OneFileDenied goes by the name alone, ReadOnlyFiles by the resolved path
 * together with mode and share.
 */
#include "tests/support/denied_files.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/errors.h"

namespace km2::testing {

OneFileDenied::OneFileDenied(FileSystem& target, std::string name)
    : FileSystemWrapper(target), name_(toUpperAscii(name)) {}

std::string OneFileDenied::deniedText() const { return resolve(name_).string() + ": " + std::strerror(EACCES); }

void OneFileDenied::denyNamed(std::string_view dosPath) const {
  // Compares the names as given, whatever their case; a spelling with a directory in front does
  // not match.
  if (toUpperAscii(dosPath) == name_) throw DosError(kPathFileAccess, resolve(name_), std::strerror(EACCES));
}

File OneFileDenied::open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) {
  denyNamed(dosPath);
  return FileSystemWrapper::open(dosPath, mode, share, newCase);
}

File OneFileDenied::openRunLock(std::string_view dosPath) {
  denyNamed(dosPath);
  return FileSystemWrapper::openRunLock(dosPath);
}

std::optional<File> OneFileDenied::openIfExists(std::string_view dosPath, OpenMode mode, Share share) {
  // Comes before any look at the disk, so the denied name raises the error here and never gives an
  // empty result.
  denyNamed(dosPath);
  return FileSystemWrapper::openIfExists(dosPath, mode, share);
}

ReadOnlyFiles::ReadOnlyFiles(FileSystem& target, const std::vector<std::string>& names) : FileSystemWrapper(target) {
  // Resolved once, here; a later open is refused under any spelling that resolves to the same
  // path.
  for (const std::string& name : names) paths_.insert(resolve(name));
}

void ReadOnlyFiles::refuseWriting(std::string_view dosPath, OpenMode mode, Share share) const {
  // Both conditions must hold: an open for input that shuts others out is still refused for a
  // listed file.
  if (mode == OpenMode::Input && share == Share::DenyNone) return;
  const std::filesystem::path path = resolve(dosPath);
  if (paths_.contains(path)) throw DosError(kPathFileAccess, path, std::strerror(EACCES));
}

File ReadOnlyFiles::open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) {
  refuseWriting(dosPath, mode, share);
  return FileSystemWrapper::open(dosPath, mode, share, newCase);
}

std::optional<File> ReadOnlyFiles::openIfExists(std::string_view dosPath, OpenMode mode, Share share) {
  refuseWriting(dosPath, mode, share);
  return FileSystemWrapper::openIfExists(dosPath, mode, share);
}

File ReadOnlyFiles::openRunLock(std::string_view dosPath) {
  // A run lock has no mode of its own to pass, so it is judged as an exclusive open for writing.
  refuseWriting(dosPath, OpenMode::Binary, Share::Exclusive);
  return FileSystemWrapper::openRunLock(dosPath);
}

}  // namespace km2::testing
