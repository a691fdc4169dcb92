#include "tools/castles/battle.h"

#include <gtest/gtest.h>

namespace km2 {
namespace {}  // namespace
}  // namespace km2
