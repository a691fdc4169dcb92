/*
 * Folds errno values into the few numbers that the programs act on.
 */
#include "platform/errors.h"

#include <cerrno>

namespace km2 {

int errorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
      return kBadFileName;
    case EAGAIN:
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    // An unlisted errno, such as EIO, ends here too, so each failure gets some number: 75.
    default:
      return kPathFileAccess;
  }
}

void throwDosError(int code, const std::string& what) { throw DosError(code, what); }

}  // namespace km2
