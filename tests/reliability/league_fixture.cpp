/*
 * Builds the league in which both commands are tested, and with it the lists of what they must
 * make of it. Each record is put in two places in one step: in the bytes that OUTBOUND or INBOUND
 * will read, and in the fixture that the checks compare with afterwards. The fixtures are built
 * once, on first use, and then only read. The write functions lay out the game directory first and
 * then add the outgoing files or the packets to it, so that every case starts from the same
 * records.
 */
#include "tests/reliability/league_fixture.h"

#include "platform/clock.h"
#include "platform/coding.h"
#include "platform/disk_file_system.h"
#include "platform/text_util.h"
#include "tests/support/game_fixture.h"
#include "tests/support/packet_builder.h"
#include "tools/core/shared_routines.h"

namespace km2::reliability {

namespace pb = packet_builder;

namespace {

constexpr int kMostSystems = 99;
// Fixed, so that the packets and blocks come out the same in each run of the tests; the checks
// compare some of them byte for byte.
constexpr std::string_view kSentDate = "12-20-2026";

std::string address(int system) { return "1:100/" + std::to_string(system); }

// CR LF after each line, as the game writes its outgoing files.
std::string lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\r\n";
  return text;
}

std::string int16(int v) {
  std::string out;
  appendFixed16(out, v);
  return out;
}

// Each record goes into its outgoing file as the game writes it, and into the
// list of what OUTBOUND must make of it.
class OutgoingQueue {
 public:
  // Keeps a reference, so the fixture must outlive the queue.
  explicit OutgoingQueue(OutboundFixture& fixture) : fixture_(fixture) {}
  void add(const std::string& file, const std::string& fileText, std::uint8_t section, int destination,
           std::string payload, const std::string& label) {
    // The first record for a file creates its entry and later ones are appended, so one file holds
    // the records for all destinations in the order of the calls.
    fixture_.outgoingFiles[file] += fileText;
    fixture_.records.push_back(
        {section, destination, std::move(payload), label + " for system " + std::to_string(destination)});
  }

