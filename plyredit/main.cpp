#include <filesystem>
#include <iostream>

#include "platform/file_system.h"
#include "platform/terminal_screen.h"
#include "plyredit/host_environment.h"
#include "plyredit/player_editor.h"

int main() {
  int status = 0;
  {
    km2::TerminalScreen terminal;
    km2::FileSystem fs(std::filesystem::current_path());
    status = km2::runPlayerEditor(terminal.console(), fs, std::cerr, km2::detectHostEnvironment());
    terminal.console().present();
  }
  return status;
}
