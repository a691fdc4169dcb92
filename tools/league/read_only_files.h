// The game directory as km2league sees it: every file opened for reading
// with a read lock only, whatever mode and sharing the reader asks for, and
// every change refused. The readers it shares with km2tools create a file
// they open for binary access when it is missing; here such a file reads as
// empty and is not made.
#pragma once

#include "platform/file_system.h"

namespace km2 {

class ReadOnlyFileSystem : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase = NewNameCase::Lower) override;
  File openRunLock(std::string_view dosPath) override;
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override;
  void remove(std::string_view dosPath) override;
  void removeIfExists(std::string_view dosPath) override;
  void rename(std::string_view fromDosPath, std::string_view toDosPath) override;
  bool renameNoReplace(std::string_view fromDosPath, std::string_view toDosPath) override;
  void makeDirectory(std::string_view dosPath) override;

 protected:
  void replaceHeldFile(const File& guard, std::string_view content, Durability durability) override;
};

}  // namespace km2
