// A game directory in which one file exists but cannot be opened, as a file
// of another user is to the sysop: every other call goes to the real one.
#pragma once

#include <string>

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

}  // namespace km2::testing
