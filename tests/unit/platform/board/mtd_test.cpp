// Flash partitions by name from the text of /proc/mtd.
#include <gtest/gtest.h>

#include "framework/platform/board/board.h"

namespace {

// Sample partition tables are passed as text to mtd_number, which returns the number of the
// matching partition, or -1 for no match.
TEST(MtdNumber, FindsThePartitionByItsWholeQuotedName) {
  const char table[] =
      "dev:    size   erasesize  name\n"
      "mtd0: 00040000 00020000 \"RedBoot\"\n"
      "mtd1: 00200000 00020000 \"linux\"\n"
      "mtd12: 00020000 00020000 \"oops\"\n"
      "mtd3: 00020000 00020000 \"nvram\"\n";
  EXPECT_EQ(mtd_number(table, "RedBoot"), 0);
  // This is the third row, so 12 can only come from the digits after "mtd".
  EXPECT_EQ(mtd_number(table, "oops"), 12);
  EXPECT_EQ(mtd_number(table, "nvram"), 3);
  EXPECT_EQ(mtd_number(table, "nv"), -1);
  EXPECT_EQ(mtd_number(table, "name"), -1);
  EXPECT_EQ(mtd_number("", "oops"), -1);
  EXPECT_EQ(mtd_number("mtdx: 1 1 \"oops\"\n", "oops"), -1);
}

}  // namespace
