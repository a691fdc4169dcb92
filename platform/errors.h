// The error numbers that the programs act on or show. A failure anywhere is a
// DosError carrying its number; the tools' one error trap turns it into the
// "Error #" line and the log line.
#pragma once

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
  int code() const { return code_; }

 private:
  int code_;
};

// Maps a failed system call's errno onto the error numbers above.
int errorCodeFromErrno(int err);

[[noreturn]] void throwDosError(int code, const std::string& what);

}  // namespace km2
