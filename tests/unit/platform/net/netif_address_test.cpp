// Address arithmetic that needs no kernel: broadcast addresses and prefix
// lengths, and the refusals of the interface calls before anything reaches
// the kernel or a path under /sys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/platform/net/netif.h"

namespace {

TEST(NetifAddress, Broadcast) {
  struct {
    const char *ip, *mask, *want;
  } cases[] = {
      {"192.168.1.1", "255.255.255.0", "192.168.1.255"},
      {"10.1.2.3", "255.0.0.0", "10.255.255.255"},
      {"172.16.5.4", "255.255.252.0", "172.16.7.255"},
      {"192.0.2.9", "255.255.255.255", "192.0.2.9"},
      {"192.0.2.9", "0.0.0.0", "255.255.255.255"},
      {"192.0.2.9", "255.255.255.254", "192.0.2.9"},
      // Invalid input gives "", never a guess.
      {"192.0.2.9", "255.0.255.0", ""},
      {"192.0.2.9", "", ""},
      {"300.0.2.9", "255.255.255.0", ""},
      {"192.0.2.9\nx", "255.255.255.0", ""},
      {"", "255.255.255.0", ""},
  };
  for (const auto &c : cases) {
    char out[16] = "junk";
    EXPECT_STREQ(get_broadcast(c.ip, c.mask, out), c.want) << c.ip << " " << c.mask;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s", c.ip);
    EXPECT_STREQ(get_broadcast(buf, sizeof buf, c.mask), c.want) << "in place: " << c.ip;
  }
  char out[16];
  EXPECT_STREQ(get_broadcast(nullptr, "255.0.0.0", out), "");
  EXPECT_STREQ(get_broadcast("10.0.0.1", nullptr, out), "");
  // The in-place form stays inside a short buffer.
  char small[8] = "1.2.3.4";
  get_broadcast(small, sizeof small, "255.0.0.0");
  EXPECT_STREQ(small, "1.255.2");
}

TEST(NetifAddress, Mask) {
  struct {
    const char *mask;
    int want;
  } cases[] = {
      {"255.255.255.0", 24}, {"255.255.252.0", 22}, {"255.255.255.255", 32}, {"0.0.0.0", 0},
      {"128.0.0.0", 1},      {"255.255.255.254", 31},
      {"255.0.255.0", 0},    {"24", 0},            {"", 0},                 {"255.255.255.0 ", 0},
      {"255.255.255.256", 0}, {"0255.255.255.0", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(getmask(c.mask), c.want) << c.mask;
  EXPECT_EQ(getmask(nullptr), 0);
}

// Hostile names are refused before any system call (the mutating calls are
// checked the same way in the kernel suite, inside the sandbox only).
TEST(NetifAddress, HostileNamesAreRefusedByQueries) {
  const char *names[] = {"../../../etc", "eth0/../lo", "lo\n", "$(reboot)", "", "abcdefghijklmnop",
                         "..", "lo;id", "."};
  for (const char *n : names) {
    char buf[64];
    EXPECT_FALSE(ifexists(n)) << n;
    EXPECT_EQ(ifindex_of(n), 0) << n;
    EXPECT_FALSE(isbridge(n)) << n;
    EXPECT_EQ(getbridge(n), "") << n;
    EXPECT_TRUE(bridge_ports(n).empty()) << n;
    EXPECT_EQ(get_hwaddr(n, buf), nullptr) << n;
    EXPECT_EQ(get_mtu(n), -1) << n;
    EXPECT_EQ(getifaddr(buf, sizeof buf, n, 2, 0), nullptr) << n;
  }
  EXPECT_FALSE(ifexists(nullptr));
}

}  // namespace
