// A game directory in which one file exists but cannot be opened, as a file
// of another user is to the sysop: every other call goes to the real one.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace km2::testing {

class OneFileDenied : public FileSystem {
 public:
  // name as the program opens it ("players.kmr"); the error is 75, "<path>: Permission denied".
  OneFileDenied(FileSystem& inner, std::string name);

  const std::filesystem::path& currentDir() const override { return inner_.currentDir(); }
  std::filesystem::path resolve(std::string_view dosPath, NewNameCase newCase) const override {
    return inner_.resolve(dosPath, newCase);
  }
  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) override;
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override;
  bool exists(std::string_view dosPath) const override { return inner_.exists(dosPath); }
  bool isDirectory(std::string_view dosPath) const override { return inner_.isDirectory(dosPath); }
  void remove(std::string_view dosPath) override { inner_.remove(dosPath); }
  void removeIfExists(std::string_view dosPath) override { inner_.removeIfExists(dosPath); }
  void rename(std::string_view from, std::string_view to) override { inner_.rename(from, to); }
  void makeDirectory(std::string_view dosPath) override { inner_.makeDirectory(dosPath); }
  std::vector<std::string> listDirectory(std::string_view dosPath) const override {
    return inner_.listDirectory(dosPath);
  }
  // The text of the error an open of the denied file raises.
  std::string deniedText() const;

 protected:
  void replaceHeldFile(const File& guard, std::string_view content) override;

 private:
  void denyNamed(std::string_view dosPath) const;
  FileSystem& inner_;
  std::string name_;
};

}  // namespace km2::testing
