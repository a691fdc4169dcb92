// The error numbers that the programs act on or show. A failure anywhere is a
// DosError carrying its number; the tools' one error trap turns it into the
// "Error #" line and the log line. A failure of a file carries the file and
// the system's cause as well, so that the sysop is told which file and why.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace km2 {

enum ErrorCode : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOverflow = 6,
  kSubscriptOutOfRange = 9,
  kInternalError = 51,
  kBadFileName = 52,
  kFileNotFound = 53,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kFileLocked = 70,
  kPathFileAccess = 75,
  kPathNotFound = 76,
};

class DosError : public std::runtime_error {
 public:
  DosError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  // what() is "file: cause".
  DosError(int code, const std::filesystem::path& file, const std::string& cause)
      : std::runtime_error(file.string() + ": " + cause), code_(code), file_(file), cause_(cause) {}
  int code() const { return code_; }
  // The host path of the file that failed; empty when no file did.
  const std::filesystem::path& file() const { return file_; }
  // The system's reason ("Permission denied"); empty when no file failed.
  const std::string& cause() const { return cause_; }

 private:
  int code_;
  std::filesystem::path file_;
  std::string cause_;
};

// Maps a failed system call's errno onto the error numbers above.
int errorCodeFromErrno(int err);

[[noreturn]] void throwDosError(int code, const std::string& what);

}  // namespace km2
