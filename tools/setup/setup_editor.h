// The setup editor: menus over the configuration record km2.cfg and the node
// settings of km2nodes.cfg. Changes to the record stay in memory until S;
// Q, or the end of the input, leaves km2.cfg as it was.
#pragma once

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/screen_console.h"
#include "tools/core/config_record.h"

namespace km2 {

// Returns once the operator has quit or saved.
void editSetup(ScreenConsole& screen, FileSystem& fs, Clock& clock, const ConfigRecord& config);

}  // namespace km2
