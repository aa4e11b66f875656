// The multicast proxy's file, the dual link's commands and the address
// checkwanip reports, as {configuration, facts} -> {text, skips}.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/store/config_view.h"
#include "network/wan/wanside_internal.h"

namespace {

using Lines = std::vector<std::string>;

// Configuration tables and plain fact structures go into three functions, and the tests compare
// the text that comes out, so no interface, route or process is needed. render_igmpproxy also
// reports through a pointer how many interfaces are downstream, while render_duallink lists what
// it left out in skipped. wan_ip_for_ddns returns just an address, empty when there is none to
// report. Several cases feed malformed values, since these end up inside configuration lines and
// commands.
TEST(Igmpproxy, Upstreams) {
  // In order: the WAN face, the interfaces present, and the bridges. The cases share these facts,
  // so only the configuration decides which interface becomes the upstream.
  const IgmpFacts facts{"ppp0", {"br0", "eth1", "ppp0"}, {"br0"}};
  const struct {
    const char *name;
    TableView config;
    const char *head;  // the lines before the LAN's
  } cases[] = {
      {"the WAN face", {{"wan_proto", "dhcp"}},
       "quickleave\nphyint ppp0 upstream  ratelimit 0  threshold 1\n"},
      {"IPTV on its own interface",
       {{"wan_proto", "pptp"}, {"tvnicfrom", "eth1"}},
       "quickleave\nphyint eth1 upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0\n"
       "phyint ppp0 disabled\n"},
      {"VDSL VLAN 8", {{"wan_proto", "pppoe"}, {"dtag_vlan8", "1"}, {"wan_vdsl", "1"}, {"tvnicfrom", "eth1"}},
       "quickleave\nphyint eth1 upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0\n"
       "phyint ppp0 disabled\n"},
      {"VDSL PPPoE with a BNG: the PPP interface carries multicast",
       {{"wan_proto", "pppoe"}, {"dtag_vlan8", "1"}, {"wan_vdsl", "1"}, {"dtag_bng", "1"},
        {"tvnicfrom", "eth1"}},
       "quickleave\nphyint ppp0 upstream  ratelimit 0  threshold 1\n"},
      {"tvnicfrom that is no interface name",
       {{"wan_proto", "pptp"}, {"tvnicfrom", "eth1 upstream"}},
       "quickleave\nphyint ppp0 upstream  ratelimit 0  threshold 1\n"},
  };
  // The text is cut at the first "phyint br0", which leaves the quickleave line and the upstream
  // part. Without such a line find gives npos, substr keeps the whole text and the comparison
  // fails.
  for (const auto &c : cases) {
    int downstream = -1;
    Rendered r = render_igmpproxy(c.config, facts, &downstream);
    EXPECT_EQ(r.text.substr(0, r.text.find("phyint br0")), c.head) << c.name;
  }
}

TEST(Igmpproxy, Downstreams) {
  const IgmpFacts facts{"eth0", {"br0", "br1", "eth0", "eth2", "eth3", "wlan0"}, {"br0", "br1"}};
  // br0 is the LAN interface and follows block_multicast, while the others need their own
  // _multicast key set to 1. An interface that is no bridge must also have _bridged set to 0: eth2
  // has both, eth3 lacks the second and wlan0 the first.
  TableView config{{"wan_proto", "dhcp"}, {"lan_ifname", "br0"}, {"block_multicast", "0"},
                   {"br1_multicast", "1"}, {"eth2_bridged", "0"}, {"eth2_multicast", "1"},
                   {"eth3_multicast", "1"}, {"wlan0_bridged", "0"}};
  int downstream = 0;
  Rendered r = render_igmpproxy(config, facts, &downstream);
  EXPECT_EQ(r.text,
            "quickleave\n"
            "phyint eth0 upstream  ratelimit 0  threshold 1\n"
            "phyint br0 downstream  ratelimit 0  threshold 1\n"
            "phyint br1 downstream  ratelimit 0  threshold 1\n"
            "phyint eth2 downstream  ratelimit 0  threshold 1\n"
            "phyint eth3 disabled\n"  // bridged: reached through br0
            "phyint wlan0 disabled\n"  // multicast not enabled
            "phyint lo disabled\n");
  // br0, br1 and eth2 are counted; the upstream eth0 is not.
  EXPECT_EQ(downstream, 3);

  config.set("block_multicast", "1");
  config.set("br1_multicast", "0");
  config.set("eth2_multicast", "0");
  r = render_igmpproxy(config, facts, &downstream);
  EXPECT_NE(r.text.find("phyint br0 disabled\nphyint br0:0 disabled\n"), std::string::npos);
  // The same variable still held 3 from the first call, so 0 also shows that the count is set
  // afresh and not added to.
  EXPECT_EQ(downstream, 0);
}

TEST(Duallink, Commands) {
  TableView config{{"duallink", "master"},         {"wlan0_ipaddr", "10.1.0.5"},
                   {"wlan0_netmask", "255.255.255.0"}, {"wlan0_duallink_parent", "10.1.0.1"},
                   {"wlan1_ipaddr", "10.2.0.77"},    {"wlan1_netmask", "255.255.0.0"},
                   {"wlan1_duallink_parent", "10.2.0.1"}};
  Rendered r = render_duallink(config);
  // Removal comes first, so that applying the commands again does not pile up routes, rules and
  // marks. Both fwmark rules are deleted because the role may have changed since the last run;
  // master then sends mark 1 to table 200.
  EXPECT_EQ(r.text,
            "ip route flush table 100\n"
            "ip route flush table 200\n"
            "ip rule del fwmark 1 table 100\n"
            "ip rule del fwmark 1 table 200\n"
            "iptables -t mangle -D PREROUTING -i br0 -j MARK --set-xmark 0x1/0xff\n"
            "ip route add 10.1.0.0/24 dev wlan0 src 10.1.0.5 table 100\n"
            "ip route add default via 10.1.0.1 table 100\n"
            "ip route add 10.2.0.0/16 dev wlan0 src 10.2.0.77 table 200\n"
            "ip route add default via 10.2.0.1 table 200\n"
            "iptables -t mangle -A PREROUTING -i br0 -j MARK --set-xmark 0x1/0xff\n"
            "ip rule add fwmark 1 table 200\n");
  EXPECT_TRUE(r.skipped.empty());

  config.set("duallink", "slave");
  config.set("wlan1_netmask", "255.0.255.0");
  config.set("wlan0_duallink_parent", "10.1.0.1; reboot");
  r = render_duallink(config);
  EXPECT_NE(r.text.find("ip rule add fwmark 1 table 100\n"), std::string::npos);
  EXPECT_EQ(r.text.find("10.2.0.0"), std::string::npos);
  EXPECT_EQ(r.text.find("reboot"), std::string::npos);
  EXPECT_EQ(r.skipped.size(), 2u);

  // The role is matched exactly and with case, so "Master" yields no commands at all, not even the
  // removals.
  for (const char *role : {"", "Master", "none"})
    EXPECT_EQ(render_duallink(TableView{{"duallink", role}}).text, "") << role;
}

TEST(CheckWanIp, Address) {
  const struct {
    const char *name;
    TableView config;
    // In order: link up, IPv6 wanted, the WAN face's IPv6 address, the tunnel's. Members a case
    // leaves out are false or empty, so {true} means a link with no IPv6.
    WanIpFacts facts;
    const char *address;
  } cases[] = {
      {"link down", {{"wan_proto", "dhcp"}, {"wan_ipaddr", "1.2.3.4"}}, {false}, ""},
      {"dhcp", {{"wan_proto", "dhcp"}, {"wan_ipaddr", "1.2.3.4"}}, {true}, "1.2.3.4"},
      {"pptp uses its own key",
       {{"wan_proto", "pptp"}, {"wan_ipaddr", "1.2.3.4"}, {"pptp_get_ip", "5.6.7.8"}}, {true}, "5.6.7.8"},
      {"l2tp", {{"wan_proto", "l2tp"}, {"l2tp_get_ip", "5.6.7.9"}}, {true}, "5.6.7.9"},
      {"disabled", {{"wan_proto", "disabled"}, {"wan_ipaddr", "1.2.3.4"}}, {true}, ""},
      {"no address yet", {{"wan_proto", "pppoe"}, {"wan_ipaddr", "0.0.0.0"}}, {true}, ""},
      {"not an address", {{"wan_proto", "dhcp"}, {"wan_ipaddr", "1.2.3.4\n"}}, {true}, ""},
      {"IPv6 of the WAN face",
       {{"wan_proto", "dhcp"}, {"wan_ipaddr", "1.2.3.4"}, {"ipv6_typ", "ipv6native"}},
       {true, true, "2001:db8::1", "2001:db8:1::1"}, "2001:db8::1"},
      {"IPv6 of the tunnel",
       {{"wan_proto", "dhcp"}, {"wan_ipaddr", "1.2.3.4"}, {"ipv6_typ", "ipv6in4"}},
       {true, true, "2001:db8::1", "2001:db8:1::1"}, "2001:db8:1::1"},
      {"tunnel without an address: the WAN face's",
       {{"wan_proto", "dhcp"}, {"wan_ipaddr", "1.2.3.4"}, {"ipv6_typ", "ipv6in4"}},
       {true, true, "2001:db8::1", ""}, "2001:db8::1"},
      {"no IPv6 address: IPv4 stays",
       {{"wan_proto", "dhcp"}, {"wan_ipaddr", "1.2.3.4"}, {"ipv6_typ", "ipv6pd"}}, {true, true}, "1.2.3.4"},
      {"IPv6 not asked for",
       {{"wan_proto", "dhcp"}, {"wan_ipaddr", "1.2.3.4"}, {"ipv6_typ", "ipv6native"}},
       {true, false, "2001:db8::1"}, "1.2.3.4"},
      {"another IPv6 type",
       {{"wan_proto", "dhcp"}, {"wan_ipaddr", "1.2.3.4"}, {"ipv6_typ", "ipv6to4"}},
       {true, true, "2001:db8::1"}, "1.2.3.4"},
  };
  for (const auto &c : cases) EXPECT_EQ(wan_ip_for_ddns(c.config, c.facts), c.address) << c.name;
}

}  // namespace
