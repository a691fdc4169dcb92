// The mailer's side: message 1 of the mail directory, and a binkd.cfg or
// crashmail.prefs held against the directories of km2.cfg.
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/dos_path.h"
#include "platform/errors.h"
#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/core/shared_routines.h"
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
    if (i >= line.size() || line[i] == '#' || line[i] == ';') break;
    std::string word;
    if (line[i] == '"') {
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

struct ConfigLine {
  int number;
  std::vector<std::string> words;
};

std::optional<std::vector<ConfigLine>> readConfigLines(RunContext& ctx, const std::string& path, Problems& problems) {
  std::string content;
  try {
    content = ctx.fs.readWholeFile(path);
  } catch (const DosError& e) {
    problems.push_back(path + ": cannot be read (" + e.cause() + "); give the file the mailer runs with");
    return std::nullopt;
  }
  std::vector<ConfigLine> lines;
  TextInput input(content);
  for (int n = 1; !input.atEnd(); ++n) {
    std::vector<std::string> words = wordsOf(input.readLine());
    if (!words.empty()) lines.push_back({n, std::move(words)});
  }
  return lines;
}

// One place on the host, however it is written.
std::string placeOf(const fs::path& path) {
  std::error_code error;
  fs::path place = fs::weakly_canonical(path, error);
  if (error) place = path.lexically_normal();
  std::string text = place.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string configuredPlace(const RunContext& ctx, const std::string& dosPath) {
  return placeOf(ctx.fs.resolve(dosPath.empty() ? "." : dosPath));
}

// binkd's masks: "*" any run of characters, "?" one character, any case.
bool maskMatches(std::string_view mask, std::string_view text) {
  if (mask.empty()) return text.empty();
  if (mask[0] == '*') return maskMatches(mask.substr(1), text) || (!text.empty() && maskMatches(mask, text.substr(1)));
  if (text.empty()) return false;
  const bool same = mask[0] == '?' || toLowerAscii(mask.substr(0, 1)) == toLowerAscii(text.substr(0, 1));
  return same && maskMatches(mask.substr(1), text.substr(1));
}

// A packet from the coordinator as it lands in the inbound directory.
std::string samplePacket(const RunContext& ctx) {
  const int own = ctx.league.ownSystemFound ? ctx.league.ownSystem : 2;
  const int from = own == kCoordinator ? 2 : kCoordinator;
  return configuredPlace(ctx, ctx.inboundPath) + "/K2" + ctx.config.leagueTag.substr(0, 2) + formatNumber(from, 2) +
         formatNumber(own, 2) + ".000";
}

// The subject of a message that this system's tools wrote (a packet's or a
// broadcast); none for another program's.
std::optional<std::string> leagueSubject(RunContext& ctx, const std::string& name) {
  const std::optional<File> file = ctx.fs.openIfExists(ctx.outboundMailPath + name, OpenMode::Input, Share::DenyNone);
  const std::optional<StoredMessage> message = file ? decodeStoredMessage(file->readAll()) : std::nullopt;
  const std::string broadcast = std::string(kNetmailName) + " " + ctx.config.leagueTag.substr(0, 2) + " League";
  if (!message || (message->fromName != kNetmailName && message->subject != broadcast)) return std::nullopt;
  return cp437ToUtf8(message->subject);
}

// Message 1, and with crashmail's MSG_HIGHWATER every message up to the mark
// that message 1 holds, crashmail never exports.
void checkMessageOne(RunContext& ctx, Problems& problems) {
  const std::string dir = ctx.outboundMailPath.empty() ? "." : ctx.outboundMailPath;
  if (!ctx.fs.isDirectory(dir)) return;
  const long long mark = highWaterMark(ctx);
  for (const std::string& name : ctx.fs.listDirectory(dir)) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || !equalsIgnoreCase(std::string_view(name).substr(dot + 1), "MSG")) continue;
    const double number = parseLeadingNumber(std::string_view(name).substr(0, dot));
    if (number != 1 && (number < 2 || number > static_cast<double>(mark))) continue;
    const std::optional<std::string> subject = leagueSubject(ctx, name);
    if (!subject) continue;
    const std::string shown =
        shownHostPath(ctx, ctx.outboundMailPath + name) + ": a league message (\"" + *subject + "\"), but crashmail ";
    problems.push_back(number == 1
                           ? shown +
                                 "keeps message 1 as its high-water mark and never sends it; rename it "
                                 "to the number after the highest message in the directory"
                           : shown + "sends no message at or below its high-water mark " + std::to_string(mark) +
                                 " in 1.msg; rename it to " + std::to_string(mark + 1) + ".msg or above");
  }
}

