// Helpers of the WAN state: text of hook variables, name resolution without
// the network, the action guard's file format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "network/common/wanstate.h"

namespace {

TEST(WanState, ChompAndEnvironment) {
  EXPECT_EQ(chomp("eth1\n"), "eth1");
  EXPECT_EQ(chomp("a\r\n\n"), "a");
  EXPECT_EQ(chomp("a\nb"), "a\nb");  // only the end: inner line ends stay for the checks
  setenv("WAN_STATE_TEST_VAR", "203.0.113.5\n", 1);
  bool present = false;
  EXPECT_EQ(getenv_chomped("WAN_STATE_TEST_VAR", &present), "203.0.113.5");
  EXPECT_TRUE(present);
  unsetenv("WAN_STATE_TEST_VAR");
  EXPECT_EQ(getenv_chomped("WAN_STATE_TEST_VAR", &present), "");
  EXPECT_FALSE(present);
}

TEST(WanState, NamesThatAreNotResolved) {
  char ip[64];
  EXPECT_STREQ(getIPFromName("198.51.100.7", ip, sizeof ip), "198.51.100.7");
  for (const char *bad : {"", "$(touch /tmp/x)", "a b", "vpn.example.com\nx", "-oProxy"})
    EXPECT_STREQ(getIPFromName(bad, ip, sizeof ip), "0.0.0.0") << bad;
  EXPECT_STREQ(getIPFromName(nullptr, ip, sizeof ip), "0.0.0.0");
}

TEST(WanState, UptimeMovesForward) {
  unsigned long long a = system_uptime();
  EXPECT_GT(a, 0u);
  EXPECT_GE(system_uptime(), a);
}

}  // namespace
