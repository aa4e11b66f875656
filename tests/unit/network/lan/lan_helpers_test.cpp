// MAC arithmetic, the WAN and router MAC rules, bridge settings, MTU and
// queue length.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "framework/platform/store/nvram.h"
#include "network/common/lanquery.h"
#include "network/lan/lan.h"
#include "tests/unit/support/temp_store.h"

namespace {

// Checks MAC arithmetic on plain buffers, and through this fixture the MAC, bridge, MTU and queue
// length lookups that read their settings from the store. Settings stay in place within a test, so
// each expectation rests on the nvram_set calls above it, and moving one changes what later lines
// should give.
class LanStore : public TempStoreTest {};

TEST(MacArithmetic, CarriesAcrossBytes) {
  const struct {
    // Letters in a computed address come out in upper case, and the comparison minds case. The
    // carry runs through all six bytes and wraps, so FF:FF:FF:FF:FF:FF plus one is all zeros.
    const char *in, *added, *subtracted;
  } cases[] = {
      {"00:11:22:33:44:55", "00:11:22:33:44:56", "00:11:22:33:44:54"},
      {"00:11:22:33:44:ff", "00:11:22:33:45:00", "00:11:22:33:44:FE"},
      {"00:11:22:ff:ff:ff", "00:11:23:00:00:00", "00:11:22:FF:FF:FE"},
      {"00:11:22:00:00:00", "00:11:22:00:00:01", "00:11:21:FF:FF:FF"},
      {"FF:FF:FF:FF:FF:FF", "00:00:00:00:00:00", "FF:FF:FF:FF:FF:FE"},
      {"001122334455", "001122334456", "001122334454"},
  };
  for (const auto &c : cases) {
    // Both functions change the text in place, hence a copy for each; 17 characters and the
    // terminator make 18.
    char a[18], s[18];
    strcpy(a, c.in);
    strcpy(s, c.in);
    EXPECT_TRUE(MAC_ADD(a));
    EXPECT_TRUE(MAC_SUB(s));
    EXPECT_STREQ(a, c.added) << c.in;
    EXPECT_STREQ(s, c.subtracted) << c.in;
  }
  for (const char *bad : {"", "00:11:22:33:44", "00:11:22:33:44:5g", "00:11-22:33:44:55"}) {
    char text[32];
    strcpy(text, bad);
    EXPECT_FALSE(MAC_ADD(text)) << bad;
    // Refused text must be left as it was, not half converted.
    EXPECT_STREQ(text, bad);
  }
}

TEST_F(LanStore, WanAndRouterMac) {
  nvram_set("et0macaddr_safe", "00:11:22:33:44:ff");
  char mac[18];
  EXPECT_STREQ(get_wan_mac(mac), "00:11:22:33:45:00");
  EXPECT_STREQ(get_router_mac(mac), "00:11:22:33:44:ff");
  nvram_set("port_swap", "1");
  EXPECT_STREQ(get_wan_mac(mac), "00:11:22:33:45:01");  // base plus two
  // With the ports swapped the router takes base plus one, 44:ff to 45:00, which was the WAN's
  // address before.
  EXPECT_STREQ(get_router_mac(mac), "00:11:22:33:45:00");
  nvram_set("et1macaddr", "00:aa:bb:cc:dd:10");
  // With the ports swapped, et1macaddr now replaces the sums from the base: the router gets it
  // unchanged, in lower case, and the WAN gets it plus one.
  EXPECT_STREQ(get_wan_mac(mac), "00:AA:BB:CC:DD:11");
  EXPECT_STREQ(get_router_mac(mac), "00:aa:bb:cc:dd:10");
  nvram_set("wan_proto", "disabled");
  // With the WAN disabled the base itself is returned, in spite of port_swap and et1macaddr.
  EXPECT_STREQ(get_wan_mac(mac), "00:11:22:33:44:ff");
}

TEST_F(LanStore, BridgeOfInterfaceAndItsSettings) {
  nvram_set("bridgesif", "br1>wlan1>10>0>1>100 br2>ixp2");
  nvram_set("bridges", "br1>On>32768>1500>4>6 br2>Off");
  char bridge[32];
  EXPECT_STREQ(getBridge("wlan1", bridge, sizeof bridge), "br1");
  EXPECT_STREQ(getBridge("ixp2", bridge, sizeof bridge), "br2");
  // An interface in no record belongs to the LAN bridge, br0 until lan_ifname names another.
  EXPECT_STREQ(getBridge("ixp1", bridge, sizeof bridge), "br0");
  nvram_set("lan_ifname", "br9");
  EXPECT_STREQ(getBridge("ixp1", bridge, sizeof bridge), "br9");
  EXPECT_EQ(getBridgeSTP("br1"), 1);
  EXPECT_EQ(getBridgeSTP("br2"), 0);
  EXPECT_EQ(getBridgeForwardDelay("br1"), 4);
  EXPECT_EQ(getBridgeMaxAge("br1"), 6);
  // The record of br2 ends after "Off", so the defaults 15 and 20 apply.
  EXPECT_EQ(getBridgeForwardDelay("br2"), 15);
  EXPECT_EQ(getBridgeMaxAge("br2"), 20);
  EXPECT_EQ(getBridgeSTP("br0"), 0);
  nvram_set("lan_stp", "1");
  EXPECT_EQ(getBridgeSTP("br0"), 1);
}

TEST_F(LanStore, MtuAndQueueLength) {
  const struct {
    // Values out of range fall back to 1500 rather than to the nearest bound, and "1x" is not read
    // as 1.
    const char *mtu, *want;
  } cases[] = {{"1400", "1400"}, {"", "1500"}, {"100", "1500"}, {"9001", "1500"}, {"1x", "1500"}};
  for (const auto &c : cases) {
    nvram_set("ixp1_mtu", c.mtu);
    EXPECT_STREQ(getMTU("ixp1"), c.want) << c.mtu;
  }
  EXPECT_STREQ(getTXQ("ixp1"), "1000");
  nvram_set("ixp1_txq", "64");
  EXPECT_STREQ(getTXQ("ixp1"), "64");
}

}  // namespace