 private:
  OutboundFixture& fixture_;
};

// Makes ten records for each of four systems, forty in all. The numbers and names are derived from
// the system's number, so that a record delivered to the wrong system can be told from the right
// one.
OutboundFixture makeOutboundFixture() {
  OutboundFixture f;
  OutgoingQueue queue(f);
  for (const int d : {1, 3, 5, 7}) {
    const std::string dest = printedNumber(d);
    const std::string rider = "Rider" + std::to_string(d);
    for (const char k : {'a', 'b', 'c'}) {
      // For system 3 the three gifts are 3010, 3020 and 3030.
      const int amount = 1000 * d + 10 * (k - 'a' + 1);
      const std::string to = rider + k;
      queue.add("gold.net", lines({to, "Brom", printedNumber(amount), dest}), 207, d,
                pb::goldRecord(to, "Brom", amount), "gold" + printedNumber(amount) + "to " + to);
    }
    queue.add("ibbs/army.net",
              lines({rider, "Aelin", printedNumber(10 + d), printedNumber(20 + d), printedNumber(30 + d),
                     printedNumber(40 + d), dest}),
              215, d, pb::armyRecord(rider, "Aelin", 10 + d, 20 + d, 30 + d, 40 + d), "army to " + rider);
    // The payload is the file's text without its first two bytes: notices.net puts a \xc8 and the
    // destination, as one raw byte, in front of it.
    const std::string notice = rider + "\xc8~11Notice from Keep 2 to system " + std::to_string(d) + "\r\xc9";
    queue.add("notices.net", "\xc8" + std::string(1, static_cast<char>(d)) + notice, 206, d, notice,
              "notice to " + rider);
    queue.add("spell.net", lines({rider, "Cato", printedNumber(2 * d), dest}), 209, d,
              pb::spellRecord(rider, "Cato", static_cast<std::uint8_t>(2 * d)), "spell on " + rider);
    queue.add("outbount.net", lines({rider, "Dara", printedNumber(500 + d), dest}), 214, d,
              pb::bountyRecord(rider, "Dara", 500 + d), "bounty on " + rider);
    const std::string shade = "Shade" + std::to_string(d);
    // Here the destination is the second line, not the last as in the gold, army, spell and bounty
    // files.
    queue.add("assass.net", lines({shade, dest, rider, printedNumber(d), printedNumber(60 + d)}), 204, d,
              pb::assassinRecord(shade, rider, static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(60 + d)),
              "assassin on " + rider);
    // The five numbers share one line of the file, while the payload below holds them in binary,
    // two of 16 bits and three of 32.
    const std::string values = printedNumber(10 + d) + printedNumber(20 + d) + printedNumber(100 + d) +
                               printedNumber(200 + d) + printedNumber(300 + d);
    // The 'A' is joined on separately because it is a hex digit: written straight after \xc8 in
    // one literal, it would be read as part of the escape.
    queue.add("castcom.net", lines({dest, "Brom", "A", values}), 211, d,
              std::string("Brom\xc8") + 'A' + int16(10 + d) + int16(20 + d) + pb::int32(100 + d) + pb::int32(200 + d) +
                  pb::int32(300 + d),
              "castle command at" + printedNumber(10 + d));
    // Date and time stand together without a blank. The system's number is the last digit of the
    // seconds, which works for one-digit systems only: system 5 gives 12-21-202611:00:05.
    const std::string sent = "12-21-202611:00:0" + std::to_string(d);
    queue.add("date.net", lines({dest, sent}), 213, d, sent, "reflected date " + sent);
  }
  // A gold amount of -1 before the list end forms the byte pattern that a
  // plain scan for the block end would take for one.
  f.waitingBlock = pb::block(kSentDate, 1, 5, pb::listSection(207, pb::goldRecord("Kel", "Vor", -1)));
  return f;
}

// From system 3: one record of each common kind for every player, and a
// block passed on to system 7.
std::string recordsFromSystem3(InboundFixture& f) {
  constexpr int kOrigin = 3;
  std::string gold, armies, bounties, spells, notices, assassins;
  for (const LocalPlayer& p : localPlayers()) {
    const int n = p.number;
    // Player 1 gets 107 and 1013, player 2 gets 207 and 2013. The amounts for one player must
    // differ, also from those of systems 1 and 5, because the check finds a doubled gift by its
    // amount.
    for (const std::int32_t amount : {100 * n + 7, 1000 * n + 13}) {
      f.gold.push_back({n, amount, "Giver" + std::to_string(amount)});
      gold += pb::goldRecord(p.name, f.gold.back().sender, amount);
    }
    f.armies.push_back({n, 10 + n, 20 + n, 30 + n, 40 + n, "Marshal" + std::to_string(n)});
    armies += pb::armyRecord(p.name, f.armies.back().sender, 10 + n, 20 + n, 30 + n, 40 + n);
    f.bounties.push_back({n, 300 * n + 1, "Hunter" + std::to_string(n)});
    bounties += pb::bountyRecord(p.name, f.bounties.back().placer, 300 * n + 1);
    // One bit for each player: 2, 4, 8 and 16 for players 1 to 4.
    f.spells.push_back({n, static_cast<std::uint8_t>(2 << (n - 1)), "Mage" + std::to_string(n)});
    spells += pb::spellRecord(p.name, f.spells.back().caster, f.spells.back().bits);
    f.notices.push_back({n, "~11League notice " + std::to_string(n) + " for " + p.name + "\r"});
    // The packet carries a date line before the text, but the list keeps the text alone, and that
    // is what checkNotices searches for.
    notices += pb::noticeRecord(p.name, "~09[20 Dec 26]\r" + f.notices.back().text, kOrigin);
    f.assassins.push_back({"Shadow" + std::to_string(n), "Mark" + std::to_string(n)});
    assassins += pb::assassinRecord(f.assassins.back().first, f.assassins.back().second, static_cast<std::uint8_t>(n),
                                    static_cast<std::uint8_t>(10 + n));
  }
  const std::string sections = pb::listSection(207, gold) + pb::listSection(215, armies) +
                               pb::listSection(214, bounties) + pb::listSection(209, spells) +
                               pb::listSection(206, notices) + pb::listSection(204, assassins);
  // Kept in the fixture as well, since the check wants these exact bytes in the queue. Its gold
  // amount of -1 sets the same trap as in the waiting block above, with an army section behind it
  // that would be lost if the block were cut there.
  f.passedOnBlock = pb::block(kSentDate, kOrigin, 7,
                              pb::listSection(207, pb::goldRecord("Far", "Kel", -1)) +
                                  pb::listSection(215, pb::armyRecord("Far", "Kel", 1, 2, 3, 4)));
  // The block for system 7 comes first, so its end must be found correctly before the records for
  // this system are reached.
  return f.passedOnBlock + pb::block(kSentDate, kOrigin, kOwnSystem, sections);
}

// From system 1: castle commands on every player's structure, and gold.
std::string recordsFromSystem1(InboundFixture& f) {
  std::string commands, gold;
  for (const LocalPlayer& p : localPlayers()) {
    const int n = p.number;
    f.transfers.push_back({n, 50 + n, 60 + n, 70 + n});
    // The coordinates are those localStructures gives to the same player's structure; they have to
    // agree for the command to meet its target.
    commands += pb::castleCommand(p.name, 'A', structureX(n), structureY(n), 50 + n, 60 + n, 70 + n);
    f.deposits.push_back({n, 800 * n + 9});
    commands += pb::castleCommand(p.name, 'T', structureX(n), structureY(n), 800 * n + 9);
    f.gold.push_back({n, 20 * n + 3, "Patron" + std::to_string(n)});
    gold += pb::goldRecord(p.name, f.gold.back().sender, 20 * n + 3);
  }
  return pb::block(kSentDate, 1, kOwnSystem, pb::listSection(211, commands) + pb::listSection(207, gold));
}

// From system 5: a second army, bounty and gift for every player.
std::string recordsFromSystem5(InboundFixture& f) {
  std::string gold, armies, bounties;
  for (const LocalPlayer& p : localPlayers()) {
    const int n = p.number;
    // These counts must differ from system 3's for the same player, or a doubled army is put down
    // to the wrong record. For player 1 they are 91, 5, 6 and 7 against 11, 21, 31 and 41. A fifth
    // player would break this: 5 * 5 equals 20 + 5.
    f.armies.push_back({n, 90 + n, 5 * n, 6 * n, 7 * n, "Warden" + std::to_string(n)});
    armies += pb::armyRecord(p.name, f.armies.back().sender, 90 + n, 5 * n, 6 * n, 7 * n);
    f.bounties.push_back({n, 70 * n + 2, "Tracker" + std::to_string(n)});
    bounties += pb::bountyRecord(p.name, f.bounties.back().placer, 70 * n + 2);
    f.gold.push_back({n, 9000 + 11 * n, "Lord" + std::to_string(n)});
    gold += pb::goldRecord(p.name, f.gold.back().sender, 9000 + 11 * n);
  }
  return pb::block(kSentDate, 5, kOwnSystem,
                   pb::listSection(215, armies) + pb::listSection(214, bounties) + pb::listSection(207, gold));
}

// In the order INBOUND takes them, by name: the packet forwarded whole comes
// right after the first one applied here, whose changes its commit must not
// make look received before they are kept.
InboundFixture makeInboundFixture() {
  InboundFixture f;
  // The order of these calls is also the order of the records in the fixture's lists, as each call
  // appends to them while it builds its packet.
  f.applied.push_back({"K2KM0102.002", pb::signedPacket(recordsFromSystem1(f))});
  // Addressed to system 5, so its gift of 55 is left out of the gold list: nothing of it may be
  // applied here, and the check expects the file's bytes unchanged.
  f.forwarded = {"K2KM0105.004",
                 pb::signedPacket(pb::block(kSentDate, 1, 5, pb::listSection(207, pb::goldRecord("Vala", "Kel", 55))))};
  f.applied.push_back({"K2KM0302.001", pb::signedPacket(recordsFromSystem3(f))});
  f.applied.push_back({"K2KM0502.003", pb::signedPacket(recordsFromSystem5(f))});
  return f;
}

// A structure of each local player, standing empty.
std::vector<CastleRecord> localStructures() {
  std::vector<CastleRecord> structures;
  for (const LocalPlayer& p : localPlayers()) {
    // Decoding a record of zero bytes gives the blank starting point; the fields set below are the
    // ones that place the structure and name its owner.
    CastleRecord r = decodeCastle(std::vector<std::uint8_t>(CastleRecord::kSize));
    r.name = padRight("Keep of " + p.name, CastleRecord::kNameWidth);
    r.x = static_cast<std::int16_t>(structureX(p.number));
    r.y = static_cast<std::int16_t>(structureY(p.number));
    r.ownerPlayer = static_cast<std::int16_t>(p.number);
    r.flag = padRight("*", CastleRecord::kFlagWidth);
    r.flagCode = 1;
    r.ownerCharacter = padRight(p.name, CastleRecord::kOwnerWidth);
    // Pushed in the order of the players, because the checks look for player n's structure in slot
    // n.
    structures.push_back(r);
  }
  return structures;
}

}  // namespace

