/*
 * Gives the outbound tests a context in which runOutbound has already finished.
 */
#include "tests/support/outbound_league.h"

#include "tools/outbound/outbound.h"

namespace km2::testing {

std::unique_ptr<RunContext> outboundRun(TestLeague& league, std::string_view mailer) {
  auto ctx = league.newRun(mailer);
  runOutbound(*ctx);
  return ctx;
}

}  // namespace km2::testing
