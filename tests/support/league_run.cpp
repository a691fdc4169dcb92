/*
 * Fills a game directory with a made-up league and runs the tools on it, so that tests can compare
 * the files that result. makeLeague writes the game's own files through the fixture, adds single
 * files with put, the outgoing records through OutgoingFiles and the received packets through
 * packetFrom. runCommand then works on the same FileSystem, and filesBelow gathers what lies there
 * afterwards. Names, amounts and dates are fixed or computed from system and loop numbers, so the
 * same arguments describe the same league.
 */
#include "tests/support/league_run.h"

#include <vector>

#include "gamefiles/castle_record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/random.h"
#include "platform/text_util.h"
#include "tests/support/game_fixture.h"
#include "tests/support/packet_builder.h"
#include "tools/app/startup.h"

namespace km2::league_run {

namespace {

namespace pb = packet_builder;
constexpr int kOwn = 2;
constexpr int kPlayers = 40;
// The directories filesBelow looks into, "" being the game directory itself. One that the runs
// newly write to has to be added before its files are compared.
const char* const kDirectories[] = {"", "ibbs", "maps", "mail", "outbound", "in", "bad", "playdng"};

void put(FileSystem& fs, const std::string& path, std::string_view bytes) {
  fs.open(path, OpenMode::Output, Share::DenyNone, NewNameCase::Keep).append(bytes);
}

std::string player(int n) { return "Player " + std::to_string(n); }
// A number as the game's text files hold it: a blank in the sign's place, a blank behind. 5 gives
// " 5 ", -5 gives "-5 ".
std::string printed(int n) { return (n < 0 ? "" : " ") + std::to_string(n) + " \r\n"; }

// Twelve structures with x as the slot and y as the system, so no two systems' lists share a
// position. Decoding a record of zeros first gives the fields not set here a defined value. Slots
// 4, 8 and 12 go to Player 4, 8 and 12.
std::string castleList(int system) {
  std::string list;
  for (int slot = 1; slot <= 12; ++slot) {
    CastleRecord r = decodeCastle(std::vector<std::uint8_t>(CastleRecord::kSize));
    r.name = padRight("Keep " + std::to_string(slot), CastleRecord::kNameWidth);
    r.x = static_cast<std::int16_t>(slot);
    r.y = static_cast<std::int16_t>(system);
    r.kind = static_cast<std::int16_t>(slot % 3);
    r.guards = 100 * slot;
    // Every fourth structure belongs to a player of this system: a claim.
    const bool ours = slot % 4 == 0;
    r.ownerSystem = static_cast<std::int16_t>(ours ? kOwn : 0);
    r.ownerCharacter = padRight(ours ? player(slot) : "S" + std::to_string(system) + " Lord", 17);
    list += encodeCastleListEntry(r, slot, PlayerNameTable{});
  }
  return list;
}

std::string packetFrom(int s, int destination, const std::string& date) {
  std::string players;
  for (int n = 1; n <= 30; ++n) players += pb::playerEntry("S" + std::to_string(s) + " Hero " + std::to_string(n));
  std::string notices, gold, armies, spells;
  for (int i = 1; i <= 3; ++i) {
    // Three neighbouring players per system, wrapped to 1 to 40: system 3 writes to Players 11, 12
    // and 13, system 13 to Players 1, 2 and 3.
    const std::string to = player((s * 3 + i) % kPlayers + 1);
    notices += pb::noticeRecord(to, "~09From ~14Hero~07 of system " + std::to_string(s) + "\r", s);
    gold += pb::goldRecord(to, "Hero", 100 * i * s);
    armies += pb::armyRecord(to, "Hero", 10 * i, 1, 5, s);
    spells += pb::spellRecord(to, "Hero", static_cast<std::uint8_t>(i));
  }
  notices += pb::noticeRecord(pb::newsTarget("daily.log"), "News from " + std::to_string(s) + "\r\n", s);
  // Codes 212 and 213 are followed by time data of a fixed length, so they go without the closing
  // 255 that listSection adds.
  const std::string sections =
      pb::listSection(202, players) + pb::listSection(210, castleList(s)) + pb::code(212) + pb::timeData(date) +
      pb::code(213) + pb::timeData("12-1" + std::to_string(s % 10) + "-2026") + pb::listSection(206, notices) +
      pb::listSection(207, gold) + pb::listSection(209, spells) + pb::listSection(215, armies) +
      pb::listSection(204, pb::assassinRecord("Killer" + std::to_string(s), player(s), 3, 1)) +
      pb::listSection(214, pb::bountyRecord(player(s % kPlayers + 1), "Hero", 500));
  // A block for system 5 travels in front of the block for this system.
  const std::string passOn =
      s % 3 == 0 ? pb::block(date, s, 5, pb::listSection(207, pb::goldRecord("Kel", "X", 7))) : "";
  // The signature is taken over both blocks together, so it has to come last.
  return pb::signedPacket(passOn + pb::block(date, s, destination, sections));
}

// Kind and destination advance together, so the mix depends on systems, which must be at least 1.
// With 9 systems the pairs vary; with 8, destination d gets kind d - 1 alone. The gold 500 + i
// makes each gift's amount different.
void outgoingRecords(FileSystem& fs, const std::string& dir, int systems) {
  OutgoingFiles files;
  for (int i = 0, d = 1; i < 400; ++i, d = d % systems + 1) {
    if (d != kOwn) files.add(i % 8, player(i % kPlayers + 1), d, 500 + i);
  }
  files.write(fs, dir);
}

}  // namespace

// The place of the destination differs by kind: first in a castle command and time data, a raw
// byte after the 200 in a notice, second for an assassin, last in the others. Only kind 2 uses
// gold, and kind 5 ignores the player.
void OutgoingFiles::add(int kind, const std::string& p, int d, int gold) {
  switch (kind) {
    case 0:
      assass_ += p + "\r\n" + printed(d) + "Victim  \r\n 3 \r\n 1 \r\n";
      break;
    case 1:
      notices_ += std::string("\xc8") + static_cast<char>(d) + p +
                  "\xc8"
                  "notice text\xc9";
      break;
    case 2:
      gold_ += p + "\r\nA gift\r\n" + printed(gold) + printed(d);
      break;
    case 3:
      spell_ += p + "\r\nTarget\r\n 4 \r\n" + printed(d);
      break;
    case 4:
      castcom_ += printed(d) + p + "\r\nA\r\n 10  20  30  40  50 \r\n";
      break;
    case 5:
      date_ += printed(d) + "12-21-202601:02:03\r\n";
      break;
    case 6:
      bounty_ += p + "\r\nTarget\r\n" + printed(1000) + printed(d);
      break;
    default:
      army_ += p + "\r\nTarget\r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n" + printed(d);
      break;
  }
}

void OutgoingFiles::write(FileSystem& fs, const std::string& dir) const {
  put(fs, dir + "/assass.net", assass_);
  put(fs, dir + "/notices.net", notices_);
  put(fs, dir + "/gold.net", gold_);
  put(fs, dir + "/spell.net", spell_);
  put(fs, dir + "/castcom.net", castcom_);
  put(fs, dir + "/date.net", date_);
  put(fs, dir + "/outbount.net", bounty_);
  put(fs, dir + "/ibbs/army.net", army_);
}

void makeLeague(FileSystem& fs, const std::string& dir, int systems) {
  fixture::GameFixture game;
  // The fields are set through a reference into the fixture, so this has to be done before
  // game.write.
  ConfigRecord& config = game.configureUnder(dir);
  config.sysopName = "League Sysop";
  config.leagueTag = "LR";
  config.bbsAddress = "1:100/" + std::to_string(kOwn);
  config.mailerType = "Binkley";
  for (int n = 1; n <= kPlayers; ++n) game.addPlayer(player(n)).bankGold = 1000 * n;
  game.state.emplace().assassinCount = 2;
  game.write(fs, dir);
  // Two entries of 100 characters, as many as assassinCount says.
  put(fs, dir + "/assassin.kmr", padRight("Vex", 100) + padRight("[None]", 100));
  std::string nodelist;
  for (int s = 1; s <= systems; ++s) {
    // System 9 has no address.
    const std::string address = s == 9 ? "" : "1:100/" + std::to_string(s) + (s == 4 ? ".3" : "");
    // One group per call, so that the stray line can be put between two groups.
    nodelist += fixture::nodelistText({{s, "League " + std::to_string(s), address, "Sysop"}});
    // A stray line where the next group's number belongs: the groups after
    // it are read a line off, their number lines logged as illegal.
    if (s == 7) nodelist += "HOST 5\r\n";
  }
  put(fs, dir + "/km2nodes.kmr", nodelist);
  put(fs, dir + "/hold.kmr", "direct *\r\n");
  // The "#" entry has no data bytes, so the one after it starts 43 bytes earlier than after a live
  // player.
  put(fs, dir + "/kmusers.net", pb::playerEntry("Local One") + pb::playerEntry("#Gone") + pb::playerEntry("Local Two"));
  put(fs, dir + "/castles.net", castleList(kOwn));
  put(fs, dir + "/sendplay.lst", "..*.");
  put(fs, dir + "/net.idx", std::string("\x05\xff\x01", 3));
  put(fs, dir + "/OUTBOUND/outbound.5", pb::block("12-20-2026", 3, 5, "\xcd\xff"));
  put(fs, dir + "/mail/3.msg", "old message");
  put(fs, dir + "/mail/17.MSG", "old message");
  outgoingRecords(fs, dir, systems);

  const std::string date = "12-21-2026";
  for (int s = 1; s <= systems; ++s) {
    if (s == kOwn || s == 9) continue;
    // System 3 sends K2LR0302.003, system 12 K2LR1202.002. The 02 is kOwn written out and must
    // change with it.
    put(fs, dir + "/in/K2LR" + pb::twoDigits(s) + "02.00" + std::to_string(s % 10), packetFrom(s, kOwn, date));
  }
  put(fs, dir + "/in/K2LR0305.001", packetFrom(3, 5, date));  // passed on whole
  std::string damaged = packetFrom(4, kOwn, date);
  // Byte 40 lies in the data bytes of the first player entry, so a "d" becomes an "e": the layout
  // stays whole and only the signature no longer fits.
  damaged[40] = static_cast<char>(damaged[40] ^ 1);
  put(fs, dir + "/in/K2LR0402.077", damaged);
  put(fs, dir + "/in/k2lr0602.001", packetFrom(6, kOwn, date));      // lower case: listed upper-cased
  put(fs, dir + "/in/K2XX0302.001", packetFrom(3, kOwn, date));      // another league's
  // This names the packet the loop above makes for system 8, so the duplicate exists only in a
  // league of at least 8 systems.
  put(fs, dir + "/ibbs/infile.lst", "12-01-2026 K2LR0802.008\r\n");  // a duplicate
}

// Clock and random source are made anew for each call, so every run starts at the same moment, a
// day after the packets' date, with the same random sequence.
int runCommand(FileSystem& fs, const std::string& command) {
  NullConsole console;
  FixedClock clock(DateTime{2026, 12, 22, 10, 30, 15, 0});
  Lcg24Random random;
  return runTools(command, Platform{fs, console, clock, random});
}

std::map<std::string, std::string> filesBelow(FileSystem& fs, const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const char* sub : kDirectories) {
    const std::string base = dir + "/" + sub;
    if (!fs.isDirectory(base)) continue;
    for (const std::string& name : fs.listDirectory(base)) {
      std::string content = fs.readWholeFile(base + "/" + name);
      // The search goes on from the "@" just put in. An empty dir would be found again at the same
      // place without end, so dir must not be empty.
      for (std::size_t at = content.find(dir); at != std::string::npos; at = content.find(dir, at)) {
        content.replace(at, dir.size(), "@");
      }
      files[std::string(sub) + (*sub ? "/" : "") + name] = std::move(content);
    }
  }
  return files;
}

}  // namespace km2::league_run
