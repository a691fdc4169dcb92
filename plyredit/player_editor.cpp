#include "plyredit/player_editor.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string>

#include "gamefiles/player_record.h"
#include "gamefiles/town_record.h"
#include "platform/errors.h"
#include "platform/text_util.h"
#include "plyredit/edited_fields.h"

namespace km2 {

namespace {

constexpr std::string_view kPlayersFile = "players.kmr";
constexpr int kListLinesPerPage = 19;
constexpr int kBlinkingLightRed = 12 + 128;
const std::string kDashLine(61, '-');
constexpr std::size_t kOwnerNameWidth = 30;
// How long "Saving...", "Deleting..." and "Aborting Delete..." stay before the menu is drawn again.
constexpr int kMessageSeconds = 1;
constexpr const char* kReadOnlyNotice = "PLAYERS.KMR can only be read: editing and deleting are off";

struct EditorExit {
  int status;
};

// The leading decimal number of a typed line; a line without one gives 0.
long long leadingNumber(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  long long value = 0;
  for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
    if (value < std::numeric_limits<int>::max()) value = value * 10 + (line[i] - '0');
  }
  return negative ? -value : value;
}

// The capitals of code page 437 beyond ASCII and their small letters.
constexpr std::pair<unsigned char, unsigned char> kCp437Capitals[] = {
    {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82}, {0x92, 0x91},
    {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4}, {0xE4, 0xE5}, {0xE8, 0xED},
};

// A name field up to its first zero byte, in small letters (code page 437), for finding it by a part.
std::string foldedName(std::string_view field) {
  std::string folded(field.substr(0, field.find('\0')));
  for (char& c : folded) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') c = static_cast<char>(b - 'A' + 'a');
    for (const auto& [capital, small] : kCp437Capitals) {
      if (b == capital) c = static_cast<char>(small);
    }
  }
  return folded;
}

// The location status as the card shows it.
std::string statusText(std::int16_t status) {
  switch (status) {
    case 0:
      return "0 (map)";
    case 1:
      return "1 (alt)";
    case 2:
      return "2 (frigate)";
    default:
      return std::to_string(status) + " (invalid)";
  }
}

std::string pairText(std::int16_t x, std::int16_t y) { return std::to_string(x) + ", " + std::to_string(y); }

// What a key at a pause of the player list asks for.
enum class ListStep { Next, Leave, Find };

// Positions and counts move by one without wrapping round at the 16-bit limits.
std::int16_t step(std::int16_t value, int by) {
  return static_cast<std::int16_t>(std::clamp(value + by, -32768, 32767));
}

class PlayerEditor {
 public:
  PlayerEditor(ScreenConsole& screen, FileSystem& fs, Clock& clock, std::ostream& errors, const HostEnvironment& host)
      : screen_(screen), fs_(fs), clock_(clock), errors_(errors), host_(host) {}

  int run() {
    titleWindow_ = screen_.addWindow(1, 1, 80, 2);
    mainWindow_ = screen_.addWindow(1, 2, 80, 25);
    pauseWindow_ = screen_.addWindow(1, 24, 80, 25);
    for (auto w : {titleWindow_, mainWindow_}) {
      screen_.selectWindow(w);
      screen_.setColours(7, 0);
      screen_.clearScreen();
    }
    try {
      File players = openPlayers();
      players_ = &players;
      takeFileSize();
      try {
        mainMenu();
      } catch (const InputEnded&) {
        // A closed input quits, as Q does.
      }
      players.close();
      screen_.selectWindow(mainWindow_);
      screen_.setColour(7);
      screen_.printLine("Exiting");
      return kEditorQuit;
    } catch (const EditorExit& exit) {
      return exit.status;
    } catch (const DosError& e) {
      errors_ << "Error: " << e.what() << "\n";
      return kEditorFileNotOpened;
    }
  }

 private:
  [[noreturn]] void fail(const std::string& message, int status, const std::string& reason = {}) {
    errors_ << message << "\n";
    if (!reason.empty()) errors_ << reason << "\n";
    throw EditorExit{status};
  }

