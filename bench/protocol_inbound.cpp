// INBOUND as the protocol alone: the scan of the inbound directory, per
// packet its check and its sections, then versions.net, the rankings and the
// trim of the received list.
#include <optional>
#include <stdexcept>
#include <string>

#include "bench/protocol_files.h"
#include "bench/protocol_work.h"

namespace km2::bench::protocol {

namespace {

// A slot is the distance between two records and a record the bytes used of it, so a read of
// several slots can stop at the end of the last record.
constexpr int kPlayerSlot = 1000, kPlayerRecord = 932;
constexpr int kCastleSlot = 128, kCastleRecord = 115;
// A block holds the date and up to 99 entries, the closing zero entry included: 10 + 99 * 64 =
// 6,346 of its 6,400 bytes.
constexpr int kNetBlock = 6400, kNetEntry = 64, kNetDate = 10;

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
// As the benchmarks' nodelist names the systems.
std::string systemName(int s) { return "Bench " + std::to_string(s); }

// Text longer than the width is cut, so the result has exactly that width.
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// "21 Dec 94" from mm-dd-yyyy.
std::string dateLabel(const std::string& date) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The table counts from 0 and the date's months from 1: "12" takes months[11], "Dec".
  return date.substr(3, 2) + " " + months[std::stoi(date.substr(0, 2)) - 1] + " " + date.substr(8, 2);
}

// One run over the caller's work, which is held by reference and must outlive this object. The
// members are built in their declared order, each from those before it: the directory, then the
// start steps that open files in it, then the label made from their date. The run lock and the log
// stay open as long as the object lives.
class InboundRun {
 public:
  explicit InboundRun(const InboundWork& work)
      : work_(work),
        league_(work.league),
        dir_(league_.gameDir),
        start_(dir_, "INBOUND", league_.localPlayers),
        label_(dateLabel(start_.date)) {}

  void run() {
    if (!dir_.isDirectory("ibbs")) throw std::runtime_error("yardstick: no ibbs directory");
    // The names are dropped: the listing is made for its cost, and the packets come from the work.
    dir_.list("in");
    // Packets go first, since the rankings read net.plr and ibbs/castles.net, which each packet
    // updates. The rankings open net.plr without O_CREAT, so without packets it must already
    // exist.
    for (const InboundPacket& packet : work_.packets) apply(packet);
    writeVersions();
    rankings();
    HostFile(dir_, "ibbs/infile.lst", O_RDONLY, Sharing::Shared).readAll();  // no more than 199 lines: kept
    start_.log.end();
  }

 private:
  void apply(const InboundPacket& p) {
    RunLog& log = start_.log;
    log.line("> File " + p.name + " from " + systemName(p.origin) + " (" + std::to_string(p.origin) + ")");
    log.line("> Checking file signature");
    // One read serves the signature check and the sections.
    if (!p.readBeforehand) HostFile(dir_, "in/" + p.name, O_RDONLY, Sharing::Shared).readAll();
    log.line("> Valid file!");
    HostFile(dir_, "ibbs/infile.lst", O_RDWR | O_CREAT, Sharing::Shared).readAll();
    log.line("> Orig : " + padded(systemName(p.origin), 35) + " [" + twoDigits(p.origin) + "] (Version V2.16)");
    log.line("> Dest : " + padded(systemName(league_.ownSystem), 35) + " [" + twoDigits(league_.ownSystem) + "]");
    {
      HostFile status(dir_, "ibbs/status.net", O_RDWR | O_CREAT, Sharing::Locked);
      // Two bytes per system, starting at byte 1: origin 3 has bytes 5 and 6. The first is written
      // back as read and the second becomes 1. A file that ends too early gives a short cell,
      // which the resize fills with zeros.
      std::string cell = status.readAt(2 * p.origin - 1, 2);
      cell.resize(2, '\0');
      cell[1] = 1;
      status.writeAt(2 * p.origin - 1, cell);
    }
    playerList(p);
    castleList(p);
    log.line("> *** Reflecting Time Data ***");
    HostFile(dir_, "date.net", O_WRONLY | O_APPEND | O_CREAT, Sharing::Locked)
        .append(" " + std::to_string(p.origin) + " \r\n" + start_.date + "10:00:00\r\n");
    log.line("> *** Inbound Notices ***");
    for (const auto& [player, text] : p.notices) appendTo("maps/notices." + std::to_string(player), text);
    log.line("> *** Inbound Gold ***");
    for (const int player : p.goldTo) {
      changeRecord(player);
      postNotice("notices", player, "~12" + systemName(p.origin) + " Branch of Kestrelbank",
                 "~11Hero~07 has sent thee~30 100 gold");
    }
    log.line("> *** Inbound Army ***");
    for (const int player : p.armiesTo) {
      changeRecord(player);
      postNotice("daily", player, "~12Hero", "~12~10An Army has arrived:~13 10 Guards, 1 Cmd's, 5 Bowmen, 0 Catapults");
    }
    log.line("> *** Inbound Bounty ***");
    for (const int player : p.bountiesOn) bounty(player);
    // One byte per system: origin 3 sets byte 2, the one OUTBOUND reads for that destination.
    HostFile(dir_, "sendplay.lst", O_RDWR | O_CREAT, Sharing::Shared).writeAt(p.origin - 1, "*");
    // This write lock would conflict with the read lock taken on the same list above, had that
    // temporary not been closed at the end of its statement.
    HostFile(dir_, "ibbs/infile.lst", O_WRONLY | O_APPEND | O_CREAT, Sharing::Locked)
        .append(start_.date + " " + p.name + "\r\n");
    // Deleted last, so a packet whose work throws earlier stays in the directory.
    dir_.remove("in/" + p.name);
  }

