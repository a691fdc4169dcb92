#include "tests/reliability/sync_order.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "platform/file_system.h"
#include "tests/reliability/packet_files.h"
#include "tests/reliability/syscall_census.h"
#include "tools/inbound/inbound_journal.h"
#include "tools/packets/packet_commit.h"
#include "tools/rankings/ranking_files.h"

namespace km2::reliability {

namespace {

// ---- The calls of a trace.

enum class OpKind { Open, Write, Truncate, Sync, SyncAll, Rename, Remove, MakeDirectory };

struct Op {
  int line = 0;
  OpKind kind = OpKind::Write;
  std::string path;  // host path; for a rename, its source
  std::string to;    // a rename's target
  std::string text;  // the bytes a write gives, unescaped
  bool creates = false;
  bool truncates = false;  // an open that empties the file
  bool directory = false;  // an open of a directory
  long long length = -1;   // of a truncation
};

// strace's quoting of bytes: \t \n \r \v \f \" \\ and octal or hex codes.
std::string unescaped(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
      out += quoted[i];
      continue;
    }
    const char c = quoted[++i];
    const std::string_view simple = "tnrvf";
    if (const std::size_t at = simple.find(c); at != std::string_view::npos) {
      out += "\t\n\r\v\f"[at];
    } else if (c == 'x' && i + 2 < quoted.size()) {
      out += static_cast<char>(std::stoi(std::string(quoted.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (c >= '0' && c <= '7') {
      std::size_t end = i;
      while (end < quoted.size() && end < i + 3 && quoted[end] >= '0' && quoted[end] <= '7') ++end;
      out += static_cast<char>(std::stoi(std::string(quoted.substr(i, end - i)), nullptr, 8));
      i = end - 1;
    } else {
      out += c;
    }
  }
  return out;
}

// The quoted strings of a call's arguments, one after another (a writev's
// pieces).
std::string quotedBytes(const std::string& arguments) {
  std::string bytes;
  for (std::size_t at = arguments.find('"'); at != std::string::npos; at = arguments.find('"', at + 1)) {
    std::size_t end = at + 1;
    while (end < arguments.size() && arguments[end] != '"') end += arguments[end] == '\\' ? 2 : 1;
    bytes += unescaped(std::string_view(arguments).substr(at + 1, end - at - 1));
    at = end;
  }
  return bytes;
}

// The host path behind "N</path>" in a call's result.
std::string resultPath(const std::string& result) {
  const std::size_t open = result.find('<');
  const std::size_t close = result.rfind('>');
  return open == std::string::npos || close == std::string::npos ? "" : result.substr(open + 1, close - open - 1);
}

long long secondNumber(const std::string& arguments) {
  const std::size_t comma = arguments.find(", ");
  return comma == std::string::npos ? -1 : std::atoll(arguments.c_str() + comma + 2);
}

std::string normal(const std::string& path) { return fs::path(path).lexically_normal().string(); }

std::optional<Op> opOf(const TraceLine& traced, int line) {
  static const std::map<std::string, OpKind, std::less<>> kinds = {
      {"open", OpKind::Open},           {"openat", OpKind::Open},           {"creat", OpKind::Open},
      {"write", OpKind::Write},         {"writev", OpKind::Write},          {"pwrite64", OpKind::Write},
      {"pwritev", OpKind::Write},       {"copy_file_range", OpKind::Write}, {"fallocate", OpKind::Write},
      {"ftruncate", OpKind::Truncate},  {"truncate", OpKind::Truncate},     {"fsync", OpKind::Sync},
      {"fdatasync", OpKind::Sync},      {"syncfs", OpKind::SyncAll},        {"sync", OpKind::SyncAll},
      {"rename", OpKind::Rename},       {"renameat", OpKind::Rename},       {"renameat2", OpKind::Rename},
      {"unlink", OpKind::Remove},       {"unlinkat", OpKind::Remove},       {"rmdir", OpKind::Remove},
      {"mkdir", OpKind::MakeDirectory}, {"mkdirat", OpKind::MakeDirectory}};
  const auto kind = kinds.find(traced.kind);
  if (kind == kinds.end() || !traced.succeeded) return std::nullopt;
  Op op;
  op.line = line;
  op.kind = kind->second;
  const std::vector<std::string> paths = pathsNamed(traced.kind, traced.arguments);
  if (paths.empty()) return op.kind == OpKind::SyncAll ? std::optional<Op>(op) : std::nullopt;
  op.path = normal(paths.front());
  // A copy names its source first.
  if (traced.kind == "copy_file_range" && paths.size() > 1) op.path = normal(paths[1]);
  if (op.kind == OpKind::Rename && paths.size() > 1) op.to = normal(paths[1]);
  if (op.kind == OpKind::Open) {
    if (const std::string opened = resultPath(traced.result); !opened.empty()) op.path = normal(opened);
    op.creates = traced.kind == "creat" || traced.arguments.find("O_CREAT") != std::string::npos;
    op.truncates = traced.kind == "creat" || traced.arguments.find("O_TRUNC") != std::string::npos;
    op.directory = traced.arguments.find("O_DIRECTORY") != std::string::npos;
  }
  if (op.kind == OpKind::Write && traced.kind != "copy_file_range") {
    const std::size_t fdEnd = traced.arguments.find(">, ");
    op.text = fdEnd == std::string::npos ? "" : quotedBytes(traced.arguments.substr(fdEnd + 3));
  }
  if (op.kind == OpKind::Truncate) op.length = secondNumber(traced.arguments);
  return op;
}

// Whether a journal write holds only marks (how far it was synced, that a
// group's writes were made, that all were kept): they describe no change to
// be made again, and a power cut may take them.
bool onlyMarks(std::string_view text) {
  constexpr std::size_t kHead = 5;
  constexpr std::size_t kTail = 4;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.size() - at < kHead + kTail) return false;
    const auto kind = static_cast<std::uint8_t>(text[at]);
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<std::uint8_t>(text[at + 1 + i]);
    if (kind < 7 || kind > 9 || text.size() - at - kHead - kTail < length) return false;
    at += kHead + length + kTail;
  }
  return !text.empty();
}

// ---- What each file is to the league's data.

enum class Role { Outside, NotKept, Temporary, Journal, ReceivedList, CommitList, GameFile, InboundFile, MailFile };

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A game file as the tools name it ("ibbs\infile.run"), as it lies below the
// case root, in lower case.
std::string underGame(std::string_view dosName) {
  std::string name = "game/" + lower(std::string(dosName));
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

const std::string& logName() {
  static const std::string name = underGame("kmtools.log");
  return name;
}

// Files whose loss costs nothing the league needs: the activity log, the
// lock, and what every run builds again (the rankings, the king, the
// versions list).
const std::set<std::string>& notKept() {
  static const std::set<std::string> names = [] {
    std::set<std::string> all = {logName(), underGame("km2tools.lck"), underGame("versions.net"),
                                 underGame(ranking_file::king)};
    for (const RankingFile& ranking : kRankingFiles) all.insert(underGame(ranking.fileName));
    return all;
  }();
  return names;
}

// Each one of a kind of file, below the case root in lower case.
const std::string& journalName() {
  static const std::string name = underGame(kJournalFile);
  return name;
}
const std::string& receivedListName() {
  static const std::string name = underGame("ibbs\\infile.lst");
  return name;
}
const std::string& commitListName() {
  static const std::string name = underGame(kCommitList);
  return name;
}
// The packet counters, which name the packets a commit list holds.
const std::string& packetCountersName() {
  static const std::string name = underGame("net.idx");
  return name;
}

// The packet names a text holds ("K2KM0302.001"), in lower case.
std::vector<std::string> packetNamesIn(const std::string& text) {
  std::vector<std::string> names;
  const std::string low = lower(text);
  constexpr std::size_t kNameLength = 12;
  for (std::size_t at = low.find("k2"); at != std::string::npos; at = low.find("k2", at + 1)) {
    if (at + kNameLength <= low.size() && low[at + 8] == '.') names.push_back(low.substr(at, kNameLength));
  }
  return names;
}

// ---- The disk as the trace leaves it: what is written and not yet kept.

enum class ChangeKind { Data, Named, Removed };

struct Change {
  int line;
  ChangeKind kind;
  std::string path;    // the file written, or the name made or removed
  std::string packet;  // the received packet handled when it was made
  bool taken = false;  // a name a file took from another that was not a temporary one
  // A game file changed while the journal had nothing unkept: the journal
  // can make the change again until it lets go of it.
  bool journaled = false;
};

class DiskModel {
 public:
  DiskModel(const CaseDir& dir, const std::set<std::string>& filesBefore) : dir_(dir) {
    for (const std::string& path : filesBefore) existing_.insert(normal(path));
  }

  std::string relative(const std::string& path) const { return dir_.shortName(path); }
  std::string key(const std::string& path) const { return lower(relative(path)); }

  Role roleOf(const std::string& path) const {
    const std::string name = key(path);
    if (notKept().contains(name) || notKept().contains(targetOf(name))) return Role::NotKept;
    if (name.ends_with(kTemporarySuffix)) return below(name) ? Role::Temporary : Role::Outside;
    if (name == journalName()) return Role::Journal;
    if (name == receivedListName()) return Role::ReceivedList;
    if (name == commitListName()) return Role::CommitList;
    if (name.starts_with("game/")) return Role::GameFile;
    if (name.starts_with("in/")) return Role::InboundFile;
    if (name.starts_with("mail/")) return Role::MailFile;
    return Role::Outside;
  }
  // The file a temporary file is written for.
  static std::string targetOf(const std::string& temporary) {
    if (!temporary.ends_with(kTemporarySuffix)) return "";
    return temporary.substr(0, temporary.size() - kTemporarySuffix.size());
  }

  bool exists(const std::string& path) const { return existing_.contains(path); }
  const std::vector<Change>& pending() const { return pending_; }
  // The line at which the file came into this run: opened, made or renamed
  // to its name (0 for a file the trace never opened).
  int bornAt(const std::string& path) const {
    const auto found = born_.find(path);
    return found == born_.end() ? 0 : found->second;
  }
  bool commitListStands() const { return !commitListPath_.empty() && exists(commitListPath_); }

  void apply(const Op& op) {
    if (op.kind == OpKind::Open && op.directory) {
      directories_.insert(op.path);
      return;
    }
    const bool syncs = op.kind == OpKind::Sync || op.kind == OpKind::SyncAll;
    if (!syncs && roleOf(op.path) == Role::Outside && roleOf(op.to) == Role::Outside) return;
    switch (op.kind) {
      case OpKind::Open:
        return open(op);
      case OpKind::Write:
        handling(op);
        if (roleOf(op.path) == Role::Journal && onlyMarks(op.text)) return;
        return add(op.line, ChangeKind::Data, op.path);
      case OpKind::Truncate:
        return add(op.line, ChangeKind::Data, op.path);
      case OpKind::Sync:
        return keep([&](const Change& c) {
          return directories_.contains(op.path) ? c.kind != ChangeKind::Data && parentOf(c.path) == op.path
                                                : c.kind == ChangeKind::Data && c.path == op.path;
        });
      case OpKind::SyncAll:
        return keep([](const Change&) { return true; });
      case OpKind::Rename:
        return rename(op);
      case OpKind::Remove:
        forget(op.path);
        return add(op.line, ChangeKind::Removed, op.path);
      case OpKind::MakeDirectory:
        directories_.insert(op.path);
        return add(op.line, ChangeKind::Named, op.path);
    }
  }

 private:
  static bool below(const std::string& name) {
    return name.starts_with("game/") || name.starts_with("in/") || name.starts_with("mail/");
  }
  static std::string parentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

  void add(int line, ChangeKind kind, const std::string& path, bool taken = false) {
    const bool journaled = kind == ChangeKind::Data && roleOf(path) == Role::GameFile && journalWritten_ &&
                           std::none_of(pending_.begin(), pending_.end(),
                                        [&](const Change& c) { return roleOf(c.path) == Role::Journal; });
    if (roleOf(path) == Role::Journal && kind == ChangeKind::Data) journalWritten_ = true;
    pending_.push_back({line, kind, path, packet_, taken, journaled});
  }
  void keep(const std::function<bool(const Change&)>& kept) { std::erase_if(pending_, kept); }

  // Each received packet's handling starts with its line in the log
  // ("> File K2KM0302.001 from ..."); a packet may be opened before that, to
  // look ahead, while the one before it still makes its changes.
  void handling(const Op& op) {
    const std::size_t marker = op.text.find("> File ");
    if (key(op.path) != logName() || marker == std::string::npos) return;
    const std::vector<std::string> names = packetNamesIn(op.text.substr(marker));
    if (names.empty()) return;
    packet_ = names.front();
    for (const std::string& path : existing_) {
      if (key(path) == "in/" + packet_) born_[path] = op.line;
    }
  }

  void open(const Op& op) {
    born_.emplace(op.path, op.line);
    if (op.creates && !exists(op.path)) {
      existing_.insert(op.path);
      add(op.line, ChangeKind::Named, op.path);
    } else if (op.truncates) {
      add(op.line, ChangeKind::Data, op.path);
    }
  }

  // A file's unkept bytes go with it to its new name; the file it replaces
  // is gone, and what was not kept of it no longer matters.
  void rename(const Op& op) {
    forget(op.to);
    for (Change& c : pending_) {
      if (c.kind == ChangeKind::Data && c.path == op.path) c.path = op.to;
    }
    existing_.erase(op.path);
    existing_.insert(op.to);
    born_.erase(op.path);
    born_[op.to] = op.line;
    if (key(op.to) == commitListName()) commitListPath_ = op.to;
    add(op.line, ChangeKind::Removed, op.path);
    add(op.line, ChangeKind::Named, op.to, roleOf(op.path) != Role::Temporary);
  }

  void forget(const std::string& path) {
    std::erase_if(pending_, [&](const Change& c) { return c.kind == ChangeKind::Data && c.path == path; });
    existing_.erase(path);
    born_.erase(path);
  }

  const CaseDir& dir_;
  std::vector<Change> pending_;
  std::set<std::string> existing_;
  std::set<std::string> directories_;
  std::map<std::string, int> born_;
  std::string packet_;
  std::string commitListPath_;
  bool journalWritten_ = false;
};

// ---- The rules. Each looks at a call before it is made and returns what
// should have been kept by then and is not; empty when the call is safe.

using Finding = std::optional<std::string>;

std::string describe(const DiskModel& disk, const Change& c) {
  const std::string what = c.kind == ChangeKind::Data    ? "the write to "
                           : c.kind == ChangeKind::Named ? "the name "
                                                         : "the removal of ";
  return what + disk.relative(c.path) + " at line " + std::to_string(c.line);
}

Finding firstPending(const DiskModel& disk, const std::function<bool(const Change&)>& matters) {
  for (const Change& c : disk.pending()) {
    if (matters(c)) return describe(disk, c) + " is not kept";
  }
  return std::nullopt;
}

bool changesAFile(const Op& op) {
  return op.kind == OpKind::Write || op.kind == OpKind::Truncate || (op.kind == OpKind::Open && op.truncates);
}

// The file a call changes in place: written, emptied or renamed over.
std::optional<std::string> changedInPlace(const DiskModel& disk, const Op& op) {
  if (changesAFile(op)) return op.path;
  if (op.kind == OpKind::Rename && disk.exists(op.to)) return op.to;
  return std::nullopt;
}

bool isGameState(Role role) { return role == Role::GameFile || role == Role::ReceivedList; }

Finding journalFirst(const DiskModel& disk, const Op& op) {
  const std::optional<std::string> changed = changedInPlace(disk, op);
  if (!changed || !isGameState(disk.roleOf(*changed))) return std::nullopt;
  return firstPending(disk, [&](const Change& c) { return disk.roleOf(c.path) == Role::Journal; });
}

Finding wholeBeforeNamed(const DiskModel& disk, const Op& op) {
  if (op.kind != OpKind::Rename || disk.roleOf(op.path) != Role::Temporary || disk.roleOf(op.to) == Role::NotKept) {
    return std::nullopt;
  }
  return firstPending(disk, [&](const Change& c) { return c.kind == ChangeKind::Data && c.path == op.path; });
}

Finding linesAfterChanges(const DiskModel& disk, const Op& op) {
  if (op.kind != OpKind::Write) return std::nullopt;
  const std::string name = disk.key(op.path);
  if (name != receivedListName() && name != receivedListName() + std::string(kTemporarySuffix)) return std::nullopt;
  for (const std::string& packet : packetNamesIn(op.text)) {
    const Finding found = firstPending(disk, [&](const Change& c) {
      const Role role = disk.roleOf(c.path);
      return c.packet == packet && c.path != op.path && role != Role::NotKept && role != Role::ReceivedList &&
             !c.journaled;
    });
    if (found) return "the line of " + packet + ": " + *found;
  }
  return std::nullopt;
}

// A deletion or an emptying of a file.
bool letsGoOf(const Op& op) {
  return op.kind == OpKind::Remove || (op.kind == OpKind::Truncate && op.length == 0) ||
         (op.kind == OpKind::Open && op.truncates);
}

// The lines that list a packet as received are not asked for: the journal
// or the commit list that makes them again outlives the packet.
Finding deletedAfterCarried(const DiskModel& disk, const Op& op) {
  const Role role = disk.roleOf(op.path);
  if (!letsGoOf(op) || !disk.exists(op.path) ||
      (role != Role::GameFile && role != Role::InboundFile && role != Role::MailFile)) {
    return std::nullopt;
  }
  const int since = disk.bornAt(op.path);
  return firstPending(disk, [&](const Change& c) {
    const Role changed = disk.roleOf(c.path);
    return c.line > since && c.kind != ChangeKind::Removed && c.path != op.path && changed != Role::NotKept &&
           changed != Role::ReceivedList && !c.journaled;
  });
}

// A packet's bytes and its building name are kept, and so are the messages'
// bytes (a message whose name is lost is written again), the counters that
// named the packets, and the names the files it consumes took in this run.
Finding listCompleteBeforeNamed(const DiskModel& disk, const Op& op) {
  if (op.kind != OpKind::Rename || disk.key(op.to) != commitListName()) return std::nullopt;
  return firstPending(disk, [&](const Change& c) {
    const Role role = disk.roleOf(c.path);
    if (c.kind == ChangeKind::Data) return role == Role::Temporary || disk.key(c.path) == packetCountersName();
    const bool building = role == Role::Temporary && disk.key(c.path).starts_with("game/");
    return c.kind == ChangeKind::Named && (building || c.taken);
  });
}

// Between the list's name and its removal, every call of its own carries it out.
Finding listNamedBeforeCarriedOut(const DiskModel& disk, const Op& op) {
  if (!disk.commitListStands()) return std::nullopt;
  const bool carriesOut =
      (op.kind == OpKind::Rename && disk.key(op.to) != commitListName()) ||
      (op.kind == OpKind::Write && disk.roleOf(op.path) == Role::ReceivedList) ||
      (op.kind == OpKind::Remove && disk.key(op.path) != commitListName() && disk.roleOf(op.path) != Role::Temporary);
  if (!carriesOut) return std::nullopt;
  return firstPending(
      disk, [&](const Change& c) { return c.kind == ChangeKind::Named && disk.key(c.path) == commitListName(); });
}

Finding packetsBeforeMessages(const DiskModel& disk, const Op& op) {
  if (op.kind != OpKind::Rename || disk.roleOf(op.to) != Role::MailFile) return std::nullopt;
  return firstPending(disk, [&](const Change& c) {
    return c.kind == ChangeKind::Named && disk.roleOf(c.path) == Role::GameFile && isPacketName(c.path);
  });
}

// The journal and the commit list are the records from which a stopped run
// is finished: each goes only once all it could make again is kept.
Finding recordsGoLast(const DiskModel& disk, const Op& op) {
  const std::string& path = op.kind == OpKind::Rename ? op.to : op.path;
  const Role role = disk.roleOf(path);
  const bool record = role == Role::Journal || role == Role::CommitList;
  const bool goes = letsGoOf(op) || (op.kind == OpKind::Rename && disk.exists(op.to));
  if (!record || !goes || !disk.exists(path)) return std::nullopt;
  const int since = disk.bornAt(path);
  return firstPending(disk, [&](const Change& c) {
    const Role changed = disk.roleOf(c.path);
    return c.line > since && c.path != path && c.path != op.path && changed != Role::NotKept;
  });
}

struct RuleCheck {
  SyncRule rule;
  Finding (*check)(const DiskModel&, const Op&);
};

const std::vector<RuleCheck>& ruleChecks() {
  static const std::vector<RuleCheck> checks = {
      {{"journal first", "a game file is changed in place only once the journal's entries and its name are kept"},
       journalFirst},
      {{"whole before named",
        "a file written whole under a temporary name takes its name only once its bytes are kept"},
       wholeBeforeNamed},
      {{"lines after changes",
        "a line of ibbs\\infile.lst names a packet only once every change made with that packet is kept"},
       linesAfterChanges},
      {{"deleted after carried",
        "a file is deleted or emptied only once every change made since it came into the run is kept"},
       deletedAfterCarried},
      {{"list complete before named",
        "the commit list takes its name only once it, its packets' bytes and names, its messages' bytes, the packet "
        "counters and the names of the files it deletes are kept"},
       listCompleteBeforeNamed},
      {{"list named before carried out", "nothing the commit list holds is carried out before the list's name is kept"},
       listNamedBeforeCarriedOut},
      {{"packets before messages", "a message takes its name only once the names of the list's packets are kept"},
       packetsBeforeMessages},
      {{"records go last",
        "the journal and the commit list are emptied or removed only once everything done since they came is kept"},
       recordsGoLast},
  };
  return checks;
}

std::string callText(const DiskModel& disk, const Op& op, const TraceLine& traced) {
  std::string text = "line " + std::to_string(op.line) + ": " + traced.kind + "(" + disk.relative(op.path);
  if (!op.to.empty()) text += " -> " + disk.relative(op.to);
  return text + ")";
}

}  // namespace

const std::vector<SyncRule>& syncRules() {
  static const std::vector<SyncRule> rules = [] {
    std::vector<SyncRule> all;
    for (const RuleCheck& check : ruleChecks()) all.push_back(check.rule);
    return all;
  }();
  return rules;
}

const std::vector<std::string>& syncOrderKinds() {
  static const std::vector<std::string> kinds = {
      "open",      "openat",    "creat",    "write",    "writev",    "pwrite64", "pwritev", "copy_file_range",
      "fallocate", "ftruncate", "truncate", "fsync",    "fdatasync", "syncfs",   "sync",    "rename",
      "renameat",  "renameat2", "unlink",   "unlinkat", "rmdir",     "mkdir",    "mkdirat"};
  return kinds;
}

std::vector<SyncViolation> checkSyncOrder(const std::string& trace, const CaseDir& dir,
                                          const std::set<std::string>& filesBefore) {
  DiskModel disk(dir, filesBefore);
  std::vector<SyncViolation> violations;
  std::istringstream lines(trace);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::optional<TraceLine> traced = splitTraceLine(line);
    if (!traced) continue;
    const std::optional<Op> op = opOf(*traced, number);
    if (!op) continue;
    for (const RuleCheck& check : ruleChecks()) {
      if (const Finding found = check.check(disk, *op)) {
        violations.push_back({std::string(check.rule.name), callText(disk, *op, *traced), *found});
      }
    }
    disk.apply(*op);
  }
  return violations;
}

}  // namespace km2::reliability
