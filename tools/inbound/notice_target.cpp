/*
 * Checks the length, the extension, double dots and then each character, refusing the name at the
 * first check it fails.
 */
#include "tools/inbound/notice_target.h"

#include <algorithm>

#include "platform/dos_path.h"

namespace km2 {

bool isPlainLogName(std::string_view name) {
  constexpr std::string_view kExtension = ".log";
  constexpr std::size_t kLongestHostName = 255;
  if (name.size() <= kExtension.size() || name.size() > kLongestHostName) return false;
  if (!equalsIgnoreCase(name.substr(name.size() - kExtension.size()), kExtension)) return false;
  if (name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, bytes from 128 up would be negative and wrongly count as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || c == ':' || c == '/' || c == '\\';
  });
}

}  // namespace km2
