// The mailer's side: message 1 of the mail directory, and a binkd.cfg or
// crashmail.prefs held against the directories, the address and the routes
// of km2.cfg and the nodelist.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "platform/dos_path.h"
#include "platform/errors.h"
#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/core/nodelist.h"
#include "tools/core/shared_routines.h"
#include "tools/league/game_users.h"
#include "tools/league/setup_check.h"
#include "tools/packets/netmail.h"
#include "tools/packets/stored_message.h"

namespace km2 {

namespace {

namespace fs = std::filesystem;

// The words of a configuration line; a word in double quotes may hold blanks.
std::vector<std::string> wordsOf(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A comment sign counts only where a word would start: in "a#b" it stays part of the word, and
    // a quoted word may begin with one.
    if (i >= line.size() || line[i] == '#' || line[i] == ';') break;
    std::string word;
    if (line[i] == '"') {
      // A quote left open takes the rest of the line. The index then stands one past the end,
      // which ends the loop; a pair of quotes with nothing between gives an empty word.
      const std::size_t end = std::min(line.find('"', i + 1), line.size());
      word = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Lines without words are never stored, so the checks may read words[0] without asking.
struct ConfigLine {
  std::string file;  // the file given, or one that it includes
  int number;
  std::vector<std::string> words;

  std::string where() const { return "line " + std::to_string(number) + ": "; }
};

// binkd reads an "include FILE" line as the lines of that file; deeper than
// any set-up goes, a file that includes itself ends.
constexpr int kIncludeDepth = 8;

// Gives nothing only when this file itself cannot be read, and the problem is then already told.
// An included file that fails is told as well, but only its own lines are missing from the result.
std::optional<std::vector<ConfigLine>> readConfigLines(RunContext& ctx, const std::string& path, bool includes,
                                                       Problems& problems, int depth = 0) {
  std::string content;
  try {
    content = ctx.fs.readWholeFile(path);
  } catch (const DosError& e) {
    addError(problems, path, "cannot be read (" + e.cause() + "); give the file the mailer runs with");
    return std::nullopt;
  }
  std::vector<ConfigLine> lines;
  TextInput input(content);
  // Blank and comment lines count too, so the number told is the one an editor shows.
  for (int n = 1; !input.atEnd(); ++n) {
    std::vector<std::string> words = wordsOf(input.readLine());
    if (words.empty()) continue;
    // Depths 0 to 7 follow an include, so a file that includes itself once is read nine times. At
    // depth 8 the line is kept as an ordinary one, which no check looks for.
    if (includes && words.size() >= 2 && toLowerAscii(words[0]) == "include" && depth < kIncludeDepth) {
      if (auto included = readConfigLines(ctx, words[1], includes, problems, depth + 1)) {
        // The included lines take the place of the include line and keep their own file and
        // number, so order holds where a later line wins and a problem names the right file.
        lines.insert(lines.end(), std::make_move_iterator(included->begin()), std::make_move_iterator(included->end()));
      }
      continue;
    }
    lines.push_back({path, n, std::move(words)});
  }
  return lines;
}

// An address as a mailer writes it: "1:100/2@fidonet" is 1:100/2.
bool isAddress(std::string_view mailerAddress, std::string_view address) {
  const std::string_view bare = mailerAddress.substr(0, mailerAddress.find('@'));
  const FidoAddress a = parseFidoAddress(bare), b = parseFidoAddress(address);
  // All four parts must agree, so a point is not taken for its node. Empty text matches no
  // address, whatever the parser makes of it.
  return !bare.empty() && a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// The systems this one sends its packets to, each with the systems whose
// mail goes through it.
std::map<int, std::vector<int>> nextHops(const RunContext& ctx) {
  // When systems 4 and 5 are routed through 3, and 3 is reached directly, the entry for 3 holds 3,
  // 4 and 5. Numbers are in rising order, and each system stands under one hop at most.
  std::map<int, std::vector<int>> hops;
  if (!ctx.league.ownSystemFound) return hops;
  for (int s = 1; s <= kMaxSystem; ++s) {
    if (s == ctx.league.ownSystem || !ctx.league.hasAddress(s)) continue;
    const int hop = routeFor(ctx.league, s);
    // A route that leads back here or to a system without an address names no neighbour that a
    // node line could be asked for.
    if (hop != ctx.league.ownSystem && ctx.league.hasAddress(hop)) hops[hop].push_back(s);
  }
  return hops;
}

std::string systemList(const std::vector<int>& systems) {
  std::string text;
  for (const int s : systems) text += (text.empty() ? "" : ", ") + std::to_string(s);
  return text;
}

// One place on the host, however it is written.
std::string placeOf(const fs::path& path) {
  // Links and ".." are resolved as far as the path exists, and the rest is kept, so a directory
  // not yet made can still be compared. If that fails, the path is only tidied as text. Trailing
  // slashes go, so /a/b/ and /a/b are one place.
  std::error_code error;
  fs::path place = fs::weakly_canonical(path, error);
  if (error) place = path.lexically_normal();
  std::string text = place.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The DOS path of km2.cfg is turned into a host path first; only then can it be compared as text
// with a place from the mailer's files. An empty path is the current directory.
std::string configuredPlace(const RunContext& ctx, const std::string& dosPath) {
  return placeOf(ctx.fs.resolve(dosPath.empty() ? "." : dosPath));
}

// binkd's masks: "*" any run of characters, "?" one character, any case.
bool maskMatches(std::string_view mask, std::string_view text) {
  if (mask.empty()) return text.empty();
  // "*" either ends here or takes one character and is tried again. "*K2KM*" thus passes over the
  // directories of a path, slashes included, up to the packet's name, while "K2KM*" fails at the
  // leading slash, since the whole text must match.
  if (mask[0] == '*') return maskMatches(mask.substr(1), text) || (!text.empty() && maskMatches(mask, text.substr(1)));
  if (text.empty()) return false;
  const bool same = mask[0] == '?' || toLowerAscii(mask.substr(0, 1)) == toLowerAscii(text.substr(0, 1));
  return same && maskMatches(mask.substr(1), text.substr(1));
}

// A packet from the coordinator as it lands in the inbound directory.
std::string samplePacket(const RunContext& ctx) {
  // Without a system of our own in the nodelist, 2 stands in, so there is still a path to hold
  // masks against. The sender is chosen to differ from the receiver: if this system is the
  // coordinator, the sample comes from 2.
  const int own = ctx.league.ownSystemFound ? ctx.league.ownSystem : 2;
  const int from = own == kCoordinator ? 2 : kCoordinator;
  return configuredPlace(ctx, ctx.inboundPath) + "/K2" + ctx.config.leagueTag.substr(0, 2) + formatNumber(from, 2) +
         formatNumber(own, 2) + ".000";
}

// Message 1 crashmail keeps as its high-water mark, and never exports.
void checkMessageOne(RunContext& ctx, Problems& problems) {
  // The "." serves only to list the directory. Files are opened as the configured path with the
  // name joined on, so a path that is not empty must end in its separator.
  const std::string dir = ctx.outboundMailPath.empty() ? "." : ctx.outboundMailPath;
  if (!ctx.fs.isDirectory(dir)) return;
  for (const std::string& name : ctx.fs.listDirectory(dir)) {
    // The host may tell 1.msg from 1.MSG, so the loop goes on after a match and looks at each of
    // them.
    if (!equalsIgnoreCase(name, "1.msg")) continue;
    std::optional<File> file = ctx.fs.openIfExists(ctx.outboundMailPath + name, OpenMode::Input, Share::DenyNone);
    if (!file) continue;
    const std::optional<StoredMessage> message = decodeStoredMessage(file->readAll());
    // Any other message here may be crashmail's own mark, which belongs in this place.
    if (!message || !isLeagueMessage(ctx, *message)) continue;
    addError(problems, shownHostPath(ctx, ctx.outboundMailPath + name),
             "a league message (\"" + cp437ToUtf8(message->subject) +
                 "\"), but crashmail keeps message 1 as its high-water mark and never sends it; rename it "
                 "to the number after the highest message in the directory");
  }
}

// Handed on to the crashmail check. The place stays empty when the file could not be read or has
// no usable domain line, and the two outbounds are then not compared.
struct BinkdPlaces {
  std::string outbound;  // of the domain line
};

// One pass tells what is wrong with a single line, at that line, and collects the rest. What
// depends on the whole file, such as a missing inbound, address or node, is judged only after the
// loop and told of the main file.
BinkdPlaces checkBinkd(RunContext& ctx, const std::string& path, Problems& problems) {
  BinkdPlaces places;
  const std::optional<std::vector<ConfigLine>> lines = readConfigLines(ctx, path, true, problems);
  if (!lines) return places;
  const std::string inbound = configuredPlace(ctx, ctx.inboundPath);
  std::string binkdInbound, nonsecure;
  const std::string packet = samplePacket(ctx);
  std::vector<std::string> addresses, nodes;
  bool anyNode = false;
  for (const ConfigLine& line : *lines) {
    const std::string key = toLowerAscii(line.words[0]);
    // One line may name several addresses, and all of them count; a line with the key alone adds
    // nothing.
    if (key == "address") addresses.insert(addresses.end(), line.words.begin() + 1, line.words.end());
    if (key == "node" && line.words.size() >= 2) nodes.push_back(line.words[1]);
    anyNode = anyNode || key == "defnode";
    // A later line replaces an earlier one here, and the same holds for the two places below.
    if (key == "inbound" && line.words.size() >= 2) binkdInbound = placeOf(line.words[1]);
    if (key == "inbound-nonsecure" && line.words.size() >= 2) nonsecure = placeOf(line.words[1]);
    if (key == "domain" && line.words.size() >= 3) places.outbound = placeOf(line.words[2]);
    // binkd's other way with a second arrival of a name: what it makes of a
    // packet's name is the name of another packet, or the first is lost.
    if (key == "rename-style" && line.words.size() >= 2 && toLowerAscii(line.words[1]) == "extension") {
      addError(problems, line.file,
               line.where() +
                   "binkd renames a second arrival of a packet's name by the last character of its extension, "
                   "into the name of another packet of the league; remove the line (binkd's default adds .N)");
    }
    if (key == "overwrite" && std::any_of(line.words.begin() + 1, line.words.end(),
                                          [&](const std::string& mask) { return maskMatches(mask, packet); })) {
      addError(problems, line.file,
               line.where() + "binkd writes a league packet (" + packet +
                   ") over one of its name still waiting in the inbound, which is lost; leave the packets out of "
                   "its masks");
    }
    // Without a league tag (told with km2.cfg) no packet is the league's.
    if (key != "exec" || line.words.size() < 2 || toLowerAscii(line.words[1]).find("km2tools") == std::string::npos ||
        leagueTagMissing(ctx.config)) {
      // Every line except an exec of km2tools ends here, so a check for another key has to stand
      // above this point.
      continue;
    }
    bool matches = false;
    // Word 1 is the command, in quotes when it holds blanks, and the masks start at word 2. A line
    // with no mask at all matches nothing and is told too.
    for (std::size_t i = 2; i < line.words.size(); ++i) matches = matches || maskMatches(line.words[i], packet);
    if (!matches) {
      addError(problems, line.file,
               line.where() + "the exec line's masks match no league packet (" + packet +
                   "), so binkd never runs km2tools for one; binkd matches the whole path: use *K2" +
                   ctx.config.leagueTag.substr(0, 2) + "*");
    }
  }
  // With no inbound line the text is empty and differs from any place, so this branch covers both
  // a missing and a wrong inbound. The directory for callers without a password is looked at only
  // once the inbound itself is right.
  if (binkdInbound != inbound) {
    addError(problems, path,
             (binkdInbound.empty() ? "no inbound line" : "the inbound is " + binkdInbound) +
                 ", but INBOUND reads the inbound path of km2.cfg; set inbound " + inbound);
  } else if (nonsecure.empty() || nonsecure == inbound) {
    addError(problems, path,
             "the inbound for callers without a password is the game's inbound " + inbound +
                 ", so anyone can hand it packets; set inbound-nonsecure to another directory");
  }
  const std::string& own = ctx.bbsAddress;
  // Without a BBS address there is nothing to compare with. Of the addresses in the file one match
  // is enough, with or without a domain after "@".
  if (!own.empty() &&
      std::none_of(addresses.begin(), addresses.end(), [&](const std::string& a) { return isAddress(a, own); })) {
    addError(problems, path,
             (addresses.empty() ? std::string("no address line") : "the address is " + addresses.front()) +
                 ", not the BBS address " + own +
                 " of km2.cfg, so the neighbours' binkd refuses it or takes it "
                 "for another system; set address " +
                 own + "@fidonet");
  }
  // Going by hop gives one problem for each missing node line, with all the systems behind it,
  // instead of one for each system.
  for (const auto& [hop, systems] : nextHops(ctx)) {
    const std::string address = trim(ctx.league.address(hop));
    // A defnode line answers for every hop, so no single node line is asked for then.
    if (anyNode ||
        std::any_of(nodes.begin(), nodes.end(), [&](const std::string& n) { return isAddress(n, address); })) {
      continue;
    }
    addError(problems, path,
             "no node line for " + address + " (system " + std::to_string(hop) + "), the next hop of the mail for " +
                 (systems.size() == 1 ? "system " : "systems ") + systemList(systems) +
                 ", so binkd never calls it and refuses its calls without the password; add node " + address +
                 "@fidonet <host>:<port> <password>");
  }
  return places;
}

// What of crashmail's settings the checks of the mail directory need.
struct CrashmailSettings {
  bool highWater = false;  // MSG_HIGHWATER
};

// crashmail makes its lock beside its settings and stops when it cannot.
void checkSettingsDirectory(RunContext& ctx, const CheckOptions& options, const std::string& path, Problems& problems) {
  const std::optional<HostStatus> game = hostStatus(ctx.fs.resolve(ctx.gamePath.empty() ? "." : ctx.gamePath));
  // Made absolute first, because a bare file name has an empty parent path and no directory could
  // be looked at.
  const fs::path dir = fs::absolute(path).parent_path();
  const std::optional<HostStatus> settings = hostStatus(dir);
  // If either directory cannot be looked at, nothing can be said about who may write there, and no
  // problem is made of it.
  if (!game || !settings) return;
  const GameUsers users = gameUsersOf(*game, options.runningUser);
  // Making a file needs write permission on the directory, so it is the directory that is tested
  // and not the settings file.
  if (users.canWrite(*settings)) return;
  addError(problems, path,
           "crashmail makes its lock file beside its settings, but " + users.shown() + ", who runs it, cannot write " +
               dir.string() + " (" + ownerAndMode(*settings) +
               "), so every crashmail run stops with \"Failed to create lock file\"; keep the settings in a "
               "directory of the game's user (/var/spool/ftn/crashmail.prefs)");
}

// binkd is null when no binkd configuration was given. Most settings only raise a flag in the
// loop, since one line anywhere in the file is enough; what is still missing is told after it.
CrashmailSettings checkCrashmail(RunContext& ctx, const CheckOptions& options, const BinkdPlaces* binkd,
                                 Problems& problems) {
  CrashmailSettings settings;
  const std::string& path = options.crashmailPrefs;
  // The false leaves include lines unfollowed: that is binkd's way of reading.
  const std::optional<std::vector<ConfigLine>> lines = readConfigLines(ctx, path, false, problems);
  if (!lines) return settings;
  checkSettingsDirectory(ctx, options, path, problems);
  const std::string mail = configuredPlace(ctx, ctx.outboundMailPath);
  bool netmail = false, aka = false, route = false, killSent = false, forceIntl = false;
  for (const ConfigLine& line : *lines) {
    const std::string key = toUpperAscii(line.words[0]);
    aka = aka || (key == "AKA" && line.words.size() >= 2 && isAddress(line.words[1], ctx.bbsAddress));
    route = route || key == "ROUTE";
    killSent = killSent || key == "ALLOWKILLSENT";
    forceIntl = forceIntl || key == "FORCEINTL";
    settings.highWater = settings.highWater || key == "MSG_HIGHWATER";
    // The null test must come first. Both outbounds have to be known before they can differ, so a
    // missing domain line makes no problem here.
    if (key == "OUTBOUND" && line.words.size() >= 2 && binkd != nullptr && !binkd->outbound.empty() &&
        placeOf(line.words[1]) != binkd->outbound) {
      addError(problems, line.file,
               line.where() + "crashmail exports into " + placeOf(line.words[1]) + ", but binkd sends from " +
                   binkd->outbound + " (its domain line); make them the same directory");
    }
    // Only NETMAIL lines go further; checks for other keys belong above.
    if (key != "NETMAIL") continue;
    // Set before the line is judged, so an area of the wrong kind or place is not told a second
    // time as missing.
    netmail = true;
    // In NETMAIL "NETMAIL" 1:100/2 MSG "/mail" the type is word 3 and the directory word 4. The
    // count is tested first, as a shorter line has no such words.
    if (line.words.size() < 5 || toUpperAscii(line.words[3]) != "MSG") {
      addError(problems, line.file,
               line.where() + "the NETMAIL area is not a MSG area; make it NETMAIL \"NETMAIL\" <address> MSG \"" +
                   mail + "\"");
    } else if (placeOf(line.words[4]) != mail) {
      addError(problems, line.file,
               line.where() + "the NETMAIL area is " + placeOf(line.words[4]) +
                   ", but OUTBOUND leaves its messages in the mail path of km2.cfg; "
                   "make it " +
                   mail);
    }
  }
  if (!netmail) {
    addError(problems, path,
             "no NETMAIL area, so crashmail exports none of the league's messages; add NETMAIL "
             "\"NETMAIL\" <address> MSG \"" +
                 mail + "\"");
  }
  const std::string& own = ctx.bbsAddress;
  if (!aka && !own.empty()) {
    addError(problems, path,
             "no AKA is the BBS address " + own +
                 " of km2.cfg, so crashmail sends the league's messages from "
                 "another address; set AKA " +
                 own);
  }
  // Only the presence of a ROUTE line is tested; its patterns are not compared with the nodelist.
  if (!route) {
    addError(problems, path,
             "no ROUTE line, so crashmail routes none of the league's messages; add ROUTE \"*:*/*.*\" \"*:*/*.*\" " +
                 (own.empty() ? std::string("<address>") : own));
  }
  if (!killSent) {
    addError(problems, path,
             "no ALLOWKILLSENT, so crashmail keeps every message it sent and the mail directory only grows; add "
             "ALLOWKILLSENT");
  }
  if (!forceIntl) {
    addError(problems, path,
             "no FORCEINTL, so messages within the zone go without the INTL line that the league's systems take "
             "the zone from; add FORCEINTL");
  }
  return settings;
}

}  // namespace

// The checks of the messages themselves need no mailer file and run first. binkd has to come
// before crashmail, whose OUTBOUND is held against the outbound found there.
void checkMailer(RunContext& ctx, const CheckOptions& options, Problems& problems) {
  checkMessageOne(ctx, problems);
  checkMessageNumbers(ctx, problems);
  BinkdPlaces binkd;
  if (!options.binkdConfig.empty()) binkd = checkBinkd(ctx, options.binkdConfig, problems);
  if (!options.crashmailPrefs.empty()) {
    const CrashmailSettings crashmail =
        checkCrashmail(ctx, options, options.binkdConfig.empty() ? nullptr : &binkd, problems);
    // The mark matters only under MSG_HIGHWATER. Settings that could not be read leave the flag
    // false, so this check is then passed over.
    if (crashmail.highWater) checkHighWaterMark(ctx, problems);
  }
}

}  // namespace km2
