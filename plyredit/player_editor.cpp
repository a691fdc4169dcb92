#include "plyredit/player_editor.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string>

#include "gamefiles/player_record.h"
#include "platform/errors.h"
#include "plyredit/towns.h"

namespace km2 {

namespace {

constexpr int kListLinesPerPage = 19;
constexpr int kBlinkingLightRed = 12 + 128;
const std::string kDashLine(61, '-');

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

// Positions and counts move by one without wrapping round at the 16-bit limits.
std::int16_t step(std::int16_t value, int by) {
  return static_cast<std::int16_t>(std::clamp(value + by, -32768, 32767));
}

class PlayerEditor {
 public:
  PlayerEditor(ScreenConsole& screen, FileSystem& fs, std::ostream& errors, const HostEnvironment& host)
      : screen_(screen), fs_(fs), errors_(errors), host_(host) {}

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
      std::optional<File> players = fs_.openIfExists("players.kmr", OpenMode::Binary, Share::DenyNone);
      if (!players) fail("Error: File 'PLAYERS.KMR' could not be opened", kEditorFileNotOpened);
      players_ = &*players;
      fileSize_ = players->size();
      playerCount_ = playerCountForFileSize(fileSize_);
      try {
        mainMenu();
      } catch (const InputEnded&) {
        // A closed input quits, as Q does.
      }
      players->close();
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
  [[noreturn]] void fail(const std::string& message, int status) {
    errors_ << message << "\n";
    throw EditorExit{status};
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

  void pause() {
    screen_.selectWindow(pauseWindow_);
    screen_.setColours(15, 0);
    screen_.clearScreen();
    screen_.setColours(15, 5);
    screen_.print("[Pause]");
    key();
    screen_.selectWindow(mainWindow_);
  }

  void mainMenu() {
    for (;;) {
      title("Kestrelmoor ][ Player Editor v" + std::string(kEditorVersion) + " running under " + host_.name + " v" +
            std::to_string(host_.major) + "." + std::to_string(host_.minor));
      screen_.setColours(7, 0);
      screen_.clearScreen();
      screen_.printLine();
      for (const char* line : {"[L]ist Players", "[E]dit Player", "[D]elete Player", "[Q]uit"}) screen_.printLine(line);
      const std::optional<int> k = menuChoice();
      if (!k) continue;
      switch (std::toupper(*k)) {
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
    screen_.setColours(7, 0);
    screen_.clearScreen();
    listHeading();
    int written = 0;
    for (std::uint64_t slot = 1; (slot - 1) * PlayerRecord::kSlotSize < fileSize_; ++slot) {
      const PlayerRecord r = readPlayer(*players_, static_cast<int>(slot));
      if (r.isDeleted()) continue;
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
        pause();
        screen_.setColours(7, 0);
        screen_.clearScreen();
        listHeading();
      }
    }
    screen_.setColour(10);
    screen_.printLine(kDashLine);
    pause();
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
  }

  // The player number; false when 0 was entered. Reads the record and shows its card.
  bool askPlayer(const char* prompt, int pastEndStatus) {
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
          actionDone("Player Given 9999 turns", 14);
          break;
        case 'T':
          record_.minutesLeft = 199;
          actionDone("Player Given 199 minutes", 14);
          break;
        case 'K':
          record_.keys = step(record_.keys, 1);
          actionDone("Player Given an extra key", 14);
          break;
        case 'D':
          moveOneSquare();
          break;
        case 'S':
          screen_.printLine();
          screen_.printLine("Saving...");
          writePlayer(*players_, player_, record_);
          // Saved, also through a power cut.
          players_->sync();
          return true;
        default:
          return true;
      }
    }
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
      actionDone("Player Successfully moved to Frigate", 14);
    } else {
      actionDone("Error: Player has no Frigate on record", kBlinkingLightRed);
    }
  }

  void moveToStartingTown() {
    std::optional<File> towns = fs_.openIfExists("towns.kmr", OpenMode::Input, Share::DenyNone);
    if (!towns) fail("Error: File 'TOWNS.KMR' could not be opened", kEditorFileNotOpened);
    const std::optional<TownRecord> town = findStartingTown(*towns);
    towns->close();
    if (!town) {
      // A town file without a town leaves the player where it is.
      actionDone("Error: No town on record", kBlinkingLightRed);
      return;
    }
    record_.mapX = static_cast<std::int16_t>(town->x);
    record_.mapY = static_cast<std::int16_t>(town->y);
    record_.locationStatus = 0;
    actionDone(
        "Player Successfully moved to " + std::to_string(town->x) + ", " + std::to_string(town->y) + " - " + town->name,
        14);
  }

  void changeOwnerName() {
    screen_.printLine();
    screen_.print("Enter new owner name: ");
    std::string buffer(30, ' ');
    std::size_t i = 0;
    while (i < buffer.size()) {
      const int k = screen_.readKey();
      if (k == kKeyEnter || k == '\n') {
        // Enter on a terminal, the line end of piped input.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(i), buffer.end(), ' ');
        break;
      }
      if (k == kKeyEscape) {
        buffer = record_.ownerName;
        break;
      }
      if (k == kKeyBackspace) {
        if (i > 0) {
          screen_.print("\b \b");
          --i;
        }
      } else if (k == 0) {
        screen_.readKey();
      } else if (k >= 32) {
        // Control bytes would end up in the game's screens and drop files; they are not taken.
        buffer[i++] = static_cast<char>(k);
        screen_.print(std::string(1, static_cast<char>(k)));
      }
    }
    screen_.newLine();
    const auto zero = buffer.find('\0');
    if (zero != std::string::npos) std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(zero), buffer.end(), ' ');
    record_.ownerName = buffer;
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
          break;
        case 1:
          record_.altX = step(record_.altX, d->dx);
          record_.altY = step(record_.altY, d->dy);
          break;
        case 2:
          record_.frigateX = step(record_.frigateX, d->dx);
          record_.frigateY = step(record_.frigateY, d->dy);
          record_.mapX = step(record_.mapX, d->dx);
          record_.mapY = step(record_.mapY, d->dy);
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
        return;
      }
      if (*k == 'Y' || *k == 'y') {
        screen_.printLine();
        screen_.printLine("Deleting...");
        markDeleted(record_);
        writePlayer(*players_, player_, record_);
        players_->sync();
        return;
      }
    }
  }

  ScreenConsole& screen_;
  FileSystem& fs_;
  std::ostream& errors_;
  HostEnvironment host_;
  ScreenConsole::WindowId titleWindow_ = 0, mainWindow_ = 0, pauseWindow_ = 0;
  File* players_ = nullptr;
  std::uint64_t fileSize_ = 0;
  std::uint64_t playerCount_ = 0;
  int player_ = 0;
  PlayerRecord record_;
};

}  // namespace

int runPlayerEditor(ScreenConsole& screen, FileSystem& fs, std::ostream& errors, const HostEnvironment& host) {
  return PlayerEditor(screen, fs, errors, host).run();
}

}  // namespace km2