  void playerList(const InboundPacket& p) {
    HostFile net(dir_, "net.plr", O_RDWR | O_CREAT, Sharing::Shared);
    if (net.size() == 0) {
      start_.log.line("! Creating new network database....please be patient");
      // 100 blocks of zeros, 640,000 bytes, written before this packet's own block.
      net.writeAt(0, std::string(100 * kNetBlock, '\0'));
    }
    // The date, the entries and the zero entry that ends them.
    std::string block = start_.date;
    // Each entry is 17 + 43 + 4 = 64 bytes, one kNetEntry. Up to 98 players fit with the zero
    // entry; a 99th would push the block 10 bytes into the next system's.
    for (int n = 1; n <= p.listedPlayers; ++n) {
      block +=
          padded("S" + std::to_string(p.origin) + " Hero " + std::to_string(n), 17) + std::string(43, 'd') + "    ";
    }
    block += std::string(kNetEntry, '\0');
    net.writeAt(static_cast<std::uint64_t>(p.origin - 1) * kNetBlock, block);
  }

  void castleList(const InboundPacket& p) {
    // The structures and the end marker, slot after slot from the block's first.
    std::string slots(static_cast<std::size_t>(p.listedStructures) * kCastleSlot + kCastleRecord, '\0');
    // Each system has 100 slots, so origin 3 starts at byte 25,600. Two structures make 2 * 128 +
    // 115 = 371 bytes, the last 115 being the zero end marker; at most 99 structures fit.
    for (int k = 0; k < p.listedStructures; ++k) slots.replace(k * kCastleSlot, 5, "Keep ");
    HostFile(dir_, "ibbs/castles.net", O_RDWR | O_CREAT, Sharing::Shared)
        .writeAt(static_cast<std::uint64_t>(p.origin - 1) * 100 * kCastleSlot, slots);
  }

  // Writes back the bytes it read, so the record costs a read and a write but keeps its content.
  // Players count from 1: player 3 is at byte 2,000.
  void changeRecord(int player) {
    HostFile players(dir_, "players.kmr", O_RDWR, Sharing::Shared);
    const std::uint64_t at = static_cast<std::uint64_t>(player - 1) * kPlayerSlot;
    players.writeAt(at, players.readAt(at, kPlayerRecord));
  }

  void appendTo(const std::string& name, const std::string& text) {
    HostFile(dir_, name, O_WRONLY | O_APPEND | O_CREAT, Sharing::Locked).append(text);
  }

  // Both lines end in a bare carriage return. Kind "daily" and player 7 append to maps/daily.7.
  void postNotice(const std::string& kind, int player, const std::string& sender, const std::string& line) {
    appendTo("maps/" + kind + "." + std::to_string(player),
             "~09[" + label_ + "]~07 From : " + sender + "\r" + line + "\r");
  }

  void bounty(int player) {
    changeRecord(player);
    const std::string news =
        "~11Hero~07 has placed a bounty on ~11Player " + std::to_string(player) + " ~07of~14 500 gold";
    {
      HostFile queue(dir_, "notices.net", O_WRONLY | O_APPEND | O_CREAT, Sharing::Locked);
      // One append for each system but our own, 98 in a league of 99, all through a single open.
      for (int s = 1; s <= league_.systems; ++s) {
        if (s == league_.ownSystem) continue;
        // The destination goes in as one raw byte. "\x14" is a literal of its own because the "da"
        // of "daily.log" would otherwise be read as further hex digits.
        queue.append(std::string("\xc8") + static_cast<char>(s) + "\x14" + "daily.log\xc8" + news + "\r\n\xc9");
      }
    }
    appendTo("daily.log", news + "\r\n");
  }

