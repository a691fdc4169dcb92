#include "tools/rankings/owner_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km2 {
namespace {

// Owners that differ only in system, in a name's length or in one byte stay
// apart, and a full table (every slot scanned a different owner) still finds
// each one.
TEST(OwnerTable, KeepsOwnersApartByEveryPartOfTheKey) {
  OwnerTable table(6);
  const std::string brom = "Brom", bromB = "Brom B", broms = "Brom ";
  table.add(3, brom, 2);
  table.add(3, brom, 0);
  table.add(4, brom, 1);
  table.add(3, bromB, 2);
  table.add(3, broms, 0);
  table.add(3, "", 1);
  table.add(3, brom, 7);  // no kind of structure: counts nothing

  struct Case {
    int system;
    std::string_view name;
    int castles, forts, outposts;
  };
  for (const Case& c : std::vector<Case>{{3, "Brom", 1, 0, 1},
                                         {4, "Brom", 0, 1, 0},
                                         {3, "Brom B", 1, 0, 0},
                                         {3, "Brom ", 0, 0, 1},
                                         {3, "", 0, 1, 0},
                                         {5, "Brom", 0, 0, 0},
                                         {3, "Bro", 0, 0, 0}}) {
    for (const StructureCounts& counts :
         {table.countsOf(c.system, c.name), table.countsOf(OwnerTable::keyOf(c.system, c.name))}) {
      EXPECT_EQ(counts.castles, c.castles) << c.system << " " << c.name;
      EXPECT_EQ(counts.forts, c.forts) << c.system << " " << c.name;
      EXPECT_EQ(counts.outposts, c.outposts) << c.system << " " << c.name;
    }
  }
}

}  // namespace
}  // namespace km2