  // A file that must exist; one that cannot be opened ends the editor with its name, and
  // the system's reason on a line of its own when there is one.
  File openOrFail(std::string_view name, OpenMode mode, std::string_view shownName) {
    const std::string message = "Error: File '" + std::string(shownName) + "' could not be opened";
    std::optional<File> file;
    try {
      file = fs_.openIfExists(name, mode, Share::DenyNone);
    } catch (const DosError& e) {
      fail(message, kEditorFileNotOpened, e.what());
    }
    if (!file) fail(message, kEditorFileNotOpened);
    return std::move(*file);
  }

  // players.kmr for reading and writing; one that may only be read (mode 0444, a read-only
  // mount) is opened for reading, so that it can still be listed, and edits are off.
  File openPlayers() {
    const std::string message = "Error: File 'PLAYERS.KMR' could not be opened";
    std::optional<File> file;
    try {
      file = fs_.openIfExists(kPlayersFile, OpenMode::Binary, Share::DenyNone);
    } catch (const DosError& e) {
      if (e.code() != kPathFileAccess) fail(message, kEditorFileNotOpened, e.what());
      try {
        file = fs_.openIfExists(kPlayersFile, OpenMode::Input, Share::DenyNone);
      } catch (const DosError&) {
        fail(message, kEditorFileNotOpened, e.what());
      }
      readOnly_ = file.has_value();
    }
    if (!file) fail(message, kEditorFileNotOpened);
    return std::move(*file);
  }

  // The game adds players while the editor runs: the count follows the file as it is now.
  void takeFileSize() {
    fileSize_ = players_->size();
    playerCount_ = playerCountForFileSize(fileSize_);
  }

  void title(const std::string& text) {
    screen_.selectWindow(titleWindow_);
    screen_.setColours(15, 0);
    screen_.clearScreen();
    screen_.setColours(15, 4);
    screen_.printLine(text);
    screen_.selectWindow(mainWindow_);
  }

  // A key read; an extended key is read whole and given as nullopt.
  std::optional<int> key() {
    const int k = screen_.readKey();
    if (k != 0) return k;
    screen_.readKey();
    return std::nullopt;
  }

  // The prompt under a menu, after its blank line, and the key chosen.
  std::optional<int> menuChoice() {
    screen_.printLine();
    screen_.setColour(10);
    screen_.print("Choice: ");
    return echoedKey();
  }

  // Waits for a key, echoes it in colour 7 and ends the line.
  std::optional<int> echoedKey() {
    const std::optional<int> k = key();
    screen_.setColour(7);
    if (k && *k >= 32) screen_.print(std::string(1, static_cast<char>(*k)));
    screen_.newLine();
    return k;
  }

  // The pause; the key that ended it, nullopt for an extended one.
  std::optional<int> pause(std::string_view hint = {}) {
    screen_.selectWindow(pauseWindow_);
    screen_.setColours(15, 0);
    screen_.clearScreen();
    screen_.setColours(15, 5);
    screen_.print("[Pause]");
    if (!hint.empty()) {
      screen_.setColours(7, 0);
      screen_.print(hint);
    }
    const std::optional<int> k = key();
    screen_.selectWindow(mainWindow_);
    return k;
  }

  // A pause of the player list, which the sysop may leave there or search from.
  ListStep listPause() {
    const std::optional<int> k = pause("  Q or Esc: back to the menu   F or /: find a player");
    if (!k) return ListStep::Next;
    if (*k == 'q' || *k == 'Q' || *k == kKeyEscape) return ListStep::Leave;
    if (*k == 'f' || *k == 'F' || *k == '/') return ListStep::Find;
    return ListStep::Next;
  }

  // What was just written stays a moment before the screen changes.
  void holdScreen() {
    screen_.present();
    clock_.sleepSeconds(kMessageSeconds);
  }

