/*
 * Renders a LeagueStatus gathered elsewhere, as a table for people or as JSON for programs, and
 * supplies the JSON string escaping that the set-up check uses as well. statusText prints a
 * heading, one statusLine for each system and a summary of the inbound and bad folders; statusJson
 * gives the same rows with null where a value is not known. Game texts are held in code page 437
 * and converted to UTF-8 on the way out, while folder paths are taken as UTF-8 already.
 */
#include "tools/league/status_report.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/text_util.h"
#include "tools/league/day_count.h"

namespace km2 {

namespace {

constexpr std::size_t kNameColumns = 24;
constexpr std::size_t kAddressColumns = 16;

// Padded by characters shown, not bytes: a name is UTF-8 once converted.
std::string column(std::string_view cp437, std::size_t width) {
  const std::string cut = padRight(cp437, width);
  return cp437ToUtf8(cut);
}

// Only 1 takes the bare word: 0 gives "0 packets", 1 gives "1 packet".
std::string plural(int n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string optionalNumber(const std::optional<int>& n) { return n ? std::to_string(*n) : "?"; }

// The remark at the end of a row, or nothing. A date in the future is tested first, whatever the
// silent flag says: -2 days gives "DATED 2 days AHEAD of today". After that only silent systems
// get a remark, and one without any packet date was never heard from.
std::string silence(const SystemStatus& row) {
  if (row.daysSinceLastPacket && *row.daysSinceLastPacket < 0) {
    return "  DATED " + plural(static_cast<int>(-*row.daysSinceLastPacket), "day") +
           " AHEAD of today: its clock or this one is wrong";
  }
  if (!row.silent) return "";
  if (!row.daysSinceLastPacket) return "  SILENT: never heard from";
  return "  SILENT for " + std::to_string(*row.daysSinceLastPacket) + " days";
}

std::string statusLine(const SystemStatus& row) {
  char number[8];
  std::snprintf(number, sizeof number, "%3d", row.system);
  std::string line =
      std::string(number) + "  " + column(row.name, kNameColumns) + " " + column(row.address, kAddressColumns) + " ";
  // The row of this system stops here: it has no hop to itself and exchanges no packets with
  // itself, so the other columns would say nothing.
  if (row.self) return line + padRight("-", 5) + "this system";
  line += padRight(std::to_string(row.hop), 5);
  line += padRight(row.lastPacket.empty() ? "never" : row.lastPacket, 12);
  line += padRight(row.version.empty() ? "?" : cp437ToUtf8(row.version), 11);
  // The widths 5, 12, 11 and 8 are repeated in the heading of statusText; change them in both
  // places or the columns no longer line up.
  line += padRight(optionalNumber(row.statusSent) + "/" + optionalNumber(row.statusReceived), 8);
  return line + plural(row.packetsWaiting, "packet") + ", " + plural(row.blocksWaiting, "block") + silence(row);
}

// A missing value becomes null. Floating-point values are cut to one decimal, so 3 days are
// written 3.0; whole numbers are written as they are.
template <typename T>
std::string jsonOptional(const std::optional<T>& value) {
  if (!value) return "null";
  if constexpr (std::is_floating_point_v<T>) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *value);
    return text;
  } else {
    return std::to_string(*value);
  }
}

// An empty text means not known here, and becomes null instead of "".
std::string jsonText(const std::string& text) { return text.empty() ? "null" : jsonString(text); }
std::string jsonDate(const std::string& date) { return jsonText(isoDate(date)); }

// The path is UTF-8 and is only escaped, while the names go through jsonString, which converts
// them from code page 437 first.
std::string jsonFolder(const FolderFiles& folder) {
  std::string names;
  for (const std::string& name : folder.names) names += (names.empty() ? "" : ",") + jsonString(name);
  return "{\"path\":" + jsonUtf8String(folder.shownPath) + ",\"files\":[" + names + "]}";
}
std::string jsonBool(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string jsonString(std::string_view cp437) { return jsonUtf8String(cp437ToUtf8(cp437)); }

// Escapes what JSON forbids inside a string: quotes, backslashes and control characters. Bytes
// from 0x80 up are parts of UTF-8 characters and pass unchanged.
std::string jsonUtf8String(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    // Where char is signed, UTF-8 bytes are negative and would fall below 0x20, so the comparison
    // needs the unsigned value.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string statusText(const RunContext& ctx, const LeagueStatus& status) {
  const int own = ctx.league.ownSystem;
  std::string text = "League " + cp437ToUtf8(ctx.config.leagueTag.substr(0, 2)) + ", system " + std::to_string(own) +
                     " " + cp437ToUtf8(ctx.league.name(own)) + " (" + ctx.league.address(own) + "), " + status.today +
                     "\n";
  // The five characters before "System" match the three-digit number and two blanks that begin a
  // statusLine.
  text += "  #  " + padRight("System", kNameColumns) + " " + padRight("Address", kAddressColumns) + " " +
          padRight("Hop", 5) + padRight("Last packet", 12) + padRight("Version", 11) + padRight("Status", 8) +
          "Waiting here\n";
  for (const SystemStatus& row : status.systems) text += statusLine(row) + "\n";
  text +=
      "Status: the status digit the game sends the system / the one in its last block (ibbs/status.net, 0 to 3); "
      "? before the file has it.\n";
  text += "Inbound " + status.inbound.shownPath + ": " +
          (status.inbound.names.empty() ? std::string("no league packet waiting")
                                        : plural(static_cast<int>(status.inbound.names.size()), "league packet") +
                                              " waiting for km2tools inbound (" + status.inbound.names.front() +
                                              (status.inbound.names.size() > 1 ? ", ..." : "") + ")") +
          ".\n";
  // The last name is called the newest, so bad.names has to be ordered from oldest to newest.
  text += "Bad folder " + status.bad.shownPath + ": " +
          (status.bad.names.empty()
               ? std::string("no rejected packet kept")
               : plural(static_cast<int>(status.bad.names.size()), "rejected packet") + " kept, the newest " +
                     status.bad.names.back() + "; kmtools.log tells why each was rejected") +
          ".\n";
  return text;
}

std::string statusJson(const RunContext& ctx, const LeagueStatus& status) {
  std::string json = "{\"league\":" + jsonString(ctx.config.leagueTag.substr(0, 2)) +
                     ",\"system\":" + std::to_string(ctx.league.ownSystem) + ",\"today\":" + jsonDate(status.today) +
                     ",\"inbound\":" + jsonFolder(status.inbound) + ",\"bad\":" + jsonFolder(status.bad) +
                     ",\"systems\":[";
  bool first = true;
  for (const SystemStatus& row : status.systems) {
    if (!first) json += ",";
    first = false;
    // Each system starts on a new line, which keeps the output readable and easy to compare while
    // it stays one JSON object.
    json += "\n{\"system\":" + std::to_string(row.system) + ",\"name\":" + jsonString(row.name) +
            ",\"address\":" + jsonString(row.address) + ",\"self\":" + jsonBool(row.self) +
            ",\"hop\":" + std::to_string(row.hop) + ",\"lastPacket\":" + jsonDate(row.lastPacket) +
            ",\"daysSinceLastPacket\":" + jsonOptional(row.daysSinceLastPacket) +
            ",\"silent\":" + jsonBool(row.silent) + ",\"version\":" + jsonText(row.version) +
            ",\"statusSent\":" + jsonOptional(row.statusSent) +
            ",\"statusReceived\":" + jsonOptional(row.statusReceived) +
            ",\"roundTripDays\":" + jsonOptional(row.roundTripDays) +
            ",\"packetsWaiting\":" + std::to_string(row.packetsWaiting) +
            ",\"blocksWaiting\":" + std::to_string(row.blocksWaiting) + "}";
  }
  return json + "\n]}\n";
}

}  // namespace km2
