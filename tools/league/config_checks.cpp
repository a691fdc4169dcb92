// km2.cfg: the record, its three paths, the subject its packet path makes,
// the league tag, the mailer type and the game options.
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

// checkPath tests the stored field for an unset path or a blank, and asks the file system about
// the normalized path.
struct ConfiguredPath {
  std::string_view label;
  std::string field;       // as stored, zero bytes cut
  std::string normalized;  // as the run uses it
  bool needed;             // unset, it would be the current directory
};

// Files each finding as an error under km2.cfg; none of the checks below adds a warning.
void problem(Problems& problems, std::string text) { addError(problems, std::string(kConfigFile), std::move(text)); }

// Tests one path from the cheapest question to the last: is it set, does it hold a blank, is it a
// file, is it a directory, can the game's users write it. An unset path, a file or a missing
// directory ends the check, as the later questions would have nothing to ask about.
void checkPath(RunContext& ctx, const CheckOptions& options, const ConfiguredPath& path, Problems& problems) {
  const std::string label(path.label);
  // Trimmed first, so that a field of blanks alone counts as unset and a blank found below lies
  // inside the path.
  const std::string field = trim(path.field);
  if (field.empty()) {
    if (path.needed) problem(problems, "no " + label + " is set; set it in km2tools setup");
    return;
  }
  // No return here: a path with a blank may still name a directory, so one run can tell of the
  // blank and of a missing or unwritable directory too.
  if (field.find(' ') != std::string::npos) {
    problem(problems, "the " + label + " \"" + cp437ToUtf8(field) +
                          "\" holds a blank, which a DOS path cannot hold and the mailer splits the subject at; "
                          "use a directory whose path has no blanks");
  }
  const std::string shown = shownHostPath(ctx, path.normalized);
  if (ctx.fs.exists(path.normalized)) {
    problem(problems, "the " + label + " " + shown + " is a file, not a directory; correct it in km2tools setup");
    return;
  }
  if (!ctx.fs.isDirectory(path.normalized)) {
    problem(problems, "the " + label + " " + shown + " does not exist; make it (mkdir -p " +
                          ctx.fs.resolve(path.normalized).string() + ") or correct it in km2tools setup");
    return;
  }
  // The rights are weighed for the game's users, taken from the game directory, and not for the
  // process that runs the check. Where either directory has no host status there are no rights to
  // compare, and the path passes.
  const std::optional<HostStatus> game = hostStatus(ctx.fs.resolve(ctx.gamePath));
  const std::optional<HostStatus> dir = hostStatus(ctx.fs.resolve(path.normalized));
  if (!game || !dir) return;
  const GameUsers users = gameUsersOf(*game, options.runningUser);
  if (!users.canWrite(*dir)) {
    problem(problems, "the " + label + " " + shown + " (" + ownerAndMode(*dir) + ") cannot be written by " +
                          users.shown() + "; chown " + users.shown() + " " + shown + " && chmod ug+rwx " + shown);
  }
}

// Builds the subject of a sample packet with the highest system numbers and measures it against
// the subject field of a stored message. The name's length is fixed, so only the directory in
// front of it can make the subject too long.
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

// A missing tag is told on its own and ends the check, so the message about capitals is kept for a
// tag that is there but cannot match. "K7" passes; "k7" and "K-" do not.
void checkLeagueTag(const RunContext& ctx, Problems& problems) {
  if (leagueTagMissing(ctx.config)) {
    problem(problems, "no league tag is set; set the league's two-character tag in km2tools setup");
    return;
  }
  const std::string tag = ctx.config.leagueTag.substr(0, 2);
  // The size test is needed beside all_of, which would accept a tag of one capital, or an empty
  // one.
  const bool plain = tag.size() == 2 && std::all_of(tag.begin(), tag.end(), [](char c) {
                       return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                     });
  if (plain) return;
  problem(problems, "the league tag \"" + cp437ToUtf8(tag) +
                        "\" is not two capital letters or digits; INBOUND upper-cases the names of received "
                        "packets, so it would never take one of this tag: use the tag the coordinator gave, in "
                        "capitals");
}

void checkMailerType(const RunContext& ctx, Problems& problems) {
  // The field is cut at its first zero byte, then its trailing blanks go. Without a zero byte find
  // gives npos and substr keeps the whole field. The comparison below is exact, capitals included.
  const std::string type = trimRight(ctx.config.mailerType.substr(0, ctx.config.mailerType.find('\0')));
  if (type == "Binkley" || type == "Frontdoor/D'Bridge") return;
  problem(problems,
          (type.empty() ? std::string("no mailer type is set") : "the mailer type is \"" + cp437ToUtf8(type) + "\"") +
              ", so the mail subject carries the bare packet path and the mailer sends a copy of each "
              "packet that stays in the outbound directory; for crashmail and binkd choose Binkley in "
              "km2tools setup (Inter-BBS Details, Mailer Type)");
}