  void mainMenu() {
    for (;;) {
      title("Kestrelmoor ][ Player Editor v" + std::string(kEditorVersion) + " running under " + host_.name + " v" +
            std::to_string(host_.major) + "." + std::to_string(host_.minor));
      screen_.setColours(7, 0);
      screen_.clearScreen();
      screen_.printLine();
      if (readOnly_) {
        screen_.setColour(14);
        screen_.printLine(kReadOnlyNotice);
        screen_.setColour(7);
      }
      for (const char* line : {"[L]ist Players", "[E]dit Player", "[D]elete Player", "[Q]uit"}) screen_.printLine(line);
      const std::optional<int> k = menuChoice();
      if (!k) continue;
      const int choice = std::toupper(*k);
      if (readOnly_ && (choice == 'E' || choice == 'D')) {
        actionDone(std::string("Error: ") + kReadOnlyNotice, kBlinkingLightRed);
        continue;
      }
      switch (choice) {
        case 'L':
          listPlayers();
          break;
        case 'E':
          if (!editPlayer()) {
            players_->close();
            throw EditorExit{kEditorEditEnded};
          }
          break;
        case 'D':
          deletePlayer();
          break;
        case 'Q':
          return;
        default:
          break;
      }
    }
  }

  void listHeading() {
    screen_.setColour(15);
    screen_.printLine("Number    Username                           Character");
    screen_.setColour(10);
    screen_.printLine(kDashLine);
  }

  void listPlayers() {
    title("Kestrelmoor ][ Player Editor - User list");
    if (showList("") == ListStep::Find) findPlayers();
  }

  // Asks for part of a name and lists the players whose character or owner name holds it,
  // until the sysop gives an empty answer or leaves a list by another key than find.
  void findPlayers() {
    for (;;) {
      title("Kestrelmoor ][ Player Editor - Find Player");
      screen_.setColours(7, 0);
      screen_.clearScreen();
      screen_.printLine();
      screen_.print("Part of the character or owner name: ");
      const std::optional<std::string> typed = screen_.readLineOrEscape(kOwnerNameWidth);
      if (!typed) return;
      const std::string part = trim(*typed);
      if (part.empty() || showList(part) != ListStep::Find) return;
    }
  }

  // The players whose names hold part (every player for an empty part), 19 to a page.
  ListStep showList(const std::string& part) {
    takeFileSize();
    screen_.setColours(7, 0);
    screen_.clearScreen();
    listHeading();
    const std::string wanted = foldedName(part);
    int written = 0;
    for (std::uint64_t slot = 1; (slot - 1) * PlayerRecord::kSlotSize < fileSize_; ++slot) {
      const PlayerRecord r = readPlayer(*players_, static_cast<int>(slot));
      if (r.isDeleted()) continue;
      if (!wanted.empty() && foldedName(r.ownerName).find(wanted) == std::string::npos &&
          foldedName(r.characterName).find(wanted) == std::string::npos) {
        continue;
      }
      std::string number = std::to_string(slot);
      if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
      screen_.setColour(7);
      screen_.print(number + "      ");
      screen_.setColour(14);
      screen_.print(r.ownerName + "     ");
      screen_.setColour(13);
      screen_.printLine(r.characterName);
      if (++written % kListLinesPerPage == 0) {
        screen_.setColour(10);
        screen_.printLine(kDashLine);
        if (const ListStep step = listPause(); step != ListStep::Next) return step;
        screen_.setColours(7, 0);
        screen_.clearScreen();
        listHeading();
      }
    }
    if (written == 0 && !wanted.empty()) {
      screen_.setColour(14);
      screen_.printLine("No player's name holds \"" + part + "\"");
    }
    screen_.setColour(10);
    screen_.printLine(kDashLine);
    return listPause();
  }

