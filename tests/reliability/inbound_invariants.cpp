// After INBOUND: every record of the packets for this system applied once (one
// record in flight at a kill may have been applied twice), the block for
// system 7 queued once, the packet for system 5 sent on once, unchanged.
#include <map>
#include <set>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/coding.h"
#include "tests/reliability/invariants.h"
#include "tests/reliability/league_fixture.h"
#include "tests/reliability/packet_files.h"

namespace km2::reliability {

namespace {

constexpr std::size_t kAssassinSlot = 100, kAssassinNameWidth = 17;

// Counts matches that do not overlap: the search resumes behind the last match, so "aa" is found
// once in "aaa". part must not be empty, because an empty match would leave the search at the same
// place for good.
int occurrences(std::string_view text, std::string_view part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Numbers in the texts of notices and news: a blank or "-", then the digits.
std::string signedNumber(long long n) { return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -n : n); }

// Cuts the blanks and NULs that pad a fixed-width field. The set is given with its length, as a
// plain literal would end at its NUL and leave just the blank. A field of nothing but padding
// gives "" through the npos case.
std::string trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(std::string_view(" \0", 2));
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// Players and structures are read once, on construction, so the object must be made after the last
// run on the case; the other files are read afresh at each call. It keeps a reference to the
// CaseDir, which has to outlive it.
class GameFiles {
 public:
  explicit GameFiles(const CaseDir& dir)
      : dir_(dir), players_(readFile(dir.game() / "players.kmr")), structures_(file("castles2.kmr")) {}

  PlayerRecord player(int n) const {
    // Slots count from 1 and lie kSlotSize apart. The min keeps substr from throwing when the file
    // ends before the slot: the start is then the end of the file and the slot comes out empty.
    std::string slot =
        players_.substr(std::min(players_.size(), (n - 1) * PlayerRecord::kSlotSize), PlayerRecord::kSize);
    // A short or absent slot is filled up with zero bytes, so that decodePlayer gets a full record
    // and a truncated file shows up in the totals.
    slot.resize(PlayerRecord::kSize, '\0');
    return decodePlayer(asBytes(slot));
  }
  // The structure in slot n of castles2.kmr.
  CastleRecord structure(int n) const {
    const auto record = CastleSlotFile::recordIn(asBytes(structures_), static_cast<std::uint64_t>(n));
    return decodeCastle(std::vector<std::uint8_t>(record.begin(), record.end()));
  }
  // maps\notices.N or maps\daily.N; empty when missing.
  std::string noticeFile(std::string_view kind, int player) const {
    return file("maps/" + std::string(kind) + "." + std::to_string(player));
  }
  std::string file(const std::string& relative) const {
    // A missing file reads as empty, so the checks find no match in it and report the record as
    // lost instead of stopping.
    const auto path = findIgnoringCase(dir_.game(), relative);
    return path ? readFile(*path) : "";
  }

 private:
  // Must stay declared before structures_: members are initialised in this order, and the
  // constructor fills structures_ through file(), which uses dir_.
  const CaseDir& dir_;
  std::string players_;
  std::string structures_;
};

// How often each record took effect, judged one effect at a time.
class Ledger {
 public:
  // Records are told apart by their text alone, so a check must give the same text for every
  // effect of one record and different texts for different records.
  explicit Ledger(CheckReport& report) : report_(report) {}

