#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/file_system.h"
#include "platform/terminal_screen.h"
#include "plyredit/host_environment.h"
#include "plyredit/player_editor.h"

int main() {
  int status = 0;
  // File errors go to standard error once the terminal is back in its own mode, below the last screen.
  std::ostringstream errors;
  {
    km2::TerminalScreen terminal;
    km2::ScreenConsole& console = terminal.console();
    km2::FileSystem fs(std::filesystem::current_path(), [&console](const std::string& path) {
      console.printLine("Waiting for " + path + " - locked by another program...");
      console.present();
    });
    status = km2::runPlayerEditor(console, fs, errors, km2::detectHostEnvironment());
    console.present();
  }
  std::cerr << errors.str();
  return status;
}
