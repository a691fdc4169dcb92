// A game directory in which one file exists but cannot be opened, as a file
// of another user is to the sysop, or in which files may be read but not
// written: every other call goes to the real one.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace km2::testing {

class OneFileDenied : public FileSystemWrapper {
 public:
  // name as the program opens it ("players.kmr"); the error is 75, "<path>: Permission denied".
  OneFileDenied(FileSystem& target, std::string name);

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) override;
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override;
  File openRunLock(std::string_view dosPath) override;
  // The text of the error an open of the denied file raises.
  std::string deniedText() const;

 private:
  void denyNamed(std::string_view dosPath) const;
  std::string name_;
};

// Files of mode 0444 as any user but root finds them (root, as the tests
// run in CI, may write them all the same): an open that needs the file
// written, or locked against others as only a writing open can be, is error
// 75, "<path>: Permission denied"; a shared open for input reads it.
class ReadOnlyFiles : public FileSystemWrapper {
 public:
  // names as the program opens them, from the current directory ("km2.cfg", "versions.net").
  ReadOnlyFiles(FileSystem& target, const std::vector<std::string>& names);

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) override;
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override;
  File openRunLock(std::string_view dosPath) override;

 private:
  void refuseWriting(std::string_view dosPath, OpenMode mode, Share share) const;
  std::set<std::filesystem::path> paths_;
};

}  // namespace km2::testing
