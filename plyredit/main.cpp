#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/clock.h"
#include "platform/disk_file_system.h"
#include "platform/dos_path.h"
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
  // A current directory that was deleted holds no players.kmr; found out before the terminal is touched.
  std::error_code noDirectory;
  const std::filesystem::path directory = std::filesystem::current_path(noDirectory);
  if (noDirectory) {
    std::cerr << "Error: File 'PLAYERS.KMR' could not be opened\n"
              << "the current directory: " << noDirectory.message() << "\n";
    return km2::kEditorFileNotOpened;
  }
  int status = 0;
  // File errors go to standard error once the terminal is back in its own mode, below the last screen.
  std::ostringstream errors;
  try {
    km2::TerminalScreen terminal;
    km2::ScreenConsole& console = terminal.console();
    km2::DiskFileSystem fs(
        directory,
        [&console, &directory](const std::string& path) {
          console.printLine("Waiting for " + km2::shownPath(path, directory) + " - locked by another program...");
          console.present();
        },
        {}, km2::gameFileLocksFromEnvironment());
    km2::SystemClock clock;
    status = km2::runPlayerEditor(console, fs, clock, errors, km2::detectHostEnvironment());
    console.present();
  } catch (const std::exception& e) {
    // Leaving this block has given the terminal back.
    errors << "Error: " << e.what() << "\n";
    status = km2::kEditorFileNotOpened;
  }
  std::cerr << errors.str();
  return status;
}
