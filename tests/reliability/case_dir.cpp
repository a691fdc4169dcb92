/*
 * Makes and removes the numbered directories that test cases run in, and reads, writes, lists and
 * finds files in them. A ScratchArea creates one unique base directory when it is built; newCase
 * adds cases below it, discard removes one early, and the destructor removes what is left unless
 * cases are to be kept. After construction only the case counter changes, and it is atomic, so
 * several threads can take cases from one area.
 */
#include "tests/reliability/case_dir.h"

#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace km2::reliability {

namespace {

// Paths of km2.cfg are 50 characters wide; below a long TMPDIR a game path
// would not fit.
constexpr std::size_t kLongestBase = 24;
constexpr std::string_view kBaseName = "km2rel-XXXXXX";

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::string CaseDir::shortName(const fs::path& path) const {
  const std::string full = path.string();
  // The slash keeps a sibling whose name merely begins like the root from being shortened.
  const std::string prefix = root.string() + "/";
  return full.starts_with(prefix) ? full.substr(prefix.size()) : full;
}

ScratchArea::ScratchArea() : keep_(std::getenv("KM2_RELIABILITY_KEEP") != nullptr) {
  fs::path parent = fs::temp_directory_path();
  // "/tmp", a slash and the 13 characters of the name make 18. A parent of more than 10 characters
  // would pass 24 and is replaced.
  if (parent.string().size() + 1 + kBaseName.size() > kLongestBase) parent = "/tmp";
  std::string pattern = (parent / kBaseName).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed under " + parent.string());
  base_ = pattern;
  if (keep_) std::printf("cases are kept in %s\n", base_.c_str());
}

ScratchArea::~ScratchArea() {
  std::error_code ec;
  if (!keep_) fs::remove_all(base_, ec);
}

CaseDir ScratchArea::newCase() {
  char name[16];
  std::snprintf(name, sizeof name, "c%06d", next_++);
  CaseDir dir{base_ / name};
  for (const fs::path& sub : {dir.game(), dir.inbound(), dir.mail()}) fs::create_directories(sub);
  return dir;
}

void ScratchArea::discard(const CaseDir& dir) const {
  std::error_code ec;
  if (!keep_) fs::remove_all(dir.root, ec);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, without an exception.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<fs::path> filesBelow(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    if (entry.is_regular_file(ec)) files.push_back(entry.path());
  }
  return files;
}

std::optional<fs::path> findIgnoringCase(const fs::path& dir, std::string_view relative) {
  fs::path at = dir;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = relative.find_first_of("/\\", start);
    const std::string_view name = relative.substr(start, end == std::string_view::npos ? end : end - start);
    // After the last name, start moves past the end and stops the loop. Doubled separators give
    // empty names, which are skipped.
    start = end == std::string_view::npos ? relative.size() + 1 : end + 1;
    if (name.empty()) continue;
    std::error_code ec;
    std::optional<fs::path> found;
    // An exact match wins over names that differ only in case.
    if (fs::exists(at / name, ec)) found = at / name;
    for (auto entry = fs::directory_iterator(at, ec); !found && entry != fs::directory_iterator(); ++entry) {
      if (equalIgnoringCase(entry->path().filename().string(), name)) found = entry->path();
    }
    if (!found) return std::nullopt;
    at = *found;
  }
  return at;
}

}  // namespace km2::reliability