  void writeVersions() {
    std::string lines;
    for (int s = 1; s <= league_.systems; ++s) {
      const std::string number = std::to_string(s);
      // Every line has 3 + 1 + 46 + 10 + 10 + 2 = 72 bytes, with blanks for our own version and
      // date. The padding needs numbers of at most three digits; a longer one would make the count
      // wrap around.
      lines += std::string(3 - number.size(), ' ') + number + "." + padded(systemName(s), 46) +
               padded(s == league_.ownSystem ? "" : "V2.16", 10) +
               (s == league_.ownSystem ? std::string(10, ' ') : start_.date) + "\r\n";
    }
    HostFile(dir_, "versions.net", O_WRONLY | O_CREAT | O_TRUNC, Sharing::Locked).append(lines);
  }

  // Each of the four inputs read once over the ranges the rankings use, then
  // the nine ranking files made anew.
  void rankings() {
    // Without players the length would be negative; three players give 2 * 1000 + 932 = 2,932
    // bytes.
    if (league_.localPlayers > 0) {
      HostFile(dir_, "players.kmr", O_RDONLY, Sharing::Shared)
          .readAt(0, (league_.localPlayers - 1) * kPlayerSlot + kPlayerRecord);
    }
    HostFile(dir_, "net.plr", O_RDONLY, Sharing::Shared)
        .readAt(0, static_cast<std::size_t>(league_.systems - 1) * kNetBlock + kNetDate + 99 * kNetEntry);
    // Opened for writing too, although only read, because the write lock of a locked open needs
    // write access. A missing castle file is skipped.
    if (std::optional<HostFile> local = HostFile::openIfExists(dir_, "castles2.kmr", O_RDWR, Sharing::Locked)) {
      local->readAt(0, 99 * kCastleSlot + kCastleRecord);
    }
    if (std::optional<HostFile> league = HostFile::openIfExists(dir_, "ibbs/castles.net", O_RDWR, Sharing::Locked)) {
      league->readAt(0, static_cast<std::size_t>(league_.systems) * 100 * kCastleSlot);
    }
    const int players = work_.playerRankingLines, systems = league_.systems;
    const std::string name = "~07### ~14NAME               ~13",
                      bbs = "~07### ~14SYSTEM                            ~13";
    // Player and castle files take their line counts from the work, the "bbs" files one line per
    // system.
    write("xp.net", rankingFile(name + "EXP      ~11TURNS   ~15TYPE   ~12SYSTEM", players, 72));
    write("xpbbs.net", rankingFile(bbs + "TOTAL EXPERIENCE", systems, 57));
    write("ibbs/bounty.net", rankingFile(name + "BOUNTY   ~15TYPE   ~12SYSTEM", players, 61));
    write("joust.net", rankingFile(name + "GOLD     ~15TYPE   ~12SYSTEM", players, 61));
    write("joustbbs.net", rankingFile(bbs + "TOTAL JOUST GOLD", systems, 57));
    write("duels.net", rankingFile(name + "GOLD     ~15TYPE   ~12SYSTEM", players, 61));
    write("duelsbbs.net", rankingFile(bbs + "TOTAL DUEL GOLD", systems, 57));
    write("castle.net", rankingFile(name + "C  F  O  ~15TYPE   ~12SYSTEM", work_.castleRankingLines, 61));
    write("castbbs.net", rankingFile(bbs + "CASTLE POINTS (C=3, F=2, O=1)", systems, 48));
  }

  // Separator, heading, separator, the lines (of a typical length), separator.
  static std::string rankingFile(const std::string& heading, int lines, std::size_t lineLength) {
    const std::string separator = "~03" + std::string(71, '-') + "\r\n";
    std::string file = separator + heading + "\r\n" + separator;
    // Filler of the right length stands for the lines, since only the bytes written matter. With
    // no lines the file is still three separators and the heading.
    for (int n = 0; n < lines; ++n) file += std::string(lineLength, 'r') + "\r\n";
    return file + separator;
  }

  void write(const std::string& name, const std::string& content) {
    HostFile(dir_, name, O_WRONLY | O_CREAT | O_TRUNC, Sharing::Locked).append(content);
  }

  const InboundWork& work_;
  const League& league_;
  GameDir dir_;
  RunStart start_;
  std::string label_;
};

}  // namespace

// The temporary lives to the end of this statement, which then closes the log and releases the run
// lock.
void runInbound(const InboundWork& work) { InboundRun(work).run(); }

}  // namespace km2::bench::protocol
