// Writes the seed corpus of the dispatcher fuzz target into a directory: one
// valid packet per section, and packets with blocks to pass on and to skip.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamefiles/castle_record.h"
#include "platform/text_util.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/support/packet_builder.h"

namespace {

namespace pb = km2::packet_builder;
using km2::fuzzing::kDate;
using km2::fuzzing::kOwnSystem;

// The zero-filled record gives the fields not set below a known start; the texts are padded to the
// fixed widths of the record.
std::string castleEntry(int x, int y, int ownerSystem, std::string_view owner) {
  km2::CastleRecord r = km2::decodeCastle(std::vector<std::uint8_t>(km2::CastleRecord::kSize));
  r.name = km2::padRight("Seed Keep", km2::CastleRecord::kNameWidth);
  r.x = static_cast<std::int16_t>(x);
  r.y = static_cast<std::int16_t>(y);
  r.guards = 50;
  r.ownerSystem = static_cast<std::int16_t>(ownerSystem);
  r.ownerCharacter = km2::padRight(owner, km2::CastleRecord::kOwnerWidth);
  return km2::encodeCastleListEntry(r, 3, km2::PlayerNameTable{});
}

// Every letter, on the structure of a player here at (10, 10), one held by
// system 4 at (20, 20), and a position where nothing stands.
std::string castleCommands() {
  std::string name(12, 'N');
  // The positions depend on structures() in the fuzz game: its slot 1 stands at (10, 10) and slot
  // 2 at (20, 20), while (70, 70) and (99, 99) are empty there. If those slots move, these
  // commands no longer meet a structure. 'T' carries a negative amount.
  return pb::castleCommand("Kel", 'A', 10, 10, 30, 3, 9) + pb::castleCommand("Kel", 'C', 10, 10, 50, 4) +
         pb::flagCommand("Kel", "Seed Flag ", 10, 10, 5) + pb::castleCommand("Kel", 'G', 10, 10, 3) +
         pb::nameCommand("Kel", name, 10, 10) + pb::castleCommand("Kel", 'S', 10, 10, 20) +
         pb::castleCommand("Kel", 'T', 10, 10, -500) + pb::castleCommand("Kel", 'W', 10, 10) +
         pb::castleCommand("Kel", 'B', 70, 70, 250) + pb::extendedCastleCommand("Kel", 'K', 10, 10, 60, 6, 20, 3, 77) +
         pb::castleCommand("Kel", 'K', 20, 20, 10, 1, 1) + pb::castleCommand("Kel", 'A', 99, 99, 1, 1, 1) +
         pb::castleCommand("Kel", 'R', 77, 0);
}

// Each pair is a file name and a packet. Names must differ, as main would overwrite the earlier
// file; a leading number is the section code.
std::vector<std::pair<std::string, std::string>> seeds() {
  // Wraps the sections in a single block from origin to the system under test, then signs. Several
  // blocks have to be joined before signing, as pass-on-and-skip does.
  const auto forUs = [](int origin, const std::string& sections) {
    return pb::signedPacket(pb::block(kDate, origin, kOwnSystem, sections));
  };
  // Some codes are raw escapes: "\xcd" is 205, while "\xc9" is 201 and "\xd8" is 216, just outside
  // the 202 to 215 of the numbered seeds. A hex escape takes in all hex digits after it, so text
  // following one must not begin with 0-9 or a-f. Aelin and Brom exist in the fuzz game and
  // Stranger does not; the 20 L's are longer than its 17-character names. The pass-on seed
  // addresses systems 5, 7, 9 and then 2, so the block for this system comes only after the
  // others.
  return {
      {"202-player-list", forUs(4, pb::listSection(202, pb::playerEntry("Kel") + pb::playerEntry("#Old") +
                                                            pb::playerEntry(std::string(20, 'L'))))},
      {"203-nodelist", forUs(1, pb::code(203) + "1\r\nCoordinator BBS\r\n1:100/1\r\n\r\n\xff")},
      {"204-assassins", forUs(4, pb::listSection(204, pb::assassinRecord("Kel", "Aelin", 3, 9) +
                                                          pb::assassinRecord("Dax", "Brom", 1, 1)))},
      {"205-list-request", forUs(5, "\xcd\xff")},
      {"206-notices", forUs(4, pb::listSection(206, pb::noticeRecord("Aelin", "~11Hello\r", 4) +
                                                        pb::noticeRecord("#ALL", "~14Hear ye\r", 4) +
                                                        pb::noticeRecord(pb::newsTarget("daily.log"), "news\r\n", 4)))},
      {"207-gold",
       forUs(4, pb::listSection(207, pb::goldRecord("Aelin", "Kel", 250) + pb::goldRecord("Brom", "Kel", -120)))},
      {"208-config-data", forUs(1, pb::configData(1500, 6, 'Y', 0, 20))},
      {"209-spells",
       forUs(5, pb::listSection(209, pb::spellRecord("Brom", "Kel", 4) + pb::spellRecord("Stranger", "Kel", 1)))},
      {"210-castle-list",
       forUs(5, pb::listSection(210, castleEntry(40, 40, 0, "Kel") + castleEntry(30, 30, 2, "Aelin") +
                                         castleEntry(50, 50, 2, "Brom") + "#none\xc8"))},
      {"211-castle-commands", forUs(4, pb::listSection(211, castleCommands()))},
      {"211-outpost-confirmed", forUs(1, pb::listSection(211, pb::castleCommand("Aelin", 'B', 60, 60, 250)))},
      {"212-time-data", forUs(4, pb::code(212) + pb::timeData("12-20-2026"))},
      {"213-returned-time-data", forUs(4, pb::code(213) + pb::timeData("12-19-2026"))},
      {"214-bounty", forUs(4, pb::listSection(214, pb::bountyRecord("Aelin", "Kel", 500)))},
      {"215-army", forUs(7, pb::listSection(215, pb::armyRecord("Brom", "Kel", 10, 2, 0, 1)))},
      {"pass-on-and-skip",
       pb::signedPacket(pb::block(kDate, 4, 5, pb::listSection(207, pb::goldRecord("Kel", "Brom", -1)) + "\xcd\xff") +
                        pb::block(kDate, 4, 7, "") + pb::block(kDate, 4, 9, "\xd8junk") +
                        pb::block(kDate, 4, kOwnSystem, "\xcd\xff"))},
      {"unknown-code", forUs(4, "\xcd\xff\xc9rest")},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const auto& [name, packet] : seeds()) {
    // Binary mode keeps the bytes as built, where a text stream could change the line ends. With
    // trunc a rerun replaces older seeds, but files of renamed ones stay in the directory.
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(packet.data(), static_cast<std::streamsize>(packet.size()));
  }
  return 0;
}
