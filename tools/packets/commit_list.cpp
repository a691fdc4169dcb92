/*
 * Turns a set of commit actions into a text list and back. encodeCommitList writes a header, one
 * tab-separated line per action and an end line with their count, each closed by a checksum over
 * its number and fields. decodeCommitList returns the actions of such a list only when the lines
 * and the count hold, and otherwise reports it through failDamagedList. Text without the header is
 * read in the previous format, which has neither checksums nor a count. Paths are stored by base
 * directory and placed again with the reader's RunDirectories.
 */
#include "tools/packets/commit_list.h"

#include <cmath>
#include <cstdio>

#include "platform/text_input.h"
#include "tools/core/run_directories.h"
#include "tools/core/write_capture.h"

namespace km2 {

namespace {

constexpr char kField = '\t';
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeader = "KM2C\t2";
constexpr std::size_t kCheckWidth = 8;

// Empty fields are kept and the result has at least one, so callers may read f[0] even for an
// empty line.
std::vector<std::string> fieldsOf(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find(kField); tab != std::string_view::npos; tab = line.find(kField, start)) {
    fields.emplace_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.emplace_back(line.substr(start));
  return fields;
}

// The check of a line ties its fields to its place in the list.
std::string checkOf(std::size_t lineNumber, std::string_view fields) {
  // Eight hex digits hold the 32 bits of the digest, and the extra char is for the closing zero.
  // With the line number in the digest, a line that ends up in another place no longer matches.
  char text[kCheckWidth + 1];
  std::snprintf(text, sizeof text, "%08x",
                static_cast<unsigned>(contentDigest(std::to_string(lineNumber) + kField + std::string(fields))));
  return text;
}

class ListWriter {
 public:
  explicit ListWriter(const RunDirectories& directories) : directories_(directories) { line(kHeader); }
  void line(std::string_view fields) {
    // lines_ counts the header as 0, the same numbering decodeCommitList checks against.
    text_ += std::string(fields) + kField + checkOf(lines_++, fields) + std::string(kLineEnd);
  }
  std::string file(std::string_view path) const {
    const AnchoredPath anchored = directories_.anchorOrFail(path);
    return std::string(1, baseLetter(anchored.base)) + kField + anchored.relative;
  }
  std::string finish(std::size_t actions) {
    line("E\t" + std::to_string(actions));
    // Moves the text out, so finish must be the last call on a writer.
    return std::move(text_);
  }

 private:
  const RunDirectories& directories_;
  std::string text_;
  std::size_t lines_ = 0;
};

long long wholeNumber(std::string_view text) { return static_cast<long long>(std::floor(parseLeadingNumber(text))); }

class ListReader {
 public:
  ListReader(const RunDirectories& directories, const std::filesystem::path& listFile)
      : directories_(directories), listFile_(listFile) {}

  [[noreturn]] void damaged(std::size_t lineNumber, const std::string& what) const {
    // Line numbers start at 0 in the code and at 1 in the message.
    failDamagedList(listFile_, "damaged in line " + std::to_string(lineNumber + 1) + " (" + what + ")");
  }
  std::string file(const std::string& letter, const std::string& relative, std::size_t lineNumber) const {
    const std::optional<PathBase> base = letter.size() == 1 ? baseOfLetter(letter[0]) : std::nullopt;
    if (!base) damaged(lineNumber, "an unknown directory");
    return directories_.place({*base, relative}, listFile_);
  }
  // One action line of the list; false for one that is none.
  bool action(const std::vector<std::string>& f, std::size_t lineNumber, CommitActions& actions) const {
    // The sizes count the kind letter, and a path takes two fields, so P has 1 + 2 + 2 = 5. A text
    // or path must hold no tab, which would change the size and make the line no action.
    if (f[0] == "P" && f.size() == 5) {
      actions.packets.push_back({static_cast<int>(wholeNumber(f[1])), wholeNumber(f[2]), file(f[3], f[4], lineNumber)});
    } else if (f[0] == "A" && f.size() == 4) {
      actions.lines.push_back({file(f[1], f[2], lineNumber), f[3]});
    } else if (f[0] == "R" && f.size() == 3) {
      actions.placed.push_back(file(f[1], f[2], lineNumber));
    } else if (f[0] == "T" && f.size() == 4) {
      actions.taken.push_back({file(f[1], f[2], lineNumber), static_cast<std::uint64_t>(wholeNumber(f[3]))});
    } else if (f[0] == "D" && f.size() == 3) {
      actions.deletions.push_back(file(f[1], f[2], lineNumber));
    } else {
      return false;
    }
    return true;
  }
  // The same for a line of the previous version.
  bool namedAction(const std::vector<std::string>& f, CommitActions& actions) const {
    // A path is a single name here, so each kind has one field less than in action.
    if (f[0] == "P" && f.size() == 4) {
      actions.packets.push_back(
          {static_cast<int>(wholeNumber(f[1])), wholeNumber(f[2]), directories_.placeNamed(f[3], listFile_)});
    } else if (f[0] == "A" && f.size() == 3) {
      actions.lines.push_back({directories_.placeNamed(f[1], listFile_), f[2]});
    } else if (f[0] == "D" && f.size() == 2) {
      actions.deletions.push_back(directories_.placeNamed(f[1], listFile_));
    } else {
      return false;
    }
    return true;
  }