std::string bbsName(int system) { return "Keep " + std::to_string(system); }

// The numbers must run from 1 without a gap in list order: the checks take player n from index n -
// 1, and writeLeagueGame adds the players in this order.
const std::vector<LocalPlayer>& localPlayers() {
  static const std::vector<LocalPlayer> players = {
      {1, "Brom", 1000}, {2, "Aelin", 2000}, {3, "Cato", 3000}, {4, "Dara", 4000}};
  return players;
}

// Gives each player a place of their own: player 3's structure stands at 130, 230.
int structureX(int player) { return 100 + 10 * player; }
int structureY(int player) { return 200 + 10 * player; }

void writeLeagueGame(const CaseDir& dir, const std::vector<CastleRecord>& structures) {
  fixture::GameFixture game;
  // The inbound and mail directories stand beside the game directory.
  game.directories = {"outbound", "ibbs", "maps", "playdng"};
  ConfigRecord& config = game.configure();
  config.sysopName = "Reliability Sysop";
  config.bbsName = bbsName(kOwnSystem);
  config.gamePath = dir.game().string();
  config.inboundPath = dir.inbound().string();
  config.outboundMailPath = dir.mail().string();
  config.leagueTag = "KM";
  config.bbsAddress = address(kOwnSystem);
  config.mailerType = "[None]";
  for (const int s : {1, 2, 3, 5, 7}) {
    game.members.push_back({s, bbsName(s), address(s), "Sysop " + std::to_string(s)});
    // System 7 is reached through system 5, which is why the checks look for its block in
    // outbound.5.
    if (s == 5) game.members.back().hosts = {7};
  }
  for (const LocalPlayer& p : localPlayers()) game.addPlayer(p.name).bankGold = p.bankGold;
  game.structures = structures;
  game.state.emplace();
  DiskFileSystem files(dir.game());
  // Writes what was set above, so changes to game or config have to come before it.
  game.write(files, dir.game().string());
  // Today's date from the system clock, unlike the fixed date in the packets.
  writeFile(dir.game() / "interbbs.dat", SystemClock().date() + "\r\n");
  writeFile(dir.game() / "sendplay.lst", std::string(kMostSystems, '.'));
}

