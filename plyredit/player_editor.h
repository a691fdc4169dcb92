// The sysop's player editor: lists, edits and deletes the records of
// players.kmr in the current directory on the full-screen console.
#pragma once

#include <ostream>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/screen_console.h"
#include "plyredit/host_environment.h"

namespace km2 {

inline constexpr const char* kEditorVersion = "1.03";

// Exit statuses of the editor.
enum EditorStatus : int {
  kEditorQuit = 0,
  kEditorFileNotOpened = 1,
  kEditorEditEnded = 2,  // 0 at the edit prompt, or an edit position past the end of the file
  kEditorDeletePastEnd = 3,
};

// Runs the editor until it ends; file errors go to errors. The clock holds the
// "Saving..." of a save and the like on the screen for a moment. Returns the exit status.
int runPlayerEditor(ScreenConsole& screen, FileSystem& fs, Clock& clock, std::ostream& errors,
                    const HostEnvironment& host);

}  // namespace km2