  void recordCard() {
    screen_.setColours(15, 0);
    screen_.print("Owner......: ");
    screen_.setColours(15, 1);
    screen_.print(record_.ownerName);
    screen_.setColours(15, 0);
    screen_.newLine();
    screen_.print("Character..: ");
    screen_.setColours(15, 4);
    screen_.print(record_.characterName);
    screen_.setColours(7, 0);
    screen_.newLine();
    // What the edit actions change, so that the sysop sees what an action did before saving.
    cardFields({{"Position...: ", pairText(record_.mapX, record_.mapY)},
                {"   Frigate: ", pairText(record_.frigateX, record_.frigateY)},
                {"   Alt: ", pairText(record_.altX, record_.altY)}});
    cardFields({{"Status.....: ", statusText(record_.locationStatus)},
                {"   Turns: ", std::to_string(record_.turnsLeft)},
                {"   Minutes: ", std::to_string(record_.minutesLeft)},
                {"   Keys: ", std::to_string(record_.keys)}});
  }

  // One line of labels (colour 15) and their values (colour 7).
  void cardFields(std::initializer_list<std::pair<const char*, std::string>> fields) {
    for (const auto& [label, value] : fields) {
      screen_.setColour(15);
      screen_.print(label);
      screen_.setColour(7);
      screen_.print(value);
    }
    screen_.newLine();
  }

  // The player number; false when 0 was entered. Reads the record and shows its card.
  bool askPlayer(const char* prompt, int pastEndStatus) {
    takeFileSize();
    for (;;) {
      screen_.setColour(7);
      screen_.printLine();
      screen_.print(prompt);
      const long long n = leadingNumber(screen_.readLine());
      if (n == 0) return false;
      if (n < 0 || static_cast<std::uint64_t>(n) > playerCount_) {
        screen_.setColour(kBlinkingLightRed);
        screen_.printLine("No such player");
        continue;
      }
      if (static_cast<std::uint64_t>(n - 1) * PlayerRecord::kSlotSize >= fileSize_) {
        fail("Error: Tried to seek past end of file", pastEndStatus);
      }
      player_ = static_cast<int>(n);
      record_ = readPlayer(*players_, player_);
      asRead_ = encodePlayer(record_);
      edited_ = {};
      recordCard();
      return true;
    }
  }

  bool confirmed(const char* question) {
    screen_.setColour(7);
    screen_.printLine();
    screen_.print(question);
    const std::optional<int> k = echoedKey();
    return k && (*k == 'Y' || *k == 'y');
  }

  bool editPlayer() {
    title("Kestrelmoor ][ Player Editor - Edit Player");
    screen_.clearScreen();
    if (!askPlayer("Enter player number to edit: ", kEditorEditEnded)) return false;
    if (!confirmed("Edit this user? (Y/n) ")) return true;
    for (;;) {
      screen_.setColours(7, 0);
      screen_.clearScreen();
      screen_.printLine();
      recordCard();
      screen_.printLine();
      for (const char* line : {"[M] Move player to Starting Town", "[F] Move player to their Frigate",
                               "[O] Owner name change", "[G] Give player 9999 Turns", "[T] Give player 199 Minutes",
                               "[K] Give player an extra key", "[D] Move player 1 map square"}) {
        screen_.printLine(line);
      }
      screen_.printLine();
      screen_.setColour(11);
      screen_.printLine("[S]ave & Exit");
      screen_.printLine("[Q]uit (no save)");
      const std::optional<int> k = menuChoice();
      if (!k) continue;
      switch (std::toupper(*k)) {
        case 'M':
          moveToStartingTown();
          break;
        case 'F':
          moveToFrigate();
          break;
        case 'O':
          changeOwnerName();
          break;
        case 'G':
          record_.turnsLeft = 9999;
          edited_.turnsLeft = true;
          actionDone("Player Given 9999 turns", 14);
          break;
        case 'T':
          record_.minutesLeft = 199;
          edited_.minutesLeft = true;
          actionDone("Player Given 199 minutes", 14);
          break;
        case 'K':
          record_.keys = step(record_.keys, 1);
          edited_.keys = true;
          actionDone("Player Given an extra key", 14);
          break;
        case 'D':
          moveOneSquare();
          break;
        case 'S':
          if (edited_.any() && !recordStillThere("The edit is kept: save again once the file is back, or quit.")) break;
          screen_.printLine();
          screen_.printLine("Saving...");
          saveEdit();
          // Saved, also through a power cut.
          players_->sync();
          holdScreen();
          return true;
        default:
          // Q, or a key pressed by mistake (half of an arrow key that a slow line split).
          if (!changed() || discardConfirmed()) return true;
          break;
      }
    }
  }

