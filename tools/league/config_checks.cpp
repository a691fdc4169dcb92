// km2.cfg: the record, its three paths, the subject its packet path makes,
// the league tag.
#include <algorithm>

#include "platform/text_util.h"
#include "tools/core/shared_routines.h"
#include "tools/league/game_directory.h"
#include "tools/league/game_users.h"
#include "tools/league/setup_check.h"
#include "tools/packets/netmail.h"
#include "tools/packets/stored_message.h"

namespace km2 {

namespace {

// Both forms are kept because they answer different questions: the stored text shows whether a
// path was set and holds a blank, the normalized one is looked up on the disk.
struct ConfiguredPath {
  std::string_view label;
  std::string field;       // as stored, zero bytes cut
  std::string normalized;  // as the run uses it
  bool needed;             // unset, it would be the current directory
};

void problem(Problems& problems, const std::string& text) { problems.push_back("km2.cfg: " + text); }

// Reports what is wrong with one path. The tests run from the text to the disk, and those that
// make the next one pointless return at once.
void checkPath(RunContext& ctx, const CheckOptions& options, const ConfiguredPath& path, Problems& problems) {
  const std::string label(path.label);
  // Blanks around the path are padding; just those inside it count for the test below.
  const std::string field = trim(path.field);
  if (field.empty()) {
    if (path.needed) problem(problems, "no " + label + " is set; set it in km2tools setup");
    return;
  }
  // No return here: the directory can still be looked up, so a path with a blank may be reported a
  // second time.
  if (field.find(' ') != std::string::npos) {
    problem(problems, "the " + label + " \"" + cp437ToUtf8(field) +
                          "\" holds a blank, which a DOS path cannot hold and the mailer splits the subject at; "
                          "use a directory whose path has no blanks");
  }
  const std::string shown = shownHostPath(ctx, path.normalized);
  // Tested before the missing directory, since a file of that name is no directory either and
  // would get the advice to make one.
  if (ctx.fs.exists(path.normalized)) {
    problem(problems, "the " + label + " " + shown + " is a file, not a directory; correct it in km2tools setup");
    return;
  }
  if (!ctx.fs.isDirectory(path.normalized)) {
    problem(problems, "the " + label + " " + shown + " does not exist; make it (mkdir -p " +
                          ctx.fs.resolve(path.normalized).string() + ") or correct it in km2tools setup");
    return;
  }
  // Who must be able to write is worked out from the game directory's own status and the user of
  // this run, not from the directory being checked.
  const std::optional<HostStatus> game = hostStatus(ctx.fs.resolve(ctx.gamePath));
  const std::optional<HostStatus> dir = hostStatus(ctx.fs.resolve(path.normalized));
  // Without both statuses nothing can be said about rights, so nothing is reported.
  if (!game || !dir) return;
  const GameUsers users = gameUsersOf(*game, options.runningUser);
  if (!users.canWrite(*dir)) {
    problem(problems, "the " + label + " " + shown + " (" + ownerAndMode(*dir) + ") cannot be written by " +
                          users.shown() + "; chown " + users.shown() + " " + shown + " && chmod ug+rwx " + shown);
  }
}

// Tests the longest case once, so that the result holds for the packets of every system.
void checkSubject(RunContext& ctx, Problems& problems) {
  // Every packet name has the same length: the longest counter and numbers.
  const std::string sample = packetFileName(ctx, kMaxSystem, kMaxSystem, 999);
  const std::string subject = packetSubject(ctx, sample);
  const std::size_t capacity = fieldCapacity(StoredMessage::Width::subject);
  // A subject that fills the field exactly still fits.
  if (subject.size() <= capacity) return;
  problem(problems, "the packet path makes the mail subject " + std::to_string(subject.size()) + " bytes long (" +
                        subject + "), more than the " + std::to_string(capacity) +
                        " the mailer reads; move the game directory to a shorter path");
}

void checkLeagueTag(const RunContext& ctx, Problems& problems) {
  if (leagueTagMissing(ctx.config)) {
    problem(problems, "no league tag is set; set the league's two-character tag in km2tools setup");
    return;
  }
  // Only the first two characters are looked at: "K1" passes, "Km" and "K-" are reported.
  const std::string tag = ctx.config.leagueTag.substr(0, 2);
  const bool plain = tag.size() == 2 && std::all_of(tag.begin(), tag.end(), [](char c) {
                       return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                     });
  if (plain) return;
  problem(problems, "the league tag \"" + cp437ToUtf8(tag) +
                        "\" is not two capital letters or digits; INBOUND upper-cases the names of received "
                        "packets, so it would never take one of this tag: use the tag the coordinator gave, in "
                        "capitals");
}

}  // namespace

// Loads km2.cfg into ctx and checks it. False means that there was nothing to load and ctx was not
// filled; every other problem is added to the list and the result stays true.
bool checkConfiguration(RunContext& ctx, const CheckOptions& options, Problems& problems) {
  std::optional<File> file = ctx.fs.openIfExists(kConfigFile, OpenMode::Input, Share::DenyNone);
  if (!file || file->size() == 0) {
    problem(problems, std::string(file ? "empty" : "missing") + " in " + ctx.fs.currentDir().string() +
                          "; run km2tools setup in the game directory");
    return false;
  }
  const std::string bytes = file->readAll();
  // The bytes are copied out, so the file need not stay open during the checks.
  file.reset();
  // A wrong size is reported but does not end the check: the record is still decoded, so the other
  // problems show up in the same run.
  if (bytes.size() != ConfigRecord::kSize) {
    problem(problems, std::to_string(bytes.size()) + " bytes, not " + std::to_string(ConfigRecord::kSize) +
                          "; run km2tools setup and save it, so that the game and the tools read the same fields");
  }
  // Must come before the checks below, which take the paths and the tag from ctx.
  takeConfiguration(ctx, decodeConfig(asBytes(bytes)));
  // Cuts a stored field at its first zero byte; a field without one is kept in full, as find then
  // returns npos.
  auto field = [](const std::string& text) { return text.substr(0, text.find('\0')); };
  // An unset game path is accepted in silence, while an unset inbound or mail path is a problem.
  const ConfiguredPath paths[] = {
      {"game path", field(ctx.config.gamePath), ctx.gamePath, false},
      {"inbound path", field(ctx.config.inboundPath), ctx.inboundPath, true},
      {"mail path", field(ctx.config.outboundMailPath), ctx.outboundMailPath, true},
  };
  for (const ConfiguredPath& path : paths) checkPath(ctx, options, path, problems);
  checkSubject(ctx, problems);
  checkLeagueTag(ctx, problems);
  if (ctx.bbsAddress.empty()) {
    problem(problems,
            "no BBS address is set; set this system's address in km2tools setup, exactly as "
            "km2nodes.kmr lists it");
  }
  return true;
}

}  // namespace km2
