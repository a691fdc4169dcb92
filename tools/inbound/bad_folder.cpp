/*
 * Files are numbered by looking at the folder itself; no counter is stored anywhere. A caller
 * first asks nextBadPath for a path and then hands it to keepInBadFolder, which moves the file and
 * prunes the folder. Until that move is made, a second request sees the same files and gives the
 * same number. Both find the folder through ctx.inboundPath and share keptFiles, whose ascending
 * order puts the oldest first and the highest number last.
 */
#include "tools/inbound/bad_folder.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace km2 {

namespace {

constexpr std::size_t kKeptFiles = 50;
constexpr std::size_t kNumberDigits = 6;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The number of a name this folder gave ("000007-..."); none for any other.
std::optional<long long> keptNumber(std::string_view name) {
  const std::size_t dash = name.find('-');
  // At most 15 digits fit before the dash, so the sum below cannot overflow a long long. A dash in
  // front is refused because the loop would take the empty number as 0.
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
  // Compared as numbers, since as text "1000000" would come before "999999".
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.number < b.number; });
  return kept;
}

}  // namespace

std::string badFolderOf(std::string_view inboundPath) {
  // "/srv/ftn/in\" is cut to "/srv/ftn/in", whose last separator is at 8, so the parent is
  // "/srv/ftn/". With no separator left, the parent stays empty and the result is relative.
  std::string_view dir = inboundPath;
  while (!dir.empty() && isSeparator(dir.back())) dir.remove_suffix(1);
  std::string_view parent;
  if (dir.empty()) {
    parent = inboundPath;  // the root
  } else if (const std::size_t cut = dir.find_last_of("\\/"); cut != std::string_view::npos) {
    parent = dir.substr(0, cut + 1);
  }
  return std::string(parent) + "bad\\";
}

std::string nextBadPath(RunContext& ctx, std::string_view fileName) {
  const std::string folder = badFolderOf(ctx.inboundPath);
  const std::vector<Kept> kept = keptFiles(ctx, folder);
  std::string number = std::to_string(kept.empty() ? 1 : kept.back().number + 1);
  if (number.size() < kNumberDigits) number.insert(0, kNumberDigits - number.size(), '0');
  return folder + number + "-" + std::string(fileName);
}

void keepInBadFolder(RunContext& ctx, std::string_view fromPath, std::string_view badPath) {
  const std::string folder = badFolderOf(ctx.inboundPath);
  ctx.fs.makeDirectory(folder);
  ctx.fs.rename(fromPath, badPath);
  const std::vector<Kept> kept = keptFiles(ctx, folder);
  // With 51 files only i = 0 passes, as 0 + 50 < 51. Adding on the left avoids the unsigned wrap
  // that size() - 50 would give for a shorter list.
  for (std::size_t i = 0; i + kKeptFiles < kept.size(); ++i) ctx.fs.remove(folder + kept[i].name);
}

}  // namespace km2
