/*
 * Maps DOS path text onto the host's directories, with the ASCII name helpers this needs.
 * resolveDosPath drops the drive, starts at the root or the current directory, and looks up one
 * component after another on disk. Its answer therefore depends on what exists at the time of the
 * call, and nothing is remembered between calls. A missing name is an ordinary result, while a
 * directory that cannot be read throws a DosError.
 */
#include "platform/dos_path.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "platform/errors.h"

namespace km2 {
namespace fs = std::filesystem;

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A directory that cannot be read (an I/O error, not a missing directory)
// must not pass for one without the name: the name would resolve elsewhere.
void failUnlessMissing(const fs::path& dir, const std::error_code& ec) {
  // not_a_directory counts as missing too: a path that leads through a plain file names nothing.
  if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return;
  throw DosError(errorCodeFromErrno(ec.value()), dir, ec.message());
}

// The existing entry of dir whose name equals name ignoring case, if any.
bool findEntry(const fs::path& dir, const std::string& name, fs::path& found) {
  std::error_code ec;
  // The exact spelling wins over an entry that differs only in case, and finding it saves reading
  // the directory.
  if (fs::exists(dir / name, ec)) {
    found = dir / name;
    return true;
  }
  failUnlessMissing(dir / name, ec);
  fs::directory_iterator it(dir, ec);
  failUnlessMissing(dir, ec);
  // An error still set here means that dir itself is missing, so it holds no such name.
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (equalsIgnoreCase(it->path().filename().string(), name)) {
      found = it->path();
      return true;
    }
  }
  // A failed increment also ends the loop, as if all names had been seen; only ec tells the two
  // apart.
  failUnlessMissing(dir, ec);
  return false;
}

}  // namespace

std::vector<std::string> splitComponents(std::string_view text) {
  std::vector<std::string> parts;
  // Every path a run opens goes through here, most of them a handful of
  // components deep: a component is made whole, not a byte at a time.
  parts.reserve(8);
  for (std::size_t start = 0; start < text.size();) {
    // With no separator left, npos is cut to the text's size, so the last name is taken and start
    // then passes the end.
    const std::size_t end = std::min(text.find_first_of("\\/", start), text.size());
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string dosDirectoryOf(std::string_view dosPath) {
  // The colon counts as a separator, so "C:km2.cfg" gives "C:", which resolves to the current
  // directory.
  const std::size_t separator = dosPath.find_last_of("\\/:");
  if (separator == std::string_view::npos) return ".";
  return std::string(dosPath.substr(0, separator + 1));
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string toUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upperAscii(c);
  return out;
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

fs::path resolveDosPath(const fs::path& currentDir, std::string_view dosPath, NewNameCase newCase) {
  std::string_view rest = dosPath;
  bool absolute = false;
  // isalpha is undefined for negative values, which a plain char above 127 may have; hence the
  // cast.
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
    rest.remove_prefix(2);
  }
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) absolute = true;

  fs::path result = absolute ? fs::path("/") : currentDir;
  bool missing = false;
  const std::vector<std::string> parts = splitComponents(rest);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    // These are appended unsearched, so the host follows ".." when the path is used.
    if (part == "." || part == "..") {
      result /= part;
      continue;
    }
    fs::path found;
    if (!missing && findEntry(result, part, found)) {
      result = found;
    } else {
      // Nothing can exist below a missing component, so the rest is built without searching.
      missing = true;
      result /= (last && newCase == NewNameCase::Keep) ? part : toLowerAscii(part);
    }
  }
  return result;
}

std::string shownPath(const std::filesystem::path& file, const std::filesystem::path& currentDir) {
  std::filesystem::path shown = file.lexically_normal();
  // Compares text alone, without the disk. From /srv/km2, /srv/km2/mail/2.msg is shown as
  // mail/2.msg; /srv/other/x would become ../other/x and is shown whole.
  const std::filesystem::path below = shown.lexically_relative(currentDir.lexically_normal());
  if (!below.empty() && *below.begin() != "..") shown = below;
  return shown.string();
}

}  // namespace km2