  bool changed() const { return encodePlayer(record_) != asRead_; }

  // INBOUND and the game write the record while the sysop edits it, each in one
  // open, read, change, write. So the record is read again right before it is
  // written, through the editor's own open of the file, and takes only what the
  // sysop changed; a gold transfer that landed meanwhile stays.
  void saveEdit() {
    if (!edited_.any()) return;
    writePlayer(*players_, player_, withEditedFields(readPlayer(*players_, player_), record_, edited_));
  }

  // The sysop may keep a record open for long, while the game or a restore
  // replaces players.kmr by a rename, deletes it or cuts it short: a write
  // through the editor's open would then be lost with the old file, or make
  // up a record and zeros up to it. So a write first checks that the name
  // still leads to the file opened and that the file still holds the whole
  // record; otherwise the screen says why (then next, what became of the
  // change) and nothing is written.
  bool recordStillThere(const char* next) {
    std::string why;
    const std::optional<FileIdentity> now = fs_.identityOf(kPlayersFile);
    if (!now) {
      why = "PLAYERS.KMR was deleted or moved since plyredit opened it";
    } else if (now != players_->identity()) {
      why = "PLAYERS.KMR was replaced since plyredit opened it";
    } else if (players_->size() <
               static_cast<std::uint64_t>(player_ - 1) * PlayerRecord::kSlotSize + PlayerRecord::kSize) {
      why = "PLAYERS.KMR no longer holds player " + std::to_string(player_);
    } else {
      return true;
    }
    screen_.printLine();
    screen_.setColour(kBlinkingLightRed);
    screen_.printLine("Error: " + why + " - nothing written");
    screen_.setColour(14);
    screen_.printLine(next);
    pause();
    return false;
  }

  bool discardConfirmed() {
    screen_.setColour(7);
    screen_.printLine();
    screen_.print("Discard changes? (y/N) ");
    // Keys typed ahead of the question do not answer it.
    screen_.dropTypeahead();
    const std::optional<int> k = echoedKey();
    return k && (*k == 'Y' || *k == 'y');
  }

  // The message of an edit action, after its empty line, then a pause.
  void actionDone(const std::string& message, int colour) {
    screen_.printLine();
    screen_.setColour(colour);
    screen_.printLine(message);
    pause();
  }

  void moveToFrigate() {
    if (record_.frigateX > 0 && record_.frigateY > 0) {
      record_.mapX = record_.frigateX;
      record_.mapY = record_.frigateY;
      record_.locationStatus = 2;
      edited_.mapPosition = edited_.locationStatus = true;
      actionDone("Player Successfully moved to Frigate", 14);
    } else {
      actionDone("Error: Player has no Frigate on record", kBlinkingLightRed);
    }
  }

  void moveToStartingTown() {
    File towns = openOrFail("towns.kmr", OpenMode::Input, "TOWNS.KMR");
    const std::optional<TownRecord> town = findStartingTown(towns);
    towns.close();
    if (!town) {
      // A town file without a town leaves the player where it is.
      actionDone("Error: No town on record", kBlinkingLightRed);
      return;
    }
    record_.mapX = static_cast<std::int16_t>(town->x);
    record_.mapY = static_cast<std::int16_t>(town->y);
    record_.locationStatus = 0;
    edited_.mapPosition = edited_.locationStatus = true;
    actionDone(
        "Player Successfully moved to " + std::to_string(town->x) + ", " + std::to_string(town->y) + " - " + town->name,
        14);
  }

  // The entry takes 30 characters and waits for Enter; Escape keeps the name as it was.
  void changeOwnerName() {
    screen_.printLine();
    screen_.print("Enter new owner name: ");
    const std::optional<std::string> typed = screen_.readLineOrEscape(kOwnerNameWidth);
    std::string name = typed ? padRight(*typed, kOwnerNameWidth) : record_.ownerName;
    const auto zero = name.find('\0');
    if (zero != std::string::npos) std::fill(name.begin() + static_cast<std::ptrdiff_t>(zero), name.end(), ' ');
    if (typed || name != record_.ownerName) edited_.ownerName = true;
    record_.ownerName = name;
  }

