// The files of the game directory: the game made, who can write them, the
// run lock, what a run that died or stopped left behind, forwarded blocks
// that wait; the packets in the inbound and the bad folder beside it.
#include <set>

#include "platform/dos_path.h"
#include "platform/errors.h"
#include "tools/core/nodelist.h"
#include "tools/core/program_end.h"
#include "tools/inbound/bad_folder.h"
#include "tools/inbound/block_header.h"
#include "tools/inbound/inbound_journal.h"
#include "tools/inbound/packet_name.h"
#include "tools/league/day_count.h"
#include "tools/league/game_directory.h"
#include "tools/league/game_users.h"
#include "tools/league/setup_check.h"
#include "tools/packets/packet_commit.h"

namespace km2 {

namespace {

constexpr std::string_view kRunLockFile = "km2tools.lck";
constexpr std::string_view kQueuePrefix = "outbound.";
// A queue is told of only when it is older than this: two days pass, three do not.
constexpr long kQueueDays = 2;

// The directories of the game, as CREATE makes them.
constexpr std::string_view kGameDirectories[] = {"", "ibbs\\", "maps\\", "playdng\\", "dungeons\\", "outbound\\"};

// An empty DOS path stands for the current directory, which the file system is asked for as ".".
std::string directoryPath(std::string_view dosPath) { return dosPath.empty() ? "." : std::string(dosPath); }

// A directory that does not exist gives an empty list, so callers can loop over it without a test
// of their own.
std::vector<std::string> filesIn(RunContext& ctx, std::string_view dosDirectory) {
  const std::string dir = directoryPath(dosDirectory);
  return ctx.fs.isDirectory(dir) ? ctx.fs.listDirectory(dir) : std::vector<std::string>{};
}

// Adds an error when the game's users lack the right to write this file or directory. A path
// without host status is passed over, since there is no owner or mode to judge.
void checkWritable(RunContext& ctx, const GameUsers& users, const std::string& dosPath, Problems& problems) {
  const std::optional<HostStatus> file = hostStatus(ctx.fs.resolve(dosPath));
  if (!file || users.canWrite(*file)) return;
  const std::string shown = shownHostPath(ctx, dosPath);
  addError(problems, shown,
           ownerAndMode(*file) + ", so the game's users " + users.shown() +
               " cannot write it (left by a rewrite or a run as another user); chown " + users.shown() + " " + shown +
               " && chmod ug+rw" + (file->directory ? "x " : " ") + shown);
}

// Walks the game's directories and their files and weighs each against one pair of user and group,
// taken from the game directory itself.
void checkOwnership(RunContext& ctx, const CheckOptions& options, Problems& problems) {
  const std::optional<HostStatus> game = hostStatus(ctx.fs.resolve(directoryPath(ctx.gamePath)));
  if (!game) return;
  const GameUsers users = gameUsersOf(*game, options.runningUser);
  for (const std::string_view sub : kGameDirectories) {
    const std::string dir = ctx.gamePath + std::string(sub);
    // A directory that is not there is no question of ownership, so it is skipped.
    if (!ctx.fs.isDirectory(directoryPath(dir))) continue;
    // The empty entry is the game directory itself: only its files are checked here, while
    // checkPath weighs the directory when km2.cfg names it.
    if (!sub.empty()) checkWritable(ctx, users, dir, problems);
    for (const std::string& name : filesIn(ctx, dir)) {
      // The run lock is told of below: it is not the game's file.
      if (!equalsIgnoreCase(name, kRunLockFile)) checkWritable(ctx, users, dir + name, problems);
    }
  }
  // The lock is looked up in the current directory, not under the game path. Its owner is
  // compared, not its mode, so a lock of another user is told even if its mode would let the game
  // write it.
  if (const std::optional<HostStatus> lock = hostStatus(ctx.fs.resolve(kRunLockFile)); lock && lock->uid != users.uid) {
    addError(problems, std::string(kRunLockFile),
             "owned by " + userName(lock->uid) + ", not by " + userName(users.uid) +
                 " who runs the game, so a run as another user left it and the game's "
                 "runs may fail on it; remove it while no km2tools run is going on");
  }
}

// Looks for three traces of a run that did not finish: temporary files, the INBOUND journal and
// the commit list. All are warnings, as a later run clears them up.
void checkLeftovers(RunContext& ctx, Problems& problems) {
  const std::string directories[] = {
      "", ctx.gamePath, ctx.gamePath + "ibbs\\", ctx.gamePath + "outbound\\", ctx.outboundMailPath, ctx.inboundPath};
  std::set<std::string> seen;
  for (const std::string& dir : directories) {
    // Several of these paths can name one directory; with an empty game path the first two are the
    // same. The resolved, normalized path is the key, so each directory is listed once and a
    // leftover is not told twice.
    if (!seen.insert(ctx.fs.resolve(directoryPath(dir)).lexically_normal().string()).second) continue;
    for (const std::string& name : filesIn(ctx, dir)) {
      // The name is lowered first, so the suffix is found in capitals too.
      if (!toLowerAscii(name).ends_with(kTemporarySuffix)) continue;
      addWarning(problems, shownHostPath(ctx, dir + name),
                 "left by a run that died; the next km2tools run deletes it, or delete it while none runs");
    }
  }
  const std::string journal = ctx.gameFile(kJournalFile);
  // An empty journal holds no progress and is not told. The commit list below is told as soon as
  // it exists, whatever its size.
  if (std::optional<File> file = ctx.fs.openIfExists(journal, OpenMode::Input, Share::DenyNone); file && file->size()) {
    addWarning(problems, shownHostPath(ctx, journal),
               "holds the progress of an INBOUND run that stopped; the next km2tools inbound finishes its "
               "packets, so run it (and read kmtools.log if it stops again)");
  }
  const std::string commit = ctx.gameFile(kCommitList);
  if (ctx.fs.exists(commit)) {
    addWarning(problems, shownHostPath(ctx, commit),
               "the commit list of a run that stopped while it placed its packets; the next km2tools run "
               "carries it out, so run km2tools outbound");
  }
}

// Finds queues of forwarded blocks that have waited too long. The file name gives the system they
// are for, and the date in the first block's header gives their age.
void checkQueues(RunContext& ctx, Problems& problems) {
  const std::string dir = ctx.gamePath + "outbound\\";
  const std::string today = ctx.clock.date();
  for (const std::string& name : filesIn(ctx, dir)) {
    const std::string lower = toLowerAscii(name);
    if (!lower.starts_with(kQueuePrefix)) continue;
    const int hop = nodelistSystemNumber(lower.substr(kQueuePrefix.size()));
    std::optional<File> file = ctx.fs.openIfExists(dir + name, OpenMode::Input, Share::DenyNone);
    if (!file) continue;
    const std::string queue = file->readAll();
    // Only the text before the first carriage return is decoded; the blocks after the first do not
    // affect the age.
    const BlockHeader first = decodeBlockHeader(queue.substr(0, queue.find('\r')));
    const std::optional<long> age = daysBetween(first.date, today);
    // A header date that is no date gives no age, and the queue is passed over. With a first block
    // of 03-01-2024, nothing is told on 03-03-2024 (2 days), but on 03-04-2024 (3 days) it is.
    if (!age || *age <= kQueueDays) continue;
    // A system with an address makes this a warning, as the next OUTBOUND clears the queue.
    // Without one no run will send the blocks, so it is an error.
    const std::string why =
        ctx.league.hasAddress(hop)
            ? "run km2tools outbound, which sends them with its next packet to system " + std::to_string(hop)
            : "system " + std::to_string(hop) +
                  " has no address in km2nodes.kmr, so OUTBOUND never sends them: ask the "
                  "coordinator, or delete the file";
    (ctx.league.hasAddress(hop) ? addWarning : addError)(
        problems, shownHostPath(ctx, dir + name),
        "blocks for system " + std::to_string(hop) + " have waited since " + first.date + "; " + why);
  }
}

void checkGameMade(RunContext& ctx, Problems& problems) {
  const std::string state = ctx.gameFile("gamedata.kmr");
  if (ctx.fs.exists(state)) return;
  addError(problems, shownHostPath(ctx, state),
           "missing, so the game is not made yet and every km2tools run stops with error 53; make it in the game "
           "directory with printf Y | km2tools create");
}

// INBOUND stops on a league packet it cannot read, on every run, before
// the packets after it.
void checkInboundPackets(RunContext& ctx, const GameUsers* users, Problems& problems) {
  for (const std::string& name : filesIn(ctx, ctx.inboundPath)) {
    // The name is raised to capitals before the match, so a packet stored in small letters is
    // checked as well.
    if (!listedPacket(toUpperAscii(name), ctx.config.leagueTag)) continue;
    const std::string path = ctx.inboundPath + name;
    const std::optional<HostStatus> file = hostStatus(ctx.fs.resolve(path));
    std::string why;
    // The mode is weighed for the game's users first, because the open below only proves what the
    // user running this check can read. Without host status or known users, the open is the only
    // test.
    if (file && users != nullptr && !users->canRead(*file)) {
      why = ownerAndMode(*file) + ", so the game's users " + users->shown() + " cannot read it";
    } else {
      // Opens the packet and closes it at once: whether it can be opened is the question, not what
      // it holds.
      try {
        ctx.fs.openToRead(path).close();
      } catch (const DosError& e) {
        why = "it cannot be read (" + e.cause() + ")";
      }
    }
    if (why.empty()) continue;
    addError(problems, shownHostPath(ctx, path),
             why +
                 ", and INBOUND stops on it; give it to the game's users (chown and chmod ug+rw), or move it "
                 "away");
  }
}

// A rejected packet that the bad folder cannot take stays in the inbound,
// to be rejected again by every run.
void checkBadFolder(RunContext& ctx, const GameUsers* users, Problems& problems) {
  const std::string folder = badFolderOf(ctx.inboundPath);
  const std::string shown = shownHostPath(ctx, folder);
  const std::string stays = "so rejected packets stay in the inbound and every INBOUND rejects them again";
  if (ctx.fs.exists(folder)) {
    addWarning(problems, shown, "a file, not the folder of rejected packets, " + stays + "; move it away");
    return;
  }
  // Without the game's users there are no rights to weigh; a file in the folder's place has been
  // told by now.
  if (users == nullptr) return;
  // An existing folder must itself be writable. A missing one has yet to be made, which takes the
  // right to write in its parent, so the parent is judged instead.
  const bool made = ctx.fs.isDirectory(folder);
  // Trailing slashes have to go before parent_path: for "/a/bad/" it gives "/a/bad", and only for
  // "/a/bad" does it give "/a". The size test in the loop keeps a lone "/" whole.
  std::string folderPath = ctx.fs.resolve(folder).string();
  while (folderPath.size() > 1 && folderPath.back() == '/') folderPath.pop_back();
  const std::filesystem::path place =
      made ? std::filesystem::path(folderPath) : std::filesystem::path(folderPath).parent_path();
  const std::optional<HostStatus> dir = hostStatus(place);
  if (!dir || users->canWrite(*dir)) return;
  const std::string shownPlace = made ? shown : shownPath(place, ctx.fs.currentDir());
  addWarning(
      problems, shown,
      (made ? "the folder of rejected packets (" + ownerAndMode(*dir) + ") cannot be written by "
            : "the folder of rejected packets cannot be made in " + shownPlace + " (" + ownerAndMode(*dir) + ") by ") +
          users->shown() + ", " + stays + "; mkdir -p " + folderPath + " && chown " + users->shown() + " " +
          folderPath);
}

}  // namespace

// Runs the checks of the game's own files, then those of the inbound and the bad folder. It reads
// ctx's paths, league tag and nodelist, so these must be filled before the call.
void checkGameFiles(RunContext& ctx, const CheckOptions& options, Problems& problems) {
  checkGameMade(ctx, problems);
  checkOwnership(ctx, options, problems);
  checkLeftovers(ctx, problems);
  checkQueues(ctx, problems);
  // The game's users, where the game directory is on the host.
  const std::optional<HostStatus> game = hostStatus(ctx.fs.resolve(directoryPath(ctx.gamePath)));
  // Stays empty when the game directory has no host status; the two checks below then get a null
  // pointer and leave out what depends on rights. The pointers are good only while this variable
  // lives.
  const std::optional<GameUsers> users =
      game ? std::optional<GameUsers>(gameUsersOf(*game, options.runningUser)) : std::nullopt;
  checkInboundPackets(ctx, users ? &*users : nullptr, problems);
  checkBadFolder(ctx, users ? &*users : nullptr, problems);
}

}  // namespace km2
