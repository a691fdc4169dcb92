/*
 * Translates between the paths a run uses and a base directory plus a relative path, the form in
 * which files are named in lists. The constructor resolves the four base directories once; anchor
 * then finds the deepest one above a path, and place puts the run's own spelling of that directory
 * back in front. Paths read back are checked on their text alone before they are returned, and a
 * bad one ends in failDamagedList, which throws. The object keeps a reference to the context's
 * file system, so it must not outlive the context.
 */
#include "tools/core/run_directories.h"

#include <algorithm>

#include "platform/dos_path.h"
#include "platform/errors.h"

namespace km2 {

namespace {

// The order follows the PathBase values, which start at 1: Mail is 4 and takes the letter at index
// 3, "M". Reordering either one alone would make lists already written name the wrong directory.
constexpr std::string_view kBaseLetters = "CGIM";

// A path ending in a separator has an empty last component, which below would compare with a real
// name and never match. The root is kept as it is.
std::filesystem::path withoutFinalSeparator(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

// The components of path below directory, or none when it is not below it.
std::optional<std::vector<std::string>> below(const std::filesystem::path& directory,
                                              const std::filesystem::path& path) {
  // Comparing whole components keeps "/r/game" from claiming a file in "/r/game2", as a comparison
  // of text prefixes would. The directory itself gives an empty list rather than none, and anchor
  // turns that away.
  auto d = directory.begin();
  auto p = path.begin();
  for (; d != directory.end(); ++d, ++p) {
    if (p == path.end() || *d != *p) return std::nullopt;
  }
  std::vector<std::string> parts;
  for (; p != path.end(); ++p) {
    if (!p->empty()) parts.push_back(p->string());
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "\\") + part;
  return text;
}

// A path read back names a file below its base by plain names only.
bool plainRelative(std::string_view relative) {
  if (relative.empty() || relative.front() == '\\' || relative.front() == '/') return false;
  // "C:x.dat" has no leading separator, so only the colon gives its drive away. A zero byte would
  // end the name early in host calls that take C strings, and the name opened would differ from
  // the one checked.
  if (relative.find(':') != std::string_view::npos || relative.find('\0') != std::string_view::npos) return false;
  const std::vector<std::string> parts = splitComponents(relative);
  return !parts.empty() &&
         std::none_of(parts.begin(), parts.end(), [](const std::string& part) { return part == "." || part == ".."; });
}

}  // namespace

char baseLetter(PathBase base) { return kBaseLetters[static_cast<std::size_t>(base) - 1]; }

std::optional<PathBase> baseOfLetter(char letter) {
  const std::size_t at = kBaseLetters.find(letter);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<PathBase>(at + 1);
}

std::optional<PathBase> baseOfCode(std::uint32_t code) {
  // The range is tested before the cast because PathBase holds one byte: 258 would otherwise wrap
  // to 2 and pass for Game.
  if (code < 1 || code > kBaseLetters.size()) return std::nullopt;
  return static_cast<PathBase>(code);
}

RunDirectories::RunDirectories(const RunContext& ctx) : fs_(ctx.fs) {
  // Of two that are one directory, the first names its files.
  const std::pair<PathBase, std::string> named[] = {{PathBase::Game, ctx.gamePath},
                                                    {PathBase::Inbound, ctx.inboundPath},
                                                    {PathBase::Mail, ctx.outboundMailPath},
                                                    {PathBase::Current, std::string()}};
  for (const auto& [base, dosPath] : named) {
    // The current directory has an empty dosPath, so that place returns "km2.cfg" without a
    // prefix, but resolving it needs a name.
    const std::string directory = dosPath.empty() ? "." : dosPath;
    bases_.push_back({base, dosPath, withoutFinalSeparator(fs_.resolve(directory))});
  }
}

// The result of the search is used untested, so the constructor must hold an entry for every
// PathBase value.
const RunDirectories::Base& RunDirectories::baseOf(PathBase base) const {
  return *std::find_if(bases_.begin(), bases_.end(), [base](const Base& b) { return b.base == base; });
}

std::optional<AnchoredPath> RunDirectories::anchor(std::string_view path) const {
  const std::filesystem::path host = fs_.resolve(path, NewNameCase::Keep).lexically_normal();
  std::optional<AnchoredPath> found;
  std::size_t depth = 0;
  for (const Base& b : bases_) {
    const auto parts = below(b.host, host);
    const auto baseDepth = static_cast<std::size_t>(std::distance(b.host.begin(), b.host.end()));
    // Only a strictly deeper base replaces the one found, so at equal depth the earlier entry
    // stays. With "/r" current (depth 2) and "/r/game" as game directory (depth 3),
    // "/r/game/ibbs/infile.lst" becomes Game and "ibbs\infile.lst".
    if (!parts || parts->empty() || (found && baseDepth <= depth)) continue;
    found = AnchoredPath{b.base, joined(*parts)};
    depth = baseDepth;
  }
  return found;
}

AnchoredPath RunDirectories::anchorOrFail(std::string_view path) const {
  std::optional<AnchoredPath> anchored = anchor(path);
  if (!anchored) {
    throw DosError(kPathFileAccess, fs_.resolve(path),
                   "outside the game, inbound, mail and current directories, from which the tools' journal and "
                   "commit list name every file");
  }
  return *anchored;
}

std::string RunDirectories::place(const AnchoredPath& path, const std::filesystem::path& listFile) const {
  const Base& b = baseOf(path.base);
  // Plain joining works because a dosPath is either empty or ends in "\". The result is returned
  // only once the relative part has passed the check.
  const std::string dosPath = b.dosPath + path.relative;
  if (!plainRelative(path.relative)) {
    failDamagedList(listFile, std::string("names ") + baseLetter(path.base) + ":" + path.relative +
                                  ", which leads outside the game directories");
  }
  return dosPath;
}

// For lists that hold whole paths. Going through place as well applies the plain-name check, so a
// component with a colon is refused even inside a base, and the path comes back in this run's
// spelling.
std::string RunDirectories::placeNamed(std::string_view path, const std::filesystem::path& listFile) const {
  std::optional<AnchoredPath> anchored = anchor(path);
  if (!anchored) {
    failDamagedList(listFile, "names " + std::string(path) + ", which lies outside the game directories");
  }
  return place(*anchored, listFile);
}

// Callers use an optional right after the branch that calls this, so it must never return.
void failDamagedList(const std::filesystem::path& listFile, const std::string& what) {
  throw DosError(kPathFileAccess, listFile,
                 what +
                     "; nothing was done: move the file aside and run again (see \"When a run stops\" in the "
                     "sysop's guide)");
}

}  // namespace km2