  // Once passes silently, twice is held back for close() to judge, and more than twice fails at
  // once. As the names go into sets, a gift judged by its notice and again by bankGold still
  // counts as one record.
  void applied(const std::string& record, const std::string& effect, int times) {
    checked_.insert(record);
    if (times == 0) report_.fail("a received record is lost", record + ": " + effect + " missing");
    if (times == 2) twice_.insert(record);
    if (times > 2) {
      report_.fail("a received record is applied more than twice",
                   record + ": " + effect + " " + std::to_string(times) + " times");
    }
  }
  // A total that must be the sum of its records, plus at most one of them again.
  void total(const std::string& owner, long long actual, long long expected,
             const std::vector<std::pair<std::string, long long>>& records) {
    for (const auto& record : records) checked_.insert(record.first);
    // Brom starts with 1000 and is sent 23, 107, 1013 and 9011, so 11154 is expected. A bankGold
    // of 11261 leaves 107 over, which marks that gift as applied twice. A lost gift leaves a
    // negative rest that matches no amount and fails.
    const long long extra = actual - expected;
    if (extra == 0) return;
    for (const auto& [record, amount] : records) {
      // The first record with this amount is taken, so the amounts that go into one total must
      // differ from each other, or the wrong record is blamed.
      if (amount == extra) {
        twice_.insert(record);
        return;
      }
    }
    report_.fail("a player's total is not the sum of the records received",
                 owner + " is " + std::to_string(actual) + ", expected " + std::to_string(expected));
  }
  // Call it once, after the last applied() or total(): the counts reach the report only here. One
  // doubled record is allowed, the one in flight at a kill; a second one is a failure that names
  // them all.
  void close() {
    report_.recordsChecked = static_cast<int>(checked_.size());
    report_.recordsTwice = static_cast<int>(twice_.size());
    if (twice_.size() > 1) {
      std::string names;
      for (const std::string& r : twice_) names += (names.empty() ? "" : "; ") + r;
      report_.fail("more than one received record is applied twice", names);
    }
  }

