// Which files a received news record may append to.
#pragma once

#include <string_view>

namespace km2 {

// A plain file name of the game directory ending in ".log" (any case): no
// drive, no directory part, no "..", no control characters, and short enough
// for the host to hold. Any other name would let a league member append to
// this system's nodelist, hold.kmr or record files, or stop the run.
bool isPlainLogName(std::string_view name);

}  // namespace km2
