/*
 * Edits the configuration in text menus and writes it back only when asked. A menu typically draws
 * its screen from the current values, waits for one key, acts on it and draws again, so a change
 * shows at the next pass. The menus change a private copy, which save() writes to km2.cfg from the
 * main menu, while the settings of a node have their own file and are written from the node's own
 * screen. A file error there does not end the editor: it leaves a message in problem_, which the
 * next call of showProblem prints once. A closed input leaves the menus by exception.
 */
#include "tools/setup/setup_editor.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <string>

#include "platform/dos_path.h"
#include "platform/errors.h"
#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/core/program_end.h"
#include "tools/packets/league_options.h"
#include "tools/setup/node_settings.h"

namespace km2 {

namespace {

constexpr std::string_view kConfigFile = "km2.cfg";
// Both the longest entry and the length the field is padded to when stored, so an entry is not cut
// again.
constexpr std::size_t kTextWidth = 50;
constexpr std::size_t kAddressWidth = 20;
// The entry of a checked value: a 32-bit number with its sign, or a short answer that its check decides on.
constexpr std::size_t kCheckedWidth = 11;
constexpr int kHelpRow = 25;
constexpr std::size_t kHelpWidth = 79;

// The stored number is the index, in this table and the two below, so the order is part of the
// file formats.
const char* const kDropFileNames[] = {"DORINFOx.DEF", "DOOR.SYS"};
const char* const kHandshakeNames[] = {"None", "XON/XOFF", "CTS/RTS", "XON/XOFF and CTS/RTS"};
const char* const kYesNoNames[] = {"No", "Yes"};

// A fixed-width field as shown: up to its first zero byte (a field never set), without the padding.
std::string shown(const std::string& field) { return trimRight(field.substr(0, field.find('\0'))); }

// A record may hold a number without a name; that shows as blank instead of reading past the
// table.
std::string nameOf(const char* const* names, int count, int index) {
  return index >= 0 && index < count ? names[index] : "";
}

// The typed number rounded to a whole one, or fallback when it lies outside low..high.
long long checkedNumber(const std::string& typed, long long low, long long high, long long fallback) {
  // Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
  const double value = std::nearbyint(parseLeadingNumber(typed));
  // The test is negated so that a value that is not a number fails it too, and it comes before the
  // cast, which is undefined for a double beyond the range of long long.
  if (!(value >= static_cast<double>(low) && value <= static_cast<double>(high))) return fallback;
  return static_cast<long long>(value);
}

bool onlyBlanks(const std::string& field) {
  // The length 2 is given because a plain literal would end at its zero byte; an empty field
  // counts as blank.
  return field.find_first_not_of(std::string_view(" \0", 2)) == std::string::npos;
}

bool isTagEnd(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// Upper case, trimmed; anything but one or two characters with a digit or letter at both ends is no tag.
std::string checkedLeagueTag(const std::string& typed) {
  // Upper case must come first, as isTagEnd knows no lower-case letters: " k2 " becomes "K2",
  // while "A-" and "ABC" give the empty string. With two characters at most, the ends are the
  // whole tag.
  const std::string tag = trim(toUpperAscii(typed));
  if (tag.empty() || tag.size() > 2 || !isTagEnd(tag.front()) || !isTagEnd(tag.back())) return "";
  return tag;
}

// One run of the editor. config_ holds the edits and asRead_ the bytes they started from;
// comparing the two decides whether a quit has to ask. The screen, file system and clock are
// references and must outlive it.
class SetupEditor {
 public:
  SetupEditor(ScreenConsole& screen, FileSystem& fs, Clock& clock, const ConfigRecord& config)
      : screen_(screen), fs_(fs), clock_(clock), config_(config), asRead_(encodeConfig(config)) {}

  void run() {
    try {
      mainMenu();
    } catch (const InputEnded&) {
      // A closed input quits without saving.
    }
    // The last lines printed, such as "Done!" from save(), are presented here, as save() itself
    // does not present them.
    screen_.present();
  }

 private:
  void frame(const std::string& title) {
    screen_.selectWindow(ScreenConsole::kWholeScreen);
    screen_.setColours(7, 0);
    screen_.clearScreen();
    screen_.setColours(15, 4);
    screen_.printLine(title);
    screen_.setColours(7, 0);
    screen_.printLine();
  }

  void closingLines(std::initializer_list<const char*> lines) {
    screen_.printLine();
    screen_.setColour(3);
    for (const char* line : lines) screen_.printLine(line);
  }

  // A file that could not be read or written: the file (from the game directory) and the
  // system's cause, and what became of the edits, shown on the next screen above its key prompt.
  void fileProblem(const std::string& what, const DosError& e, const std::string& kept) {
    // An error that carries no file name has only its own text to show.
    const std::string cause = e.file().empty() ? e.what() : causeLine(e.file(), e.cause(), fs_.currentDir());
    problem_ = FileProblem{"Error: " + what, cause, kept};
  }

  void showProblem() {
    if (!problem_) return;
    screen_.setColour(12);
    screen_.printLine(problem_->what);
    screen_.printLine(problem_->cause);
    screen_.setColour(14);
    if (!problem_->kept.empty()) screen_.printLine(problem_->kept);
    screen_.printLine();
    // Cleared once shown, so the message is gone when the menu draws itself again.
    problem_.reset();
  }

  // "Which ->", a key in upper case, echoed; an extended key gives 0.
  int whichKey() {
    screen_.setColour(10);
    screen_.print("Which ->");
    return whichKeyAnswer();
  }

  void helpLine(const std::string& help) { screen_.putText(1, kHelpRow, padRight(help, kHelpWidth), 0, 7); }

  // The field's entry, holding its current value; nullopt when the value stays: Escape, or
  // Enter on the value as it was, which so keeps a field never set as it is.
  std::optional<std::string> askValue(const std::string& help, const std::string& prompt, const std::string& current,
                                      std::size_t width) {
    screen_.printLine();
    helpLine(help);
    screen_.setColour(7);
    screen_.print(prompt);
    std::optional<std::string> typed = screen_.editLine(current, width);
    // Escape gives nullopt, which equals no string and is returned as it is. An unchanged entry
    // must not be stored: padding it would turn the zero bytes of a field never set into blanks,
    // and changed() would see an edit.
    if (typed == current) return std::nullopt;
    return typed;
  }

  // A number outside low to high is replaced by the fallback, not moved to the nearer limit: 200
  // minutes per character become 60, not 199. The limits have to fit Number, as the cast does not
  // check.
  template <typename Number>
  void askNumber(Number& field, const std::string& help, const std::string& prompt, long long low, long long high,
                 long long fallback) {
    if (const auto typed = askValue(help, prompt, std::to_string(field), kCheckedWidth)) {
      field = static_cast<Number>(checkedNumber(*typed, low, high, fallback));
    }
  }

  void askText(std::string& field, const std::string& help, const std::string& prompt, std::size_t width) {
    if (const auto typed = askValue(help, prompt, shown(field), width)) field = padRight(*typed, width);
  }

  // The encoded bytes are compared, not the edits counted, so a value changed and then changed
  // back is no change.
  bool changed() const { return encodeConfig(config_) != asRead_; }

  // Q after changes: they are thrown away only when the sysop says so.
  bool discardConfirmed() {
    screen_.setColour(7);
    screen_.printLine();
    screen_.print("Discard changes? (y/N) ");
    // Keys typed ahead of the question do not answer it.
    screen_.dropTypeahead();
    const int key = whichKeyAnswer();
    // Any other key, Enter included, keeps the changes.
    return key == 'Y';
  }

  // A key in upper case, echoed, and the line ended; an extended key gives 0.
  int whichKeyAnswer() {
    int key = screen_.readKey();
    if (key == 0) {
      // An extended key arrives as 0 and a second code, which is taken off here; left in place it
      // would count as the next answer.
      screen_.readKey();
    } else {
      key = std::toupper(key);
      if (key >= 32) screen_.print(std::string(1, static_cast<char>(key)));
    }
    screen_.newLine();
    return key;
  }

  // Returns after a quit that had no changes or was confirmed, or after a successful save;
  // anything else draws the menu again, with the message of a failed save above the prompt.
  void mainMenu() {
    for (;;) {
      frame("Kestrelmoor II Setup");
      for (const char* line :
           {"[B] BBS Details", "[G] Game Options", "[I] Inter-BBS Details", "[N] Node Setup", "[P] Paths"}) {
        screen_.printLine(line);
      }
      closingLines({"[Q] Quit with NO save", "[S] Save changes and Quit"});
      screen_.printLine();
      showProblem();
      helpLine("INBOUND, OUTBOUND and MSG wait until SETUP is left: it holds km2tools.lck");
      switch (whichKey()) {
        case 'B':
          bbsDetails();
          break;
        case 'G':
          gameOptions();
          break;
        case 'I':
          interBbsOptions();
          break;
        case 'N':
          nodeSetup();
          break;
        case 'P':
          paths();
          break;
        case 'Q':
          if (!changed() || discardConfirmed()) return;
          break;
        case 'S':
          if (save()) return;
          break;
        default:
          break;
      }
    }
  }

  // False when km2.cfg could not be written: the edits stay, to be saved again once the cause is mended.
  bool save() {
    // A record written by another program may hold options that would stop every OUTBOUND of the coordinator.
    if (const std::optional<std::string> beyond = optionBeyondThePackets(config_)) {
      // Nothing has been written yet: km2.cfg stays as it was and the edits stay in config_.
      problem_ =
          FileProblem{"Error: km2.cfg not saved", *beyond, "Mend it on the Game Options screen (G), then save with S."};
      return false;
    }
    screen_.setColour(14);
    screen_.printLine("Saving....");
    try {
      writeConfigFile(fs_, kConfigFile, config_);
      // "Done!" means a power cut now leaves the new file.
      fs_.syncDirectory(dosDirectoryOf(kConfigFile));
    } catch (const DosError& e) {
      const std::string kept = "Your changes are kept: mend the cause, then save again with S.";
      if (!e.file().empty() && e.file() != fs_.resolve(kConfigFile)) {
        // The new km2.cfg is written beside the old one, then renamed over it: the directory must take a new file.
        problem_ = FileProblem{"Error: km2.cfg could not be saved: the game directory takes no new file",
                               e.file().parent_path().string() + ": " + e.cause(), kept};
      } else {
        fileProblem("km2.cfg could not be saved", e, kept);
      }
      return false;
    }
    // Presented before the pause, so that "Saving...." is seen during that second.
    screen_.present();
    clock_.sleepSeconds(1);
    screen_.setColour(12);
    screen_.printLine("Done!");
    return true;
  }

  // Edits go straight into config_ and are not saved on leaving; P only returns to the main menu,
  // where S writes them and Q asks before dropping them.
  void bbsDetails() {
    for (;;) {
      frame("BBS DETAILS");
      screen_.printLine("[A] BBS Name              : " + shown(config_.bbsName));
      screen_.printLine("[B] Sysop Name            : " + shown(config_.sysopName));
      screen_.printLine("[D] Drop File Type        : " + nameOf(kDropFileNames, 2, config_.dropFileType));
      closingLines({"[P] Previous Menu"});
      switch (whichKey()) {
        case 'A':
          askText(config_.bbsName, "Name of your system", "New BBS Name:", kTextWidth);
          break;
        case 'B':
          askText(config_.sysopName, "Sysop's Name", "New Sysop Name:", kTextWidth);
          break;
        case 'D':
          if (const auto answer = askValue(
                  "The type of file that contains BBS information",
                  "Drop File Type 0=DORINFOx.DEF 1=DOOR.SYS : ", std::to_string(config_.dropFileType), kCheckedWidth)) {
            // Unlike askNumber, this moves a number to the nearer limit: 7 becomes 1 and -3
            // becomes 0.
            const double typed = std::nearbyint(parseLeadingNumber(*answer));
            config_.dropFileType = static_cast<std::int16_t>(typed > 1 ? 1 : typed < 0 ? 0 : typed);
          }
          break;
        case 'P':
          return;
        default:
          break;
      }
    }
  }

  // A one-letter field as its entry starts: empty for a blank or a field never set.
  static std::string letterValue(char c) { return c == ' ' || c == '\0' ? "" : std::string(1, c); }

  // Y/N answers: upper case; a longer answer is the fallback, an empty one a blank.
  void askYesNo(char& field, const std::string& help, const std::string& prompt, char fallback) {
    // nullopt leaves the field untouched, so a zero byte stays a zero byte until something is
    // typed.
    const auto typed = askValue(help, prompt, letterValue(field), kCheckedWidth);
    if (!typed) return;
    const std::string answer = toUpperAscii(*typed);
    // The hemisphere uses this too, with N and S: "s" gives 'S', and an entry cleared to nothing
    // gives a blank.
    field = answer.size() > 1 ? fallback : answer.empty() ? ' ' : answer[0];
  }

  void gameOptions() {
    for (;;) {
      frame("GAME OPTIONS");
      // signedText starts a number that is not negative with a space, so the labels of numbers end
      // at the colon and those of letters add a space.
      const auto number = [](std::int16_t n) { return signedText(n); };
      // A zero byte, as in a field never set, is shown as a blank so that none reaches the screen.
      const auto letter = [](char c) { return std::string(1, c == '\0' ? ' ' : c); };
      screen_.printLine("[A] Seasons follow date (Y/N)         : " + letter(config_.seasonsFollowDate));
      screen_.printLine("[B] Hemisphere                        : " + letter(config_.hemisphere));
      screen_.printLine("[C] Inactivity Days                   :" + number(config_.inactivityDays));
      screen_.printLine("[D] Max time per character            :" + number(config_.maxTimePerCharacter));
      screen_.printLine("[E] Number of turns per character    *:" + number(config_.turnsPerCharacter));
      screen_.printLine("[G] Wait till next day when die (Y/N)*: " + letter(config_.deadPlayersWait));
      screen_.printLine("[H] Number of jousts per day         *:" + number(config_.joustsPerDay));
      screen_.printLine("[I] Number of duels per day          *:" + number(config_.duelsPerDay));
      screen_.printLine("[J] Distance between castles         *:" + number(config_.distanceBetweenCastles));
      screen_.printLine();
      screen_.setColour(4);
      screen_.printLine("* = Set by coordinator when operating in Inter-BBS Mode");
      closingLines({"[P] Previous Menu"});
      switch (whichKey()) {
        case 'A':
          askYesNo(config_.seasonsFollowDate, "Seasons in Kestrelmoor II can follow the date or change every month",
                   "Seasons follow date (Y/N) :", 'Y');
          break;
        case 'B':
          askYesNo(config_.hemisphere, "What hemisphere do you wish the seasons to follow?",
                   "[N]orthern or [S]outhern Hemisphere :", 'N');
          break;
        case 'C':
          // The one number on this screen that may be 0, which means that no player is deleted;
          // 1000 lies outside the range and gives 50.
          askNumber(config_.inactivityDays,
                    "The number of days of inactivity before a player will be deleted (0=never)",
                    "Days if inactivity before deletion : ", 0, 999, 50);
          break;
        case 'D':
          askNumber(config_.maxTimePerCharacter, "A player may not spend any more time than this per character",
                    "Max time per character in mins (199 Max) : ", 1, 199, 60);
          break;
        case 'E':
          askNumber(config_.turnsPerCharacter, "Number of turns a player may use per day (default=1500)",
                    "Number of turns per character (9999 Max) : ", 1, 9999, 1500);
          break;
        case 'G':
          if (const auto answer = askValue(
                  "Players that die will not be permitted to play until the next day",
                  "Dead players wait till next day (Y/N) :", letterValue(config_.deadPlayersWait), kCheckedWidth)) {
            // Only n or N gives 'N'; any other changed answer, also an emptied one, gives 'Y'.
            // askYesNo would store a blank for the latter.
            config_.deadPlayersWait = toUpperAscii(*answer) == "N" ? 'N' : 'Y';
          }
          break;
        case 'H':
          askNumber(config_.joustsPerDay, "The number of jousts permitted per player per day (6=default)",
                    "Number of jousts per day : ", 1, 99, 6);
          break;
        case 'I':
          askNumber(config_.duelsPerDay, "The number of duels permitted per player per day (3=default)",
                    "Number of duels per day : ", 1, 99, 3);
          break;
        case 'J':
          askNumber(config_.distanceBetweenCastles, "The minimum distance which castles must be spaced (20=default)",
                    "Distance between castles:", 1, 200, 20);
          break;
        case 'P':
          return;
        default:
          break;
      }
    }
  }

  // A path is stored as typed, without a look at the disk. nodeSetup depends on the first one: it
  // goes no further while gamePath is blank.
  void paths() {
    for (;;) {
      frame("PATHS");
      screen_.printLine("[A] Kestrelmoor II Path: " + shown(config_.gamePath));
      screen_.printLine("[B] Inbound File Path  : " + shown(config_.inboundPath));
      screen_.printLine("[C] Outbound Mail Path : " + shown(config_.outboundMailPath));
      closingLines({"[P] Previous Menu"});
      screen_.printLine();
      switch (whichKey()) {
        case 'A':
          askText(config_.gamePath, "Path to where all Kestrelmoor II system files are located",
                  "New Kestrelmoor II Path:", kTextWidth);
          break;
        case 'B':
          askText(config_.inboundPath, "Path to where all inbound Inter-BBS files can be found",
                  "New Inbound File Path:", kTextWidth);
          break;
        case 'C':
          askText(config_.outboundMailPath, "Path to where all outbound Inter-BBS .MSG netmail files will be stored",
                  "New Outbound Mail Path:", kTextWidth);
          break;
        case 'P':
          return;
        default:
          break;
      }
    }
  }

  void interBbsOptions() {
    for (;;) {
      frame("INTER-BBS OPTIONS");
      screen_.printLine("[A] Mailer Type                 : " + shown(config_.mailerType));
      screen_.printLine("[B] League Tag (2 chars)        : " + shown(config_.leagueTag));
      screen_.printLine("[C] BBS Address                 : " + shown(config_.bbsAddress));
      closingLines({"[P] Previous Menu"});
      switch (whichKey()) {
        case 'A':
          mailerMenu();
          break;
        case 'B':
          if (const auto typed =
                  askValue("An individual two character code identifing the Kestrelmoor II league",
                           "Inter-BBS League Tag (2 chars) : ", shown(config_.leagueTag), kCheckedWidth)) {
            // A refused tag comes back empty and is stored as two blanks. The entry is wider than
            // two characters so that "ABC" is refused instead of being cut to "AB".
            config_.leagueTag = padRight(checkedLeagueTag(*typed), 2);
          }
          break;
        case 'C':
          if (const auto typed = askValue("The address of the BBS as found in the NODE.KMR file",
                                          "BBS Address : ", shown(config_.bbsAddress), kAddressWidth)) {
            config_.bbsAddress = padRight(trim(toUpperAscii(*typed)), kAddressWidth);
          }
          break;
        case 'P':
          return;
        default:
          break;
      }
    }
  }

  void mailerMenu() {
    frame("Mailer Type");
    for (const char* line : {"[B]inkley", "[F]rontdoor/D'Bridge", "[N]one"}) screen_.printLine(line);
    helpLine("Type of front end mailer for inter-bbs operation");
    const int key = whichKey();
    // N and every other key but B and F store "[None]"; the choice is made at once, without a
    // loop.
    const char* mailer = key == 'B' ? "Binkley" : key == 'F' ? "Frontdoor/D'Bridge" : "[None]";
    config_.mailerType = padRight(mailer, kAddressWidth);
  }

  void nodeSetup() {
    for (;;) {
      frame("NODE SETUP");
      if (onlyBlanks(config_.gamePath)) {
        screen_.setColour(12);
        screen_.printLine("Kestrelmoor II path not setup - Enter [P]aths first");
        // Presented by hand, as the message has to stand during the pause that follows.
        screen_.present();
        clock_.sleepSeconds(4);
        // What was typed while the message stood was typed blind: it must not run on the main menu.
        screen_.dropTypeahead();
        return;
      }
      // A read that failed in editNode is reported here, after its return.
      showProblem();
      screen_.setColour(7);
      screen_.print("Enter Node Number (0=exit)");
      const double node = std::nearbyint(parseLeadingNumber(screen_.readLine()));
      // The number stays a double until both limits are checked, so that a huge entry is never
      // cast. Not a number, 0 and below, and 0.5, which rounds to 0, all leave.
      if (!(node >= 1)) return;
      // A record number of millions would grow km2nodes.cfg to gigabytes; no BBS has that many nodes.
      if (node > kMaxNode) continue;
      editNode(static_cast<int>(node));
    }
  }

  // Edits a copy of one node's record, apart from config_: S writes it to km2nodes.cfg at once,
  // and a later quit without saving from the main menu does not undo that.
  void editNode(int node) {
    NodeSettings s;
    try {
      s = readNodeSettings(fs_, node);
    } catch (const DosError& e) {
      fileProblem("km2nodes.cfg could not be read", e, "");
      return;
    }
    // Taken after the read has turned values out of range into 0, so such a record alone does not
    // count as an edit.
    const NodeSettings asRead = s;
    for (;;) {
      screen_.setColours(7, 0);
      screen_.clearScreen();
      screen_.setColour(13);
      screen_.printLine("Node" + signedText(node));
      screen_.setColour(7);
      screen_.printLine();
      screen_.printLine("[A] Comport             :" + signedText(s.comport));
      screen_.printLine("[B] IRQ                 :" + signedText(s.irq));
      screen_.printLine("[C] Locked Baud         :" + signedText(s.lockedBaud));
      screen_.printLine("[D] Handshake           : " + nameOf(kHandshakeNames, 4, s.handshake));
      screen_.printLine("[E] Use Fossil          : " + nameOf(kYesNoNames, 2, s.useFossil));
      closingLines({"[Q] Quit with no save", "[S] Save this Node information"});
      screen_.printLine();
      showProblem();
      switch (whichKey()) {
        case 'A':
          // The highest port to type is 99, but a stored 100 survives as long as the entry is left
          // unchanged, since askValue then returns nothing.
          askNumber(s.comport, "Enter comport (0=local, 1=COM1, etc)", "Comport for this node:", 0, 99, 0);
          break;
        case 'B':
          askNumber(s.irq, "This setting should be default unless non-standard IRQ's are used",
                    "IRQ for this node (0=default)", 0, 15, 0);
          break;
        case 'C':
          // The same limit applies when the record is read, so a rate accepted here does not come
          // back as 0.
          askNumber(s.lockedBaud, "Enter the baud rate at which the port is locked",
                    "Locked Baud Rate (0=not locked):", 0, NodeSettings::kMaxLockedBaud, 0);
          break;
        case 'D':
          askNumber(s.handshake, "The handshake type determines the buffering type between the PC and modem",
                    "Handshake (0=none, 1=XON/XOFF, 2=CTS/RTS and 3=XON/XOFF&CTS/RTS):", 0, 3, 0);
          break;
        case 'E':
          askNumber(s.useFossil, "A Fossil driver provides extra com features and must be previously installed",
                    "Use Fossil (0=no, 1=yes):", 0, 1, 0);
          break;
        case 'S':
          try {
            writeNodeSettings(fs_, node, s);
          } catch (const DosError& e) {
            fileProblem("km2nodes.cfg could not be written", e,
                        "This node's changes are kept: mend the cause, then save again with S.");
            // This break leaves the switch, not the loop: the screen is drawn again with the
            // edits, and showProblem gives the cause.
            break;
          }
          return;
        case 'Q':
          if (s == asRead || discardConfirmed()) return;
          break;
        default:
          break;
      }
    }
  }

  ScreenConsole& screen_;
  FileSystem& fs_;
  Clock& clock_;
  // A copy: the caller's record keeps its values even after a save.
  ConfigRecord config_;
  std::array<std::uint8_t, ConfigRecord::kSize> asRead_;
  struct FileProblem {
    std::string what, cause, kept;
  };
  // Holds one message at most; a newer one replaces it.
  std::optional<FileProblem> problem_;
};

}  // namespace

void editSetup(ScreenConsole& screen, FileSystem& fs, Clock& clock, const ConfigRecord& config) {
  SetupEditor(screen, fs, clock, config).run();
}

}  // namespace km2