 private:
  const RunDirectories& directories_;
  const std::filesystem::path& listFile_;
};

std::vector<std::string_view> linesOf(std::string_view list) {
  std::vector<std::string_view> lines;
  // A closing line end adds no empty line: a, CR LF, b, CR LF gives two lines.
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = list.find(kLineEnd, start);
    lines.push_back(list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    start = end == std::string_view::npos ? list.size() : end + kLineEnd.size();
  }
  return lines;
}

CommitActions previousVersionList(std::string_view list, const ListReader& reader) {
  CommitActions actions;
  TextInput lines(list);
  for (std::size_t n = 0; !lines.atEnd(); ++n) {
    if (!reader.namedAction(fieldsOf(lines.readLine()), actions)) reader.damaged(n, "not an action");
  }
  return actions;
}

}  // namespace

std::string encodeCommitList(const RunDirectories& directories, const CommitActions& actions) {
  ListWriter list(directories);
  for (const CommitActions::Packet& p : actions.packets) {
    list.line("P\t" + std::to_string(p.hop) + kField + std::to_string(p.message) + kField + list.file(p.path));
  }
  for (const CommitActions::Line& line : actions.lines) list.line("A\t" + list.file(line.path) + kField + line.text);
  for (const std::string& path : actions.placed) list.line("R\t" + list.file(path));
  for (const CommitActions::Taken& t : actions.taken) {
    list.line("T\t" + list.file(t.path) + kField + std::to_string(t.readUpTo));
  }
  for (const std::string& path : actions.deletions) list.line("D\t" + list.file(path));
  // The count must take in each group written above, or the decoder rejects the end line.
  return list.finish(actions.packets.size() + actions.lines.size() + actions.placed.size() + actions.taken.size() +
                     actions.deletions.size());
}

CommitActions decodeCommitList(std::string_view list, const RunDirectories& directories,
                               const std::filesystem::path& listFile) {
  const ListReader reader(directories, listFile);
  if (!list.starts_with(std::string(kHeader) + kField)) return previousVersionList(list, reader);
  // Checked before the checksums, so a list that stops inside a line is reported as cut short, not
  // as a mismatch.
  if (!list.ends_with(kLineEnd)) reader.damaged(linesOf(list).size() - 1, "cut short");
  const std::vector<std::string_view> lines = linesOf(list);
  CommitActions actions;
  std::size_t count = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::size_t tab = lines[n].rfind(kField);
    const std::string_view fields = lines[n].substr(0, tab);
    if (tab == std::string_view::npos || lines[n].substr(tab + 1) != checkOf(n, fields)) {
      reader.damaged(n, "its checksum does not match");
    }
    const std::vector<std::string> f = fieldsOf(fields);
    if (n == 0) continue;
    if (f[0] == "E") {
      // The end line must be the last one, and its count is compared as text: after two actions
      // only "2" passes, not "02".
      if (n + 1 != lines.size() || f.size() != 2 || f[1] != std::to_string(count)) reader.damaged(n, "a wrong end");
      return actions;
    }
    if (!reader.action(f, n, actions)) reader.damaged(n, "not an action");
    ++count;
  }
  // Reached when the checksums match but the list stops at a line end before any E line. No return
  // is needed, as damaged does not come back.
  reader.damaged(lines.size() - 1, "no end line: cut short");
}

}  // namespace km2
