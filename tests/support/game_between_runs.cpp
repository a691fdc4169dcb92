/*
 * Plays the game's part between two runs of a sweep and later checks that the runs respected it.
 * playTurn and queueRecords write to the game's files and return or take the values to expect,
 * which the caller keeps in a GamePlay. After the runs, takeOutGame looks for those values in the
 * image of the files, counts each as found or not, and removes them, so that the rest can be
 * compared with a game nobody played. Both halves must build the same bytes, so turns go through
 * the player codec and field offsets through fieldAt.
 */
#include "tests/support/game_between_runs.h"

#include <algorithm>

#include "platform/slot_file.h"

namespace km2::testing {

namespace {

using Slots = SlotFile<PlayerRecord::kSize, PlayerRecord::kSlotSize>;

constexpr PlayerField kTurnsLeft = {PlayerRecord::Offset::turnsLeft, sizeof(PlayerRecord::turnsLeft)};
constexpr PlayerField kMapX = {PlayerRecord::Offset::mapX, sizeof(PlayerRecord::mapX)};

std::string gamePath(std::string_view name) { return std::string(kSweepDir) + "\\" + std::string(name); }

// A blank on both sides of the number: 207 becomes " 207 " and a line end.
std::string printed(int n) { return " " + std::to_string(n) + " \r\n"; }

// The game's paths use backslashes and the image's names slashes: "ibbs\army.net" is looked up as
// "ibbs/army.net".
std::string imageName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::size_t fieldAt(int player, const PlayerField& field) {
  return static_cast<std::size_t>(Slots::offsetOf(static_cast<std::uint64_t>(player))) + field.offset;
}

// The turn's fields in a players.kmr image, as a player record encodes them.
std::string turnBytes(const PlayedTurn& turn) {
  // A blank record will do, since only the two fields set here are cut out of the encoded bytes.
  // Their order must match the loop in checkTurn, which joins what it finds in the same way.
  PlayerRecord record = PlayerRecord::blank();
  record.turnsLeft = turn.turnsLeft;
  record.mapX = turn.mapX;
  const auto bytes = encodePlayer(record);
  std::string fields;
  for (const PlayerField& field : {kTurnsLeft, kMapX}) {
    fields.append(reinterpret_cast<const char*>(bytes.data()) + field.offset, field.width);
  }
  return fields;
}

// Compares the turn's fields with what was played, then puts the old bytes back, even if they
// differed. Play at most one turn per player: a second would be compared with fields already put
// back.
void checkTurn(std::string& players, const std::string& before, const PlayedTurn& turn, SweepReport& report) {
  const std::string played = turnBytes(turn);
  std::string there;
  for (const PlayerField& field : {kTurnsLeft, kMapX}) {
    const std::size_t offset = fieldAt(turn.player, field);
    // A field beyond the end of the file adds nothing, so the joined text is too short to match
    // and the turn counts as lost. The size test also keeps substr from throwing.
    there += offset + field.width <= players.size() ? players.substr(offset, field.width) : std::string();
    // As it was before the runs, as though nobody had played.
    if (offset + field.width <= players.size() && offset + field.width <= before.size()) {
      players.replace(offset, field.width, before, offset, field.width);
    }
  }
  report.count(there == played ? 1 : 0, 1, "the turn the game played for player " + std::to_string(turn.player));
}

// Searches for the whole record, so one that is torn or has another record inside it counts as
// lost.
void checkRecord(GameImage& now, const GameImage& before, const GameRecord& record, SweepReport& report) {
  const std::string name = imageName(record.file);
  const auto file = now.find(name);
  const int found = file == now.end() ? 0 : occurrences(file->second, record.bytes);
  report.count(found, 1, name + ": the game's record " + record.marker);
  if (found == 0) return;
  // Takes out one copy only. A doubled record leaves its second copy in the image, besides being
  // counted.
  file->second.erase(file->second.find(record.bytes), record.bytes.size());
  // A file that the game made, and that the runs left alone.
  if (file->second.empty() && !before.contains(name)) now.erase(file);
}

}  // namespace

void changePlayer(FileSystem& fs, int player, const std::function<void(PlayerRecord&)>& change,
                  std::initializer_list<PlayerField> fields) {
  File file = fs.open(gamePath("players.kmr"), OpenMode::Binary, Share::DenyNone);
  // The whole record is read and encoded, but a change to a field missing from fields is never
  // written. That leaves the other bytes of the slot as the file has them.
  PlayerRecord record = readPlayer(file, player);
  change(record);
  const auto bytes = encodePlayer(record);
  for (const PlayerField& field : fields) {
    file.writeAt(fieldAt(player, field), ConstBytes(bytes.data() + field.offset, field.width));
  }
}

PlayedTurn playTurn(FileSystem& fs, int player) {
  PlayedTurn turn{player, 0, 0};
  changePlayer(fs, player,
               [&](PlayerRecord& record) {
                 record.turnsLeft = static_cast<std::int16_t>(record.turnsLeft - 1);
                 record.mapX = static_cast<std::int16_t>(record.mapX + 1);
                 // The new values are noted as they are set, so the turn returned holds what the
                 // file should keep. With 10 turns left at mapX 4 it holds 9 and 5.
                 turn.turnsLeft = record.turnsLeft;
                 turn.mapX = record.mapX;
               },
               {kTurnsLeft, kMapX});
  return turn;
}

std::vector<GameRecord> gameRecords(std::string_view tag, int destination) {
  // Two digits keep one marker from being the start of another: 1 gives "01", which does not begin
  // "12". This holds for destinations up to 99.
  const std::string d = (destination < 10 ? "0" : "") + std::to_string(destination);
  const std::string to = printed(destination);
  // The tag between the kind and the number: no marker of the kind and a
  // number alone lies inside it.
  const auto marker = [&](std::string_view kind) { return std::string(kind) + std::string(tag) + d; };
  std::vector<GameRecord> records;
  const auto add = [&](std::string file, const std::string& name, const std::string& bytes) {
    records.push_back({std::move(file), bytes, name, destination});
  };
  // With tag "Zq" and destination 7 the giver is "GiverZq07", and the gold record's amount is 207.
  const std::string giver = marker("Giver"), caster = marker("Caster"), hunter = marker("Hunter"),
                    general = marker("General"), assassin = marker("Assassin"), commander = marker("Commander"),
                    notified = marker("Notified");
  add("gold.net", giver, giver + "\r\nA gift\r\n" + printed(200 + destination) + to);
  add("spell.net", caster, caster + "\r\nTarget\r\n 8 \r\n" + to);
  add("outbount.net", hunter, hunter + "\r\nTarget\r\n" + printed(2000) + to);
  add("ibbs\\army.net", general, general + "\r\nTarget\r\n 4 \r\n 3 \r\n 2 \r\n 1 \r\n" + to);
  add("assass.net", assassin, assassin + "\r\n" + to + "Victim  \r\n 2 \r\n 1 \r\n");
  // Here the destination comes before the name, while in assass.net it follows the name and in the
  // files above it ends the record.
  add("castcom.net", commander, to + commander + "\r\nA\r\n 50  40  30  20  10 \r\n");
  // A notice holds the destination as one raw byte, not as printed digits, and has no line end.
  add("notices.net", notified, "\xc8" + std::string(1, static_cast<char>(destination)) + notified + "\xc8played\xc9");
  return records;
}

void queueRecords(FileSystem& fs, const std::vector<GameRecord>& records) {
  for (const GameRecord& record : records) {
    // Each record gets an open and a single append of its own, so records for the same file follow
    // one another whole, in the order of the list.
    fs.open(gamePath(record.file), OpenMode::Append, Share::DenyNone).append(record.bytes);
  }
}

void takeOutGame(GameImage& now, const GameImage& before, const GamePlay& play, SweepReport& report) {
  for (const GameRecord& record : play.records) checkRecord(now, before, record, report);
  const auto players = now.find("players.kmr");
  const auto was = before.find("players.kmr");
  for (const PlayedTurn& turn : play.turns) {
    // Without the file in both images there is nothing to compare or put back, so each turn counts
    // as lost.
    if (players == now.end() || was == before.end()) {
      report.count(0, 1, "the turn the game played for player " + std::to_string(turn.player));
    } else {
      checkTurn(players->second, was->second, turn, report);
    }
  }
}

}  // namespace km2::testing