// Both ends belong to the range: with 1 to 99, a value of 1 or 99 passes, while 0 and 100 are
// told.
struct OptionRange {
  std::string_view label;
  int value;
  int lowest;
  int highest;
};

// The ranges km2tools setup keeps the options in; the game reads them, and
// the league's packets carry the coordinator's jousts, duels and distance
// in one byte each.
void checkOptions(const ConfigRecord& c, Problems& problems) {
  const OptionRange ranges[] = {
      {"the inactivity days", c.inactivityDays, 0, 999},
      {"the maximum time per character", c.maxTimePerCharacter, 1, 199},
      {"the turns per character", c.turnsPerCharacter, 1, 9999},
      {"the jousts per day", c.joustsPerDay, 1, 99},
      {"the duels per day", c.duelsPerDay, 1, 99},
      {"the distance between castles", c.distanceBetweenCastles, 1, 200},
      {"the drop file type", c.dropFileType, 0, 1},
  };
  // Each option is judged by itself, so one run lists every value that is out of range.
  for (const OptionRange& r : ranges) {
    if (r.value >= r.lowest && r.value <= r.highest) continue;
    problem(problems, std::string(r.label) + " is " + std::to_string(r.value) + ", outside the " +
                          std::to_string(r.lowest) + " to " + std::to_string(r.highest) +
                          " that the game and the league's packets take; set it in km2tools setup (Game Options, "
                          "BBS Details)");
  }
  const std::pair<std::string_view, char> letters[] = {{"seasons follow date", c.seasonsFollowDate},
                                                       {"dead players wait", c.deadPlayersWait}};
  for (const auto& [label, letter] : letters) {
    // Only the capital letters count: a stored 'y' is told as neither Y nor N.
    if (letter == 'Y' || letter == 'N') continue;
    problem(problems, "\"" + std::string(label) + "\" is neither Y nor N; set it in km2tools setup (Game Options)");
  }
  if (c.hemisphere != 'N' && c.hemisphere != 'S') {
    problem(problems, "the hemisphere is neither N nor S; set it in km2tools setup (Game Options)");
  }
}

}  // namespace

// Reads km2.cfg into ctx and checks what it holds. False means that there was no record to read,
// because the file is missing or empty; true means only that ctx has been filled, even when
// problems were added.
bool checkConfiguration(RunContext& ctx, const CheckOptions& options, Problems& problems) {
  std::optional<File> file = ctx.fs.openIfExists(kConfigFile, OpenMode::Input, Share::DenyNone);
  // The null test comes first, as size may only be asked of an open file. The message then uses
  // the same pointer test to tell an empty file from a missing one.
  if (!file || file->size() == 0) {
    problem(problems, std::string(file ? "empty" : "missing") + " in " + ctx.fs.currentDir().string() +
                          "; run km2tools setup in the game directory");
    return false;
  }
  const std::string bytes = file->readAll();
  // Closes the file, which is not needed once its bytes are in memory.
  file.reset();
  // A record of the wrong size is told but still decoded, so that its paths, tag and mailer type
  // can be checked in the same run.
  if (bytes.size() != ConfigRecord::kSize) {
    problem(problems, std::to_string(bytes.size()) + " bytes, not " + std::to_string(ConfigRecord::kSize) +
                          "; run km2tools setup and save it, so that the game and the tools read the same fields");
  }
  // This has to come before the checks below: they read the decoded record in ctx.config and the
  // run's own paths in ctx.
  takeConfiguration(ctx, decodeConfig(asBytes(bytes)));
  auto field = [](const std::string& text) { return text.substr(0, text.find('\0')); };
  // Only the game path may stay unset, as an empty one means the current directory.
  const ConfiguredPath paths[] = {
      {"game path", field(ctx.config.gamePath), ctx.gamePath, false},
      {"inbound path", field(ctx.config.inboundPath), ctx.inboundPath, true},
      {"mail path", field(ctx.config.outboundMailPath), ctx.outboundMailPath, true},
  };
  for (const ConfiguredPath& path : paths) checkPath(ctx, options, path, problems);
  checkSubject(ctx, problems);
  checkLeagueTag(ctx, problems);
  checkMailerType(ctx, problems);
  // A short record reads its missing options as zero: told once, above.
  if (bytes.size() >= ConfigRecord::kSize) checkOptions(ctx.config, problems);
  if (ctx.bbsAddress.empty()) {
    problem(problems,
            "no BBS address is set; set this system's address in km2tools setup, exactly as "
            "km2nodes.kmr lists it");
  }
  return true;
}

}  // namespace km2