const OutboundFixture& outboundFixture() {
  // A local static is built by the first call, and just once even if several threads call
  // together; later calls return the same object.
  static const OutboundFixture fixture = makeOutboundFixture();
  return fixture;
}

void writeOutboundCase(const CaseDir& dir) {
  writeLeagueGame(dir);
  const OutboundFixture& f = outboundFixture();
  // A name may hold a directory, as ibbs/army.net does, so the game with its directories is laid
  // out first.
  for (const auto& [name, text] : f.outgoingFiles) writeFile(dir.game() / name, text);
  // A block already queued before the run, which the new records for system 5 must not displace.
  writeFile(dir.game() / "outbound" / "outbound.5", f.waitingBlock);
}

const InboundFixture& inboundFixture() {
  static const InboundFixture fixture = makeInboundFixture();
  return fixture;
}

void writeInboundCase(const CaseDir& dir) {
  writeLeagueGame(dir, localStructures());
  const InboundFixture& f = inboundFixture();
  // INBOUND takes the packets by name, so the order of writing them does not matter.
  for (const InboundPacket& packet : f.applied) writeFile(dir.inbound() / packet.name, packet.bytes);
  writeFile(dir.inbound() / f.forwarded.name, f.forwarded.bytes);
}

}  // namespace km2::reliability
