// The directories of one case: a game directory with its inbound and mail
// directories beside it, all below one scratch area.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km2::reliability {

namespace fs = std::filesystem;

struct CaseDir {
  fs::path root;
  // Who runs the tools in it, owning its files; this process's user when empty.
  std::optional<uid_t> user = std::nullopt;
  fs::path game() const { return root / "game"; }
  fs::path inbound() const { return root / "in"; }
  fs::path mail() const { return root / "mail"; }
  // The runs' standard output and error, outside the three directories.
  fs::path console() const { return root / "console.txt"; }
  // The part of a host path below the root, for messages.
  std::string shortName(const fs::path& path) const;
};

// Numbered cases under the temporary directory. Every case path has the same
// length: the tools print and log paths, and output of another length could
// move a buffered write and with it the numbering of the system calls.
class ScratchArea {
 public:
  ScratchArea();
  ~ScratchArea();
  ScratchArea(const ScratchArea&) = delete;
  ScratchArea& operator=(const ScratchArea&) = delete;

  CaseDir newCase();
  // Removed unless KM2_RELIABILITY_KEEP is set, which keeps every case to look at.
  void discard(const CaseDir& dir) const;

 private:
  fs::path base_;
  std::atomic<int> next_{0};
  bool keep_ = false;
};

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, std::string_view bytes);
// Regular files anywhere below dir; none when it does not exist.
std::vector<fs::path> filesBelow(const fs::path& dir);
// relative uses "/" or "\" between names and is matched without regard to case,
// as the tools find existing files.
std::optional<fs::path> findIgnoringCase(const fs::path& dir, std::string_view relative);

}  // namespace km2::reliability
