// MAC arithmetic, the WAN and router MAC rules, and the pure pieces of the
// route code: static route records, policy rule records and the lines of
// the DHCP client's route files.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/store/nvram.h"
#include "network/common/lanquery.h"
#include "network/lan/lan.h"
#include "tests/unit/support/temp_store.h"

namespace {

class LanStore : public TempStoreTest {};

TEST(MacArithmetic, CarriesAcrossBytes) {
  const struct {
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
  EXPECT_STREQ(get_router_mac(mac), "00:11:22:33:45:00");
  nvram_set("et1macaddr", "00:aa:bb:cc:dd:10");
  EXPECT_STREQ(get_wan_mac(mac), "00:AA:BB:CC:DD:11");
  EXPECT_STREQ(get_router_mac(mac), "00:aa:bb:cc:dd:10");
  nvram_set("wan_proto", "disabled");
  EXPECT_STREQ(get_wan_mac(mac), "00:11:22:33:44:ff");
}

TEST_F(LanStore, BridgeOfInterfaceAndItsSettings) {
  nvram_set("bridgesif", "br1>wlan1>10>0>1>100 br2>ixp2");
  nvram_set("bridges", "br1>On>32768>1500>4>6 br2>Off");
  char bridge[32];
  EXPECT_STREQ(getBridge("wlan1", bridge, sizeof bridge), "br1");
  EXPECT_STREQ(getBridge("ixp2", bridge, sizeof bridge), "br2");
  EXPECT_STREQ(getBridge("ixp1", bridge, sizeof bridge), "br0");
  nvram_set("lan_ifname", "br9");
  EXPECT_STREQ(getBridge("ixp1", bridge, sizeof bridge), "br9");
  EXPECT_EQ(getBridgeSTP("br1"), 1);
  EXPECT_EQ(getBridgeSTP("br2"), 0);
  EXPECT_EQ(getBridgeForwardDelay("br1"), 4);
  EXPECT_EQ(getBridgeMaxAge("br1"), 6);
  EXPECT_EQ(getBridgeForwardDelay("br2"), 15);
  EXPECT_EQ(getBridgeMaxAge("br2"), 20);
  EXPECT_EQ(getBridgeSTP("br0"), 0);
  nvram_set("lan_stp", "1");
  EXPECT_EQ(getBridgeSTP("br0"), 1);
}

TEST_F(LanStore, MtuAndQueueLength) {
  const struct {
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

std::string joined(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST_F(LanStore, StaticRouteRecords) {
  const struct {
    const char *record, *command, *default_gw;
  } cases[] = {
      {"10.1.0.0:255.255.0.0:192.168.1.2:0:any", "ip route add to 10.1.0.0/16 via 192.168.1.2", ""},
      {"10.2.0.0:255.255.255.0:0.0.0.0:5:br0:lab", "ip route add to 10.2.0.0/24 dev br0 metric 5",
       ""},
      {"0.0.0.0:0.0.0.0:10.0.0.1:0:any", "ip route add to 0.0.0.0/0 via 10.0.0.1", "10.0.0.1"},
      {"0.0.0.0:0.0.0.0:10.0.0.1:0:any:t:4:::100", "ip route add to 0.0.0.0/0 via 10.0.0.1 table 100",
       ""},
      {"10.3.0.0:255.255.0.0:0.0.0.0:0:br0:x:1f:192.168.1.1:link:7:1400:1360",
       "ip route add to 10.3.0.0/16 dev br0 src 192.168.1.1 scope link table 7 mtu 1400 advmss 1360",
       ""},
  };
  for (const auto &c : cases) {
    StaticRoute route;
    ASSERT_TRUE(parse_static_route(c.record, route)) << c.record;
    EXPECT_EQ(joined(route.argv), c.command);
    EXPECT_EQ(route.default_gw, c.default_gw);
  }
  StaticRoute route;
  for (const char *bad : {"0.0.0.0:0.0.0.0:0.0.0.0:0:any", "10.0.0.0:255.255.0.0:1.2.3.4:0",
                          "10.0.0.0:255.0.255.0:1.2.3.4:0:any", "10.0.0.0:255.0.0.0:1.2.3.4:0:a;b",
                          "10.0.0.0:255.0.0.0:1.2.3.4:x:any"})
    EXPECT_FALSE(parse_static_route(bad, route)) << bad;
}

TEST(PolicyRules, OptionWords) {
  const struct {
    const char *record, *words;
  } cases[] = {
      {"6:10.0.0.0/24:8.8.8.8", "from 10.0.0.0/24 to 8.8.8.8"},
      {"83:10.0.0.0/24::::::100", "not from 10.0.0.0/24 table 100"},
      {"8200:::::::::br0::::::eth1", "iif br0 oif eth1"},
      {"6008:::10::::::::::1000-2000:53", "priority 10 sport 1000-2000 dport 53"},
      {"1", "not"},
      {"0:10.0.0.0/24", ""},
      {"2:10.0.0.0/24 extra", ""},
      {"202:10.0.0.0/24::::::::a;b", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(joined(policy_rule_options(c.record)), c.words) << c.record;
}

TEST(RouteFiles, Lines) {
  const struct {
    const char *line;
    bool ok;
  } cases[] = {
      {"10.0.0.0/8 192.168.0.1", true},  {"0.0.0.0/0 192.168.0.1", true},
      {"10.0.0.1/8 192.168.0.1", false}, {"10.0.0.0/33 192.168.0.1", false},
      {"10.0.0.0/8", false},             {"10.0.0.0/8 192.168.0.1 x", false},
      {"10.0.0.0/8 ;reboot", false},     {"route add -net 10.0.0.0 gw 1.2.3.4", false},
  };
  for (const auto &c : cases) {
    std::string dest, gw;
    EXPECT_EQ(parse_route_line(c.line, dest, gw), c.ok) << c.line;
  }
}

}  // namespace