  void moveOneSquare() {
    screen_.print("Direction (NSEW) -> ");
    const std::optional<int> k = echoedKey();
    screen_.setColour(14);
    screen_.print("Player Moved 1 square to the ");
    if (!k) {
      screen_.newLine();
      pause();
      return;
    }
    struct Direction {
      char key;
      const char* word;
      int dx, dy;
    };
    static constexpr Direction kDirections[] = {
        {'W', "West", 1, 0}, {'E', "East", -1, 0}, {'N', "North", 0, -1}, {'S', "South", 0, 1}};
    const Direction* d = nullptr;
    for (const Direction& candidate : kDirections) {
      if (std::toupper(*k) == candidate.key) d = &candidate;
    }
    if (d == nullptr) {
      screen_.newLine();
      screen_.printLine("Error: Invalid key hit");
    } else {
      screen_.print(d->word);
      switch (record_.locationStatus) {
        case 0:
          record_.mapX = step(record_.mapX, d->dx);
          record_.mapY = step(record_.mapY, d->dy);
          edited_.mapPosition = true;
          break;
        case 1:
          record_.altX = step(record_.altX, d->dx);
          record_.altY = step(record_.altY, d->dy);
          edited_.altPosition = true;
          break;
        case 2:
          record_.frigateX = step(record_.frigateX, d->dx);
          record_.frigateY = step(record_.frigateY, d->dy);
          record_.mapX = step(record_.mapX, d->dx);
          record_.mapY = step(record_.mapY, d->dy);
          edited_.frigatePosition = edited_.mapPosition = true;
          break;
        default:
          screen_.printLine("Error: unknown user status");
          break;
      }
    }
    screen_.newLine();
    pause();
  }

  void deletePlayer() {
    title("Kestrelmoor ][ Player Editor - Delete Player");
    screen_.clearScreen();
    if (!askPlayer("Enter player number to delete: ", kEditorDeletePastEnd)) return;
    if (!confirmed("Delete this user? (Y/n) ")) return;
    for (;;) {
      screen_.setColours(7, 0);
      screen_.clearScreen();
      screen_.printLine();
      recordCard();
      screen_.printLine();
      screen_.printLine("Are you sure? (y/n)");
      const std::optional<int> k = menuChoice();
      if (!k) continue;
      if (*k == 'N' || *k == 'n') {
        screen_.printLine();
        screen_.printLine("Aborting Delete...");
        holdScreen();
        return;
      }
      if (*k == 'Y' || *k == 'y') {
        if (!recordStillThere("Nothing was deleted.")) return;
        screen_.printLine();
        screen_.printLine("Deleting...");
        // As a save, on the record as it is now: the deletion changes only its own fields.
        PlayerRecord current = readPlayer(*players_, player_);
        markDeleted(current);
        writePlayer(*players_, player_, current);
        players_->sync();
        holdScreen();
        return;
      }
    }
  }

  ScreenConsole& screen_;
  FileSystem& fs_;
  Clock& clock_;
  std::ostream& errors_;
  HostEnvironment host_;
  ScreenConsole::WindowId titleWindow_ = 0, mainWindow_ = 0, pauseWindow_ = 0;
  File* players_ = nullptr;
  bool readOnly_ = false;
  std::uint64_t fileSize_ = 0;
  std::uint64_t playerCount_ = 0;
  int player_ = 0;
  PlayerRecord record_;
  std::array<std::uint8_t, PlayerRecord::kSize> asRead_{};
  EditedFields edited_;
};

}  // namespace

int runPlayerEditor(ScreenConsole& screen, FileSystem& fs, Clock& clock, std::ostream& errors,
                    const HostEnvironment& host) {
  return PlayerEditor(screen, fs, clock, errors, host).run();
}

}  // namespace km2