struct BinkdPlaces {
  std::string outbound;  // of the domain line
};

BinkdPlaces checkBinkd(RunContext& ctx, const std::string& path, Problems& problems) {
  BinkdPlaces places;
  const std::optional<std::vector<ConfigLine>> lines = readConfigLines(ctx, path, problems);
  if (!lines) return places;
  const std::string inbound = configuredPlace(ctx, ctx.inboundPath);
  std::string binkdInbound, nonsecure;
  const std::string packet = samplePacket(ctx);
  for (const ConfigLine& line : *lines) {
    const std::string key = toLowerAscii(line.words[0]);
    if (key == "inbound" && line.words.size() >= 2) binkdInbound = placeOf(line.words[1]);
    if (key == "inbound-nonsecure" && line.words.size() >= 2) nonsecure = placeOf(line.words[1]);
    if (key == "domain" && line.words.size() >= 3) places.outbound = placeOf(line.words[2]);
    // Without a league tag (told with km2.cfg) no packet is the league's.
    if (key != "exec" || line.words.size() < 2 || toLowerAscii(line.words[1]).find("km2tools") == std::string::npos ||
        leagueTagMissing(ctx.config)) {
      continue;
    }
    bool matches = false;
    for (std::size_t i = 2; i < line.words.size(); ++i) matches = matches || maskMatches(line.words[i], packet);
    if (!matches) {
      problems.push_back(path + ": line " + std::to_string(line.number) +
                         ": the exec line's masks match no league packet (" + packet +
                         "), so binkd never runs km2tools for one; binkd matches the whole path: use *K2" +
                         ctx.config.leagueTag.substr(0, 2) + "*");
    }
  }
  if (binkdInbound != inbound) {
    problems.push_back(path + ": " + (binkdInbound.empty() ? "no inbound line" : "the inbound is " + binkdInbound) +
                       ", but INBOUND reads the inbound path of km2.cfg; set inbound " + inbound);
  } else if (nonsecure.empty() || nonsecure == inbound) {
    problems.push_back(path + ": the inbound for callers without a password is the game's inbound " + inbound +
                       ", so anyone can hand it packets; set inbound-nonsecure to another directory");
  }
  return places;
}

void checkCrashmail(RunContext& ctx, const std::string& path, const BinkdPlaces* binkd, Problems& problems) {
  const std::optional<std::vector<ConfigLine>> lines = readConfigLines(ctx, path, problems);
  if (!lines) return;
  const std::string mail = configuredPlace(ctx, ctx.outboundMailPath);
  bool netmail = false;
  for (const ConfigLine& line : *lines) {
    const std::string key = toUpperAscii(line.words[0]);
    if (key == "OUTBOUND" && line.words.size() >= 2 && binkd != nullptr && !binkd->outbound.empty() &&
        placeOf(line.words[1]) != binkd->outbound) {
      problems.push_back(path + ": line " + std::to_string(line.number) + ": crashmail exports into " +
                         placeOf(line.words[1]) + ", but binkd sends from " + binkd->outbound +
                         " (its domain line); make them the same directory");
    }
    if (key != "NETMAIL") continue;
    netmail = true;
    if (line.words.size() < 5 || toUpperAscii(line.words[3]) != "MSG") {
      problems.push_back(path + ": line " + std::to_string(line.number) +
                         ": the NETMAIL area is not a MSG area; make it NETMAIL \"NETMAIL\" <address> MSG \"" + mail +
                         "\"");
    } else if (placeOf(line.words[4]) != mail) {
      problems.push_back(path + ": line " + std::to_string(line.number) + ": the NETMAIL area is " +
                         placeOf(line.words[4]) +
                         ", but OUTBOUND leaves its messages in the mail path of km2.cfg; "
                         "make it " +
                         mail);
    }
  }
  if (!netmail) {
    problems.push_back(path +
                       ": no NETMAIL area, so crashmail exports none of the league's messages; add NETMAIL "
                       "\"NETMAIL\" <address> MSG \"" +
                       mail + "\"");
  }
}

}  // namespace

void checkMailer(RunContext& ctx, const CheckOptions& options, Problems& problems) {
  checkMessageOne(ctx, problems);
  BinkdPlaces binkd;
  if (!options.binkdConfig.empty()) binkd = checkBinkd(ctx, options.binkdConfig, problems);
  if (!options.crashmailPrefs.empty()) {
    checkCrashmail(ctx, options.crashmailPrefs, options.binkdConfig.empty() ? nullptr : &binkd, problems);
  }
}

}  // namespace km2
