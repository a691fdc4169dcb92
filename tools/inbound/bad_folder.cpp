/*
 * Moves a rejected file out of the inbound directory into a sibling folder under a rising number,
 * then trims that folder from the oldest end. No index is stored: numbering and trimming both
 * rebuild their order by listing the folder and parsing the digits before the first dash. The move
 * comes before the trim, so the new file counts against the limits as the newest one. A DosError
 * on the way is turned into text in the result.
 */
#include "tools/inbound/bad_folder.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/errors.h"
#include "tools/core/program_end.h"

namespace km2 {

namespace {

constexpr std::size_t kKeptFiles = 50;
constexpr std::uint64_t kKeptBytes = std::uint64_t{64} << 20;
constexpr std::size_t kNumberDigits = 6;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The number of a name this folder gave ("000007-..."); none for any other.
std::optional<long long> keptNumber(std::string_view name) {
  const std::size_t dash = name.find('-');
  // At most 15 digits are accepted, so the sum below cannot overflow a long long.
  if (dash == 0 || dash == std::string_view::npos || dash > 15) return std::nullopt;
  long long number = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

struct Kept {
  long long number;
  std::string name;
};

std::vector<Kept> keptFiles(RunContext& ctx, const std::string& folder) {
  std::vector<Kept> kept;
  if (!ctx.fs.isDirectory(folder)) return kept;
  for (std::string& name : ctx.fs.listDirectory(folder)) {
    if (const std::optional<long long> number = keptNumber(name)) kept.push_back({*number, std::move(name)});
  }
  // Sorted by value, not by text, so 1000000 still follows 999999; callers rely on the newest
  // being last.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.number < b.number; });
  return kept;
}

std::uint64_t sizeOf(RunContext& ctx, const std::string& path) {
  const std::optional<File> file = ctx.fs.openIfExists(path, OpenMode::Input, Share::DenyNone);
  return file ? file->size() : 0;
}

// The newest are kept while they stay within both limits; every older one
// goes, without a look at its size. Whether the newest is kept.
bool trimBadFolder(RunContext& ctx, const std::string& folder) {
  const std::vector<Kept> kept = keptFiles(ctx, folder);
  std::uint64_t bytes = 0;
  bool full = false;
  bool newestKept = false;
  for (std::size_t files = 1; files <= kept.size(); ++files) {
    const std::string path = folder + kept[kept.size() - files].name;
    if (!full) {
      bytes += sizeOf(ctx, path);
      // Once set, this stays set: with sizes 40, 30 and 1 MB from the newest down, the second
      // makes 70 MB, so it and the 1 MB file both go.
      full = files > kKeptFiles || bytes > kKeptBytes;
      if (files == 1) newestKept = !full;
    }
    if (full) ctx.fs.removeIfExists(path);
  }
  return newestKept;
}

}  // namespace

std::string badFolderOf(std::string_view inboundPath) {
  std::string_view dir = inboundPath;
  while (!dir.empty() && isSeparator(dir.back())) dir.remove_suffix(1);
  std::string_view parent;
  if (dir.empty()) {
    // An inbound path of "\" gives "\bad\"; a bare "in" has no parent and gives the relative
    // "bad\".
    parent = inboundPath;  // the root
  } else if (const std::size_t cut = dir.find_last_of("\\/"); cut != std::string_view::npos) {
    parent = dir.substr(0, cut + 1);
  }
  return std::string(parent) + "bad\\";
}

std::string nextBadPath(RunContext& ctx, std::string_view fileName) {
  const std::string folder = badFolderOf(ctx.inboundPath);
  const std::vector<Kept> kept = keptFiles(ctx, folder);
  // One above the highest number present, so 000041 is followed by 000042 even when lower numbers
  // are free; an absent or empty folder starts at 000001.
  std::string number = std::to_string(kept.empty() ? 1 : kept.back().number + 1);
  if (number.size() < kNumberDigits) number.insert(0, kNumberDigits - number.size(), '0');
  return folder + number + "-" + std::string(fileName);
}

BadFolderResult keepInBadFolder(RunContext& ctx, std::string_view fromPath, std::string_view fileName) {
  const std::string folder = badFolderOf(ctx.inboundPath);
  BadFolderResult result{BadFolderResult::Outcome::Stayed, std::string(fromPath), {}};
  try {
    ctx.fs.makeDirectory(folder);
    // A file of that name is no folder, though the name is taken.
    if (!ctx.fs.isDirectory(folder)) throw DosError(kPathNotFound, ctx.fs.resolve(folder), "not a directory");
    const std::string badPath = nextBadPath(ctx, fileName);
    ctx.fs.rename(fromPath, badPath);
    // Set before trimming, so a DosError while trimming still reports the file as Kept at its new
    // path, with the failure filled in.
    result = {BadFolderResult::Outcome::Kept, badPath, {}};
    if (!trimBadFolder(ctx, folder)) result.outcome = BadFolderResult::Outcome::Deleted;
  } catch (const DosError& e) {
    result.failure = causeLine(e.file(), e.cause(), ctx.fs.currentDir());
  }
  return result;
}

}  // namespace km2
