/*
 * Splits a kernel release text into two numbers by consuming it from the front;
 * detectHostEnvironment feeds it what uname reports, or falls back to a fixed name and zeros.
 */
#include "plyredit/host_environment.h"

#include <sys/utsname.h>

#include <cctype>

namespace km2 {

namespace {
int leadingNumber(std::string_view& text) {
  int value = 0;
  std::size_t i = 0;
  // Digits stop once the value reaches 100000, so it never exceeds 999999 and cannot overflow an
  // int.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 100000) {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  text.remove_prefix(i);
  return value;
}
}  // namespace

HostEnvironment hostFromRelease(std::string_view name, std::string_view release) {
  HostEnvironment host;
  host.name = std::string(name);
  host.major = leadingNumber(release);
  if (!release.empty() && release.front() == '.') {
    release.remove_prefix(1);
    host.minor = leadingNumber(release);
  }
  return host;
}

HostEnvironment detectHostEnvironment() {
  utsname u{};
  if (uname(&u) != 0) return HostEnvironment{"Linux", 0, 0};
  return hostFromRelease(u.sysname, u.release);
}

}  // namespace km2
