#include "tools/setup/setup_editor.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <string>

#include "platform/dos_path.h"
#include "platform/errors.h"
#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/packets/league_options.h"
#include "tools/setup/node_settings.h"

namespace km2 {

namespace {

constexpr std::string_view kConfigFile = "km2.cfg";
constexpr std::size_t kTextWidth = 50;
constexpr std::size_t kAddressWidth = 20;
constexpr int kHelpRow = 25;
constexpr std::size_t kHelpWidth = 79;

const char* const kDropFileNames[] = {"DORINFOx.DEF", "DOOR.SYS"};
const char* const kHandshakeNames[] = {"None", "XON/XOFF", "CTS/RTS", "XON/XOFF and CTS/RTS"};
const char* const kYesNoNames[] = {"No", "Yes"};

// A fixed-width field as shown: up to its first zero byte (a field never set), without the padding.
std::string shown(const std::string& field) { return trimRight(field.substr(0, field.find('\0'))); }

std::string nameOf(const char* const* names, int count, int index) {
  return index >= 0 && index < count ? names[index] : "";
}

// The typed number rounded to a whole one, or fallback when it lies outside low..high.
long long checkedNumber(const std::string& typed, long long low, long long high, long long fallback) {
  const double value = std::nearbyint(parseLeadingNumber(typed));
  if (!(value >= static_cast<double>(low) && value <= static_cast<double>(high))) return fallback;
  return static_cast<long long>(value);
}

bool onlyBlanks(const std::string& field) {
  return field.find_first_not_of(std::string_view(" \0", 2)) == std::string::npos;
}

bool isTagEnd(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// Upper case, trimmed; anything but one or two characters with a digit or letter at both ends is no tag.
std::string checkedLeagueTag(const std::string& typed) {
  const std::string tag = trim(toUpperAscii(typed));
  if (tag.empty() || tag.size() > 2 || !isTagEnd(tag.front()) || !isTagEnd(tag.back())) return "";
  return tag;
}

class SetupEditor {
 public:
  SetupEditor(ScreenConsole& screen, FileSystem& fs, Clock& clock, const ConfigRecord& config)
      : screen_(screen), fs_(fs), clock_(clock), config_(config) {}

  void run() {
    try {
      mainMenu();
    } catch (const InputEnded&) {
      // A closed input quits without saving.
    }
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

  // A file that could not be read or written: the file and the system's cause, and what
  // became of the edits, shown on the next screen above its key prompt.
  void fileProblem(const std::string& what, const DosError& e, const std::string& kept) {
    problem_ = FileProblem{"Error: " + what, e.what(), kept};
  }

  void showProblem() {
    if (!problem_) return;
    screen_.setColour(12);
    screen_.printLine(problem_->what);
    screen_.printLine(problem_->cause);
    screen_.setColour(14);
    if (!problem_->kept.empty()) screen_.printLine(problem_->kept);
    screen_.printLine();
    problem_.reset();
  }

  // "Which ->", a key in upper case, echoed; an extended key gives 0.
  int whichKey() {
    screen_.setColour(10);
    screen_.print("Which ->");
    int key = screen_.readKey();
    if (key == 0) {
      screen_.readKey();
    } else {
      key = std::toupper(key);
      if (key >= 32) screen_.print(std::string(1, static_cast<char>(key)));
    }
    screen_.newLine();
    return key;
  }

  void helpLine(const std::string& help) { screen_.putText(1, kHelpRow, padRight(help, kHelpWidth), 0, 7); }

  std::string askValue(const std::string& help, const std::string& prompt) {
    screen_.printLine();
    helpLine(help);
    screen_.setColour(7);
    screen_.print(prompt);
    return screen_.readLine();
  }

  long long askNumber(const std::string& help, const std::string& prompt, long long low, long long high,
                      long long fallback) {
    return checkedNumber(askValue(help, prompt), low, high, fallback);
  }

  std::string askText(const std::string& help, const std::string& prompt, std::size_t width) {
    return padRight(askValue(help, prompt), width);
  }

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
          return;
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
      fileProblem("km2.cfg could not be saved", e, "Your changes are kept: mend the cause, then save again with S.");
      return false;
    }
    screen_.present();
    clock_.sleepSeconds(1);
    screen_.setColour(12);
    screen_.printLine("Done!");
    return true;
  }

  void bbsDetails() {
    for (;;) {
      frame("BBS DETAILS");
      screen_.printLine("[A] BBS Name              : " + shown(config_.bbsName));
      screen_.printLine("[B] Sysop Name            : " + shown(config_.sysopName));
      screen_.printLine("[D] Drop File Type        : " + nameOf(kDropFileNames, 2, config_.dropFileType));
      closingLines({"[P] Previous Menu"});
      switch (whichKey()) {
        case 'A':
          config_.bbsName = askText("Name of your system", "New BBS Name:", kTextWidth);
          break;
        case 'B':
          config_.sysopName = askText("Sysop's Name", "New Sysop Name:", kTextWidth);
          break;
        case 'D': {
          const double typed = std::nearbyint(parseLeadingNumber(askValue(
              "The type of file that contains BBS information", "Drop File Type 0=DORINFOx.DEF 1=DOOR.SYS : ")));
          config_.dropFileType = static_cast<std::int16_t>(typed > 1 ? 1 : typed < 0 ? 0 : typed);
          break;
        }
        case 'P':
          return;
        default:
          break;
      }
    }
  }

  // Y/N answers: upper case; a longer answer is the fallback, an empty one a blank.
  char yesNoAnswer(const std::string& help, const std::string& prompt, char fallback) {
    const std::string answer = toUpperAscii(askValue(help, prompt));
    if (answer.size() > 1) return fallback;
    return answer.empty() ? ' ' : answer[0];
  }

  void gameOptions() {
    for (;;) {
      frame("GAME OPTIONS");
      const auto number = [](std::int16_t n) { return signedText(n); };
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
      const auto n16 = [](long long v) { return static_cast<std::int16_t>(v); };
      switch (whichKey()) {
        case 'A':
          config_.seasonsFollowDate = yesNoAnswer("Seasons in Kestrelmoor II can follow the date or change every month",
                                                  "Seasons follow date (Y/N) :", 'Y');
          break;
        case 'B':
          config_.hemisphere = yesNoAnswer("What hemisphere do you wish the seasons to follow?",
                                           "[N]orthern or [S]outhern Hemisphere :", 'N');
          break;
        case 'C':
          config_.inactivityDays =
              n16(askNumber("The number of days of inactivity before a player will be deleted (0=never)",
                            "Days if inactivity before deletion : ", 0, 999, 50));
          break;
        case 'D':
          config_.maxTimePerCharacter = n16(askNumber("A player may not spend any more time than this per character",
                                                      "Max time per character in mins (199 Max) : ", 1, 199, 60));
          break;
        case 'E':
          config_.turnsPerCharacter = n16(askNumber("Number of turns a player may use per day (default=1500)",
                                                    "Number of turns per character (9999 Max) : ", 1, 9999, 1500));
          break;
        case 'G': {
          const std::string answer =
              toUpperAscii(askValue("Players that die will not be permitted to play until the next day",
                                    "Dead players wait till next day (Y/N) :"));
          config_.deadPlayersWait = answer == "N" ? 'N' : 'Y';
          break;
        }
        case 'H':
          config_.joustsPerDay = n16(askNumber("The number of jousts permitted per player per day (6=default)",
                                               "Number of jousts per day : ", 1, 99, 6));
          break;
        case 'I':
          config_.duelsPerDay = n16(askNumber("The number of duels permitted per player per day (3=default)",
                                              "Number of duels per day : ", 1, 99, 3));
          break;
        case 'J':
          config_.distanceBetweenCastles =
              n16(askNumber("The minimum distance which castles must be spaced (20=default)",
                            "Distance between castles:", 1, 200, 20));
          break;
        case 'P':
          return;
        default:
          break;
      }
    }
  }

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
          config_.gamePath = askText("Path to where all Kestrelmoor II system files are located",
                                     "New Kestrelmoor II Path:", kTextWidth);
          break;
        case 'B':
          config_.inboundPath =
              askText("Path to where all inbound Inter-BBS files can be found", "New Inbound File Path:", kTextWidth);
          break;
        case 'C':
          config_.outboundMailPath = askText("Path to where all outbound Inter-BBS .MSG netmail files will be stored",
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
          config_.leagueTag = padRight(
              checkedLeagueTag(askValue("An individual two character code identifing the Kestrelmoor II league",
                                        "Inter-BBS League Tag (2 chars) : ")),
              2);
          break;
        case 'C':
          config_.bbsAddress = padRight(
              trim(toUpperAscii(askValue("The address of the BBS as found in the NODE.KMR file", "BBS Address : "))),
              kAddressWidth);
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
    const char* mailer = key == 'B' ? "Binkley" : key == 'F' ? "Frontdoor/D'Bridge" : "[None]";
    config_.mailerType = padRight(mailer, kAddressWidth);
  }

  void nodeSetup() {
    for (;;) {
      frame("NODE SETUP");
      if (onlyBlanks(config_.gamePath)) {
        screen_.setColour(12);
        screen_.printLine("Kestrelmoor II path not setup - Enter [P]aths first");
        screen_.present();
        clock_.sleepSeconds(4);
        return;
      }
      showProblem();
      screen_.setColour(7);
      screen_.print("Enter Node Number (0=exit)");
      const double node = std::nearbyint(parseLeadingNumber(screen_.readLine()));
      if (!(node >= 1)) return;
      // A record number of millions would grow km2nodes.cfg to gigabytes; no BBS has that many nodes.
      if (node > kMaxNode) continue;
      editNode(static_cast<int>(node));
    }
  }

  void editNode(int node) {
    NodeSettings s;
    try {
      s = readNodeSettings(fs_, node);
    } catch (const DosError& e) {
      fileProblem("km2nodes.cfg could not be read", e, "");
      return;
    }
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
      const auto n16 = [](long long v) { return static_cast<std::int16_t>(v); };
      switch (whichKey()) {
        case 'A':
          s.comport = n16(askNumber("Enter comport (0=local, 1=COM1, etc)", "Comport for this node:", 0, 99, 0));
          break;
        case 'B':
          s.irq = n16(askNumber("This setting should be default unless non-standard IRQ's are used",
                                "IRQ for this node (0=default)", 0, 15, 0));
          break;
        case 'C':
          s.lockedBaud = static_cast<std::int32_t>(askNumber("Enter the baud rate at which the port is locked",
                                                             "Locked Baud Rate (0=not locked):", 0,
                                                             NodeSettings::kMaxLockedBaud, 0));
          break;
        case 'D':
          s.handshake = n16(askNumber("The handshake type determines the buffering type between the PC and modem",
                                      "Handshake (0=none, 1=XON/XOFF, 2=CTS/RTS and 3=XON/XOFF&CTS/RTS):", 0, 3, 0));
          break;
        case 'E':
          s.useFossil = n16(askNumber("A Fossil driver provides extra com features and must be previously installed",
                                      "Use Fossil (0=no, 1=yes):", 0, 1, 0));
          break;
        case 'S':
          try {
            writeNodeSettings(fs_, node, s);
          } catch (const DosError& e) {
            fileProblem("km2nodes.cfg could not be written", e,
                        "This node's changes are kept: mend the cause, then save again with S.");
            break;
          }
          return;
        case 'Q':
          return;
        default:
          break;
      }
    }
  }

  ScreenConsole& screen_;
  FileSystem& fs_;
  Clock& clock_;
  ConfigRecord config_;
  struct FileProblem {
    std::string what, cause, kept;
  };
  std::optional<FileProblem> problem_;
};

}  // namespace

void editSetup(ScreenConsole& screen, FileSystem& fs, Clock& clock, const ConfigRecord& config) {
  SetupEditor(screen, fs, clock, config).run();
}

}  // namespace km2
