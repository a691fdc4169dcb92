#include "tests/support/denied_files.h"

#include <stdexcept>

#include "platform/dos_path.h"
#include "platform/errors.h"

namespace km2::testing {

OneFileDenied::OneFileDenied(FileSystem& inner, std::string name)
    : FileSystem({}, {}), inner_(inner), name_(toUpperAscii(name)) {}

std::string OneFileDenied::deniedText() const { return inner_.resolve(name_).string() + ": Permission denied"; }

void OneFileDenied::denyNamed(std::string_view dosPath) const {
  if (toUpperAscii(dosPath) == name_) throw DosError(kPathFileAccess, deniedText());
}

File OneFileDenied::open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) {
  denyNamed(dosPath);
  return inner_.open(dosPath, mode, share, newCase);
}

std::optional<File> OneFileDenied::openIfExists(std::string_view dosPath, OpenMode mode, Share share) {
  denyNamed(dosPath);
  return inner_.openIfExists(dosPath, mode, share);
}

void OneFileDenied::replaceHeldFile(const File&, std::string_view) {
  throw std::logic_error("a test on OneFileDenied replaces no file");
}

}  // namespace km2::testing
