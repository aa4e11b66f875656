// The configuration view renderers read: a table of keys, and the number
// reader every renderer uses for counts and sizes.
#include <gtest/gtest.h>

#include "framework/platform/store/config_view.h"

namespace {

TEST(ConfigView, TableAnswersLikeTheStore) {
  TableView v{{"a", "1"}, {"empty", ""}, {"forward_port3", "x"}};
  EXPECT_STREQ(v.get("missing"), "");
  EXPECT_TRUE(v.on("a"));
  EXPECT_FALSE(v.on("missing"));
  // Presence is separate from content: get returns "" for an absent key too, so only exists tells
  // the two apart.
  EXPECT_TRUE(v.exists("empty"));
  EXPECT_FALSE(v.exists("missing"));
  // A key that is present but empty still takes the fallback.
  EXPECT_STREQ(v.get_or("empty", "dflt"), "dflt");
  EXPECT_STREQ(v.nget("forward_port%d", 3), "x");
  EXPECT_TRUE(v.nmatch("x", "forward_port%d", 3));
}

TEST(ConfigView, NumbersInRangeOrTheDefault) {
  TableView v{{"n", "42"}, {"neg", "-1"}, {"big", "2147483648"}, {"junk", "12a"}, {"blank", " 5"},
              {"huge", "999999999999999999999999"}};
  EXPECT_EQ(v.get_int("n", 0, 100, 7), 42);
  // Out of range gives the default, not the nearest limit: -1 against 0..100 yields 7, not 0.
  EXPECT_EQ(v.get_int("neg", 0, 100, 7), 7);
  EXPECT_EQ(v.get_int("neg", -5, 100, 7), -1);
  EXPECT_EQ(v.get_int("big", 0, 2147483647, 7), 7);
  EXPECT_EQ(v.get_int("junk", 0, 100, 7), 7);
  // Leading space is refused, though strtol would skip it.
  EXPECT_EQ(v.get_int("blank", 0, 100, 7), 7);
  EXPECT_EQ(v.get_int("huge", 0, 100, 7), 7);
  EXPECT_EQ(v.get_int("missing", 0, 100, 7), 7);
}

}  // namespace
