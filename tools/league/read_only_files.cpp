/*
 * Wraps a file system so that reading passes through and changes throw. An existing file is opened
 * for input and handed out as a ReadOnlyFile; a missing one asked for in binary mode becomes an
 * AbsentFile, which has no bytes and is not on disk. Attempts to write to either, and operations
 * that would change the directory, end in refuse, which throws a DosError with the path concerned.
 */
#include "tools/league/read_only_files.h"

#include <memory>

#include "platform/errors.h"

namespace km2 {

namespace {

[[noreturn]] void refuse(const std::filesystem::path& path) {
  throw DosError(kPathFileAccess, path, "km2league changes no file of the game");
}

class ReadOnlyFile : public FileImplWrapper {
 public:
  using FileImplWrapper::FileImplWrapper;
  void writeAt(std::uint64_t, ConstBytes) override { refuse(target().hostPath()); }
  void append(ConstBytes) override { refuse(target().hostPath()); }
  void truncate(std::uint64_t) override { refuse(target().hostPath()); }
  void reserve(std::uint64_t) override { refuse(target().hostPath()); }
};

class AbsentFile : public FileImpl {
 public:
  explicit AbsentFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::uint64_t size() const override { return 0; }
  std::size_t readAt(std::uint64_t, Bytes) const override { return 0; }
  void writeAt(std::uint64_t, ConstBytes) override { refuse(path_); }
  void append(ConstBytes) override { refuse(path_); }
  void truncate(std::uint64_t) override { refuse(path_); }
  void reserve(std::uint64_t) override { refuse(path_); }
  void sync() override {}

 private:
  std::filesystem::path path_;
};

File readOnly(File file) {
  // Copied before file is moved into the wrapper, since it must not be asked for its path
  // afterwards.
  std::filesystem::path path = file.hostPath();
  return File(std::make_unique<ReadOnlyFile>(std::move(file)), std::move(path));
}

}  // namespace

File ReadOnlyFileSystem::open(std::string_view dosPath, OpenMode mode, Share, NewNameCase) {
  if (mode == OpenMode::Binary && !exists(dosPath)) {
    std::filesystem::path path = resolve(dosPath);
    return File(std::make_unique<AbsentFile>(path), path);
  }
  // Other modes are refused before anything is opened, whether the file exists or not. Binary goes
  // on as Input, so a reader that asks for it fails only when it tries to write.
  if (mode != OpenMode::Input && mode != OpenMode::Binary) refuse(resolve(dosPath));
  return readOnly(target().open(dosPath, OpenMode::Input, Share::DenyNone));
}

File ReadOnlyFileSystem::openRunLock(std::string_view dosPath) { refuse(resolve(dosPath)); }

std::optional<File> ReadOnlyFileSystem::openIfExists(std::string_view dosPath, OpenMode mode, Share share) {
  // Tested first, so a missing file or a directory gives nullopt in any mode: Binary does not lead
  // to an AbsentFile here, and a writing mode is refused only for a file that exists.
  if (!exists(dosPath) || isDirectory(dosPath)) return std::nullopt;
  return open(dosPath, mode, share);
}

void ReadOnlyFileSystem::remove(std::string_view dosPath) { refuse(resolve(dosPath)); }
// Refused even when there is nothing to remove.
void ReadOnlyFileSystem::removeIfExists(std::string_view dosPath) { refuse(resolve(dosPath)); }
void ReadOnlyFileSystem::rename(std::string_view fromDosPath, std::string_view) { refuse(resolve(fromDosPath)); }
bool ReadOnlyFileSystem::renameNoReplace(std::string_view fromDosPath, std::string_view) {
  // No result is returned because refuse always throws.
  refuse(resolve(fromDosPath));
}
void ReadOnlyFileSystem::makeDirectory(std::string_view dosPath) { refuse(resolve(dosPath)); }
void ReadOnlyFileSystem::replaceHeldFile(const File& guard, std::string_view, Durability) { refuse(guard.hostPath()); }

}  // namespace km2
