#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/disk_file_system.h"
#include "platform/file_system.h"
#include "platform/terminal_screen.h"
#include "plyredit/host_environment.h"
#include "plyredit/player_editor.h"

int main(int argc, char** argv) {
  // As every Linux program answers them; the editor itself takes no arguments.
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version")) {
    std::cout << "Kestrelmoor ][ Player Editor v" << km2::kEditorVersion << "\n";
    if (std::string_view(argv[1]) == "--help") {
      std::cout << "Run plyredit in the game directory, where players.kmr and towns.kmr are, to list, edit and\n"
                   "delete the player records. Exit status: 0 after Q, 1 when a file cannot be opened, 2 or 3\n"
                   "when an edit or a delete names a player past the end of the file.\n";
    }
    return 0;
  }
  int status = 0;
  // File errors go to standard error once the terminal is back in its own mode, below the last screen.
  std::ostringstream errors;
  {
    km2::TerminalScreen terminal;
    km2::ScreenConsole& console = terminal.console();
    km2::DiskFileSystem fs(
        std::filesystem::current_path(),
        [&console](const std::string& path) {
          console.printLine("Waiting for " + path + " - locked by another program...");
          console.present();
        },
        {}, km2::gameFileLocksFromEnvironment());
    status = km2::runPlayerEditor(console, fs, errors, km2::detectHostEnvironment());
    console.present();
  }
  std::cerr << errors.str();
  return status;
}
