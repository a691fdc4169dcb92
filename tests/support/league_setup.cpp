/*
 * Lays out the game directory of a three-system league together with mailer files that match it.
 * The constructor makes the directories, fills config and writes the files from it; the mailer
 * texts are built anew from config at each call. After a change to config, writeConfig and
 * writeMailerFiles both have to run, or the files on the two sides disagree. handOver belongs
 * last, since it reaches only what exists by then.
 */
#include "tests/support/league_setup.h"

#include <unistd.h>

#include <filesystem>

#include "gamefiles/game_state.h"

namespace km2::testing {

namespace {

// Needs no account of its own, since lchown takes the bare number.
constexpr uid_t kGameUserOfRoot = 4242;

}  // namespace

std::string LeagueSetUp::group(std::string_view numberLine, std::string_view name, std::string_view address) {
  return std::string(numberLine) + "\r\n" + std::string(name) + "\r\n" + std::string(address) + "\r\nSysop\r\n";
}

LeagueSetUp::LeagueSetUp() : config(defaultConfig()) {
  for (const char* dir :
       {"in", "mail", "outbound", "ibbs", "maps", "playdng", "dungeons", "ftn/outb", "ftn/insecure"}) {
    // Relied on to make "ftn" as well, which is not in the list itself.
    makeDirectories(dir);
  }
  const std::string root = dir.path().string();
  config.sysopName = "Sysop 2";
  config.bbsName = "Keep 2";
  config.gamePath = root;
  config.inboundPath = root + "/in";
  config.outboundMailPath = root + "/mail";
  config.leagueTag = "KM";
  config.bbsAddress = "1:100/2";
  config.mailerType = "Binkley";
  writeConfig();
  writeNodelist(group("1", "Keep 1", "1:100/1") + group("2 HOST 3", "Keep 2", "1:100/2") +
                group("3", "Keep 3", "1:100/3"));
  write("castles2.kmr", std::string(100 * 128, '\0'));
  write("players.kmr", "");
  write("gamedata.kmr", encodeGameState(GameState{}));
  writeMailerFiles();
}

void LeagueSetUp::writeConfig() const {
  const auto bytes = encodeConfig(config);
  write("km2.cfg", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Keeps nodelist equal to the file; assigning nodelist alone writes nothing.
void LeagueSetUp::writeNodelist(const std::string& text) {
  nodelist = text;
  write("km2nodes.kmr", text);
}

// The node lines repeat the addresses the constructor gives systems 1 and 3, so a change there is
// needed here too.
std::string LeagueSetUp::binkdConfig() const {
  const std::string ftn = path("ftn").string();
  return "domain fidonet " + ftn +
         "/outb 1\n"
         "address " +
         config.bbsAddress +
         "@fidonet\n"
         "inbound \"" +
         config.inboundPath +
         "\"\n"
         "inbound-nonsecure " +
         ftn +
         "/insecure\n"
         "# the league's packets go to the game at once\n"
         "exec \"/bin/sh -c 'cd " +
         config.gamePath +
         " && /usr/bin/km2tools inbound'\" *K2KM* *.pkt\n"
         "node 1:100/1@fidonet 127.0.0.1:24555 secret\n"
         "node 1:100/3@fidonet 127.0.0.1:24556 secret\n";
}

std::string LeagueSetUp::crashmailPrefs() const {
  const std::string ftn = path("ftn").string();
  return "SYSOP \"Sysop\"\n"
         "OUTBOUND \"" +
         ftn +
         "/outb\"\n"
         "ALLOWKILLSENT\n"
         "FORCEINTL\n"
         "AKA " +
         config.bbsAddress +
         "\n"
         "ROUTE \"*:*/*.*\" \"*:*/*.*\" " +
         config.bbsAddress +
         "\n"
         "NETMAIL \"NETMAIL\" " +
         config.bbsAddress + " MSG \"" + config.outboundMailPath + "\"\n";
}

void LeagueSetUp::writeMailerFiles() const {
  write("ftn/binkd.cfg", binkdConfig());
  write("ftn/crashmail.prefs", crashmailPrefs());
}

uid_t LeagueSetUp::gameUser() const { return geteuid() == 0 && onDisk() ? kGameUserOfRoot : geteuid(); }

void LeagueSetUp::handOver() const {
  // The one case in which gameUser() differs from the current user.
  if (geteuid() != 0 || !onDisk()) return;
  const uid_t user = gameUser();
  // lchown changes a symbolic link itself and not its target, which may lie outside the game
  // directory.
  const auto give = [user](const std::filesystem::path& p) {
    if (::lchown(p.c_str(), user, static_cast<gid_t>(user)) != 0) throw std::runtime_error("lchown " + p.string());
  };
  // The iterator yields only what is inside, so the directory itself is given separately.
  give(dir.path());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) give(entry.path());
}

}  // namespace km2::testing