 private:
  CheckReport& report_;
  std::set<std::string> checked_;
  std::set<std::string> twice_;
};

void checkGold(const InboundFixture& f, const GameFiles& game, Ledger& ledger) {
  for (const LocalPlayer& p : localPlayers()) {
    const std::string notices = game.noticeFile("notices", p.number);
    long long expected = p.bankGold;
    std::vector<std::pair<std::string, long long>> records;
    for (const GoldGift& g : f.gold) {
      if (g.player != p.number) continue;
      const std::string record = "gold" + signedNumber(g.amount) + " for " + p.name;
      // The blank before the number and the word after it bound the match, so the text for 107 is
      // not found in a notice of 1107 or 1070.
      ledger.applied(record, "its notice", occurrences(notices, "~30" + signedNumber(g.amount) + " gold"));
      expected += g.amount;
      records.push_back({record, g.amount});
    }
    ledger.total(p.name + "'s bankGold", game.player(p.number).bankGold, expected, records);
  }
}

// The arrivals alone make up the expected counts, so the players must start without troops. Each
// arrival is judged by its notice and by four separate totals, all under the same record text, so
// an army doubled in all of them is still one record applied twice.
void checkArmies(const InboundFixture& f, const GameFiles& game, Ledger& ledger) {
  for (const LocalPlayer& p : localPlayers()) {
    std::int32_t guards = 0, commanders = 0, bowmen = 0, catapults = 0;
    std::vector<std::pair<std::string, long long>> byGuards, byCommanders, byBowmen, byCatapults;
    for (const ArmyArrival& a : f.armies) {
      if (a.player != p.number) continue;
      const std::string record = "army of" + signedNumber(a.guards) + " guards for " + p.name;
      ledger.applied(record, "its notice",
                     occurrences(game.noticeFile("daily", a.player), "~13" + signedNumber(a.guards) + " Guards,"));
      guards += a.guards;
      commanders += a.commanders;
      bowmen += a.bowmen;
      catapults += a.catapults;
      byGuards.push_back({record, a.guards});
      byCommanders.push_back({record, a.commanders});
      byBowmen.push_back({record, a.bowmen});
      byCatapults.push_back({record, a.catapults});
    }
    const PlayerRecord r = game.player(p.number);
    ledger.total(p.name + "'s guards", r.guards, guards, byGuards);
    ledger.total(p.name + "'s commanders", r.commanders, commanders, byCommanders);
    ledger.total(p.name + "'s bowmen", r.bowmen, bowmen, byBowmen);
    ledger.total(p.name + "'s catapults", r.catapults, catapults, byCatapults);
  }
}

void checkBounties(const InboundFixture& f, const GameFiles& game, Ledger& ledger) {
  // This one file holds the news of all players and the search text names none of them, so a
  // bounty's amount must be unique across the whole fixture, not just for its player.
  const std::string news = game.file("daily.log");
  for (const LocalPlayer& p : localPlayers()) {
    long long expected = 0;
    std::vector<std::pair<std::string, long long>> records;
    for (const BountyPlaced& b : f.bounties) {
      if (b.player != p.number) continue;
      const std::string record = "bounty of" + signedNumber(b.amount) + " on " + p.name;
      ledger.applied(record, "its news line", occurrences(news, "~14" + signedNumber(b.amount) + " gold"));
      expected += b.amount;
      records.push_back({record, b.amount});
    }
    ledger.total(p.name + "'s bounty", game.player(p.number).bounty, expected, records);
  }
}

// The structures start empty; slot n is player n's.
void checkCastleCommands(const InboundFixture& f, const GameFiles& game, Ledger& ledger) {
  // No notice is looked for here, so the totals are the only evidence. With one transfer for each
  // structure, Brom's 51 guards read 51 when applied once and 102 when applied twice; 0 fails as a
  // wrong total.
  for (const CastleTransfer& t : f.transfers) {
    const std::string owner = localPlayers()[static_cast<std::size_t>(t.player - 1)].name + "'s structure";
    const std::string record = "army transfer of" + signedNumber(t.guards) + " guards to " + owner;
    const CastleRecord r = game.structure(t.player);
    ledger.total(owner + " guards", r.guards, t.guards, {{record, t.guards}});
    ledger.total(owner + " commanders", r.commanders, t.commanders, {{record, t.commanders}});
    ledger.total(owner + " bowmen", r.bowmen, t.bowmen, {{record, t.bowmen}});
  }
  for (const TreasuryDeposit& d : f.deposits) {
    const std::string owner = localPlayers()[static_cast<std::size_t>(d.player - 1)].name + "'s structure";
    ledger.total(owner + " treasury", game.structure(d.player).treasury, d.amount,
                 {{"deposit of" + signedNumber(d.amount) + " to " + owner, d.amount}});
  }
}

void checkSpells(const InboundFixture& f, const GameFiles& game, Ledger& ledger) {
  for (const SpellCast& s : f.spells) {
    const LocalPlayer& p = localPlayers()[static_cast<std::size_t>(s.player - 1)];
    const std::string record = "spell of " + s.caster + " on " + p.name;
    // The colour code behind the name ends it, so "Mage1" would not be found in "Mage10".
    ledger.applied(record, "its notice", occurrences(game.noticeFile("daily", s.player), "~11" + s.caster + "~07 of"));
    bool allSet = true;
    // Setting a bit again changes nothing, so the bits can show a spell as lost but not as
    // doubled; doubling is seen from the notice alone. Other bits in the flags are ignored.
    for (const auto& member : game.player(s.player).members) allSet = allSet && (member.spellFlags & s.bits) == s.bits;
    ledger.applied(record, "its spell bits", allSet ? 1 : 0);
  }
}

void checkNotices(const InboundFixture& f, const GameFiles& game, Ledger& ledger) {
  for (const NoticeSent& n : f.notices) {
    const std::string record = "notice for " + localPlayers()[static_cast<std::size_t>(n.player - 1)].name;
    ledger.applied(record, "its text", occurrences(game.noticeFile("notices", n.player), n.text));
  }
}

void checkAssassins(const InboundFixture& f, const GameFiles& game, Ledger& ledger, CheckReport& report) {
  int count = 0;
  try {
    // If decoding throws, count stays 0, no slot is read, and each assassin sent is reported as
    // lost as well.
    count = decodeGameState(game.file("gamedata.kmr")).assassinCount;
  } catch (const std::exception&) {
    // reported with the other whole files
  }
  const std::string file = game.file("assassin.kmr");
  std::map<std::string, int> seen;
  for (int slot = 1; slot <= count; ++slot) {
    const std::size_t at = static_cast<std::size_t>(slot - 1) * kAssassinSlot;
    // A slot that the count promises but the file does not reach gives an empty name, which
    // matches no assassin sent and is reported below.
    const std::string name = at < file.size() ? trimmed(std::string_view(file).substr(at, kAssassinNameWidth)) : "";
    bool known = false;
    for (const AssassinSent& a : f.assassins) known = known || a.first == name;
    if (!known) {
      report.fail("assassin.kmr holds a record nobody sent",
                  "slot " + std::to_string(slot) + " of " + std::to_string(count) + " reads \"" + name + "\"");
    }
    ++seen[name];
  }
  // Looking up a name that was not seen yields 0, which the ledger takes as lost.
  for (const AssassinSent& a : f.assassins) ledger.applied("assassin " + a.first, "its record", seen[a.first]);
}

void checkPassedOnAndForwarded(const CaseDir& dir, const InboundFixture& f, CheckReport& report) {
  // The block for system 7 waits in the file of system 5 because writeLeagueGame makes 5 the host
  // of 7.
  const auto queue = findIgnoringCase(dir.game(), "outbound/outbound.5");
  const std::string queued = queue ? readFile(*queue) : "";
  const int blocks = occurrences(queued, f.passedOnBlock);
  // One match together with the same size means that the file is the block and nothing else; a
  // half-written second copy would pass the count but not the size.
  if (blocks != 1 || queued.size() != f.passedOnBlock.size()) {
    report.fail("the block for system 7 is not queued exactly once",
                "outbound\\outbound.5 holds it " + std::to_string(blocks) + " times in " +
                    std::to_string(queued.size()) + " bytes (the block has " + std::to_string(f.passedOnBlock.size()) +
                    ")");
  }
  const MailForPackets mail = mailForPackets(dir);
  int copies = 0;
  for (const fs::path& packet : mail.packets) {
    // The packet is recognised by its content, not its name. A file with other bytes is reported
    // and left out of the count.
    if (readFile(packet) != f.forwarded.bytes) {
      report.fail("a packet file nobody sent is under OUTBOUND\\",
                  dir.shortName(packet) + " (" + std::to_string(fs::file_size(packet)) + " bytes)");
      continue;
    }
    ++copies;
    if (const int n = mail.messagesNaming(packet); n != 1) {
      report.fail("a packet is not named by exactly one message",
                  dir.shortName(packet) + " is named by " + std::to_string(n) + " messages");
    }
  }
  if (copies != 1) {
    report.fail("the packet for system 5 is not sent on exactly once",
                f.forwarded.name + " is under OUTBOUND\\ " + std::to_string(copies) + " times");
  }
}

void checkInboundBookkeeping(const CaseDir& dir, const InboundFixture& f, CheckReport& report) {
  for (const fs::path& file : filesBelow(dir.inbound())) {
    if (file.filename().string().starts_with("K2KM")) {
      report.fail("a league packet is left in the inbound directory", dir.shortName(file));
    }
  }
  const auto list = findIgnoringCase(dir.game(), "ibbs/infile.lst");
  const std::string received = list ? readFile(*list) : "";
  std::vector<InboundPacket> packets = f.applied;
  packets.push_back(f.forwarded);
  for (const InboundPacket& packet : packets) {
    // Being named is enough: a packet listed more than once passes, since a run repeated after a
    // kill may add its name again.
    if (occurrences(received, packet.name) == 0)
      report.fail("ibbs\\infile.lst does not name a received packet", packet.name);
  }
}

}  // namespace

CheckReport checkInboundFinal(const CaseDir& dir) {
  CheckReport report;
  checkMailerFindsNoDeadFile(dir, report);
  checkNothingHalfWritten(dir, report);
  const InboundFixture& f = inboundFixture();
  const GameFiles game(dir);
  // Writes its failures straight into report, so report has to be declared first.
  Ledger ledger(report);
  checkGold(f, game, ledger);
  checkArmies(f, game, ledger);
  checkBounties(f, game, ledger);
  checkSpells(f, game, ledger);
  checkCastleCommands(f, game, ledger);
  checkNotices(f, game, ledger);
  checkAssassins(f, game, ledger, report);
  // Comes after the last check that uses the ledger; the two that follow report directly.
  ledger.close();
  checkPassedOnAndForwarded(dir, f, report);
  checkInboundBookkeeping(dir, f, report);
  return report;
}

}  // namespace km2::reliability
