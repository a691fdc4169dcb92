// The platform services that one run of a program works on, passed in so
// that tests can put a memory file system, a fixed clock or scripted draws
// in their place.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/screen_console.h"

namespace km2 {

struct Platform {
  FileSystem& fs;
  Console& console;
  Clock& clock;
  Random& random;
  // Commands that draw full-screen open their session here; a run wired
  // without a screen answers every wait as the end of the input.
  ScreenOpener openScreen = [] { return std::make_unique<EndedScreen>(); };
};

}  // namespace km2
