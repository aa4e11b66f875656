// The IPv6 filter as rendered from a table of keys and fixed facts: the
// rule lines of the restore text, in order where order matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "firewall/firewall_internal.h"

namespace {

// Every call returns a fresh copy, so a test can add interfaces to its own without touching the
// others. The rules expected below name vlan2 for the WAN side and br0 for the LAN side.
FwFacts facts() {
  FwFacts f;
  f.wan_face = "vlan2";
  f.wan_addr = "203.0.113.5";
  f.if_list = {"br0", "vlan2"};
  f.bridges = {"br0"};
  return f;
}

// The extras are set after the defaults, so a key present in both takes the caller's value, as
// when a test turns wan_proto from dhcp to android.
TableView base(std::initializer_list<std::pair<const std::string, std::string>> more = {}) {
  TableView t{{"wan_proto", "dhcp"}, {"lan_ifname", "br0"}, {"lan_ipaddr", "192.168.1.1"},
              {"lan_netmask", "255.255.255.0"}, {"ipv6_enable", "1"}};
  for (const auto &kv : more) t.set(kv.first, kv.second);
  return t;
}

// Only text closed by a newline becomes a line; a tail without one is dropped. Checks that index
// from the end rely on COMMIT being closed that way and so being the last element.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) out.push_back(text.substr(start, end - start)), start = end + 1;
  return out;
}

std::vector<std::string> filter_lines(const TableView &cfg, const FwFacts &f = facts()) {
  FwContext ctx(cfg, f, false);
  return lines(ip6_restore_text(render_ipv6_filter(ctx)));
}

bool has(const std::vector<std::string> &v, const std::string &line) {
  return std::find(v.begin(), v.end(), line) != v.end();
}

TEST(Ipv6Filter, LinkLocalAndMulticastOnlyWhereNeeded) {
  auto l = filter_lines(base());
  for (const std::string &line : l) {
    // An ICMPv6 rule may name these ranges, since neighbour discovery uses them. For a rule of
    // another kind, such as a plain accept from fe80::/10, the test fails.
    bool broad = (line.find("fe80::/10") != std::string::npos || line.find("ff00::/8") != std::string::npos) &&
                 line.find("ipv6-icmp") == std::string::npos;
    EXPECT_FALSE(broad) << line;
  }
  EXPECT_TRUE(has(l, "-A INPUT -p udp --dport 546 -m conntrack --ctstate NEW -j ACCEPT"));
  EXPECT_TRUE(has(l, "-A INPUT -i br0 -j ACCEPT"));
  EXPECT_TRUE(has(l, "-A INPUT -p ipv6-icmp -m icmp6 --icmpv6-type 135 -m hl --hl-eq 255 -j ACCEPT"));
  EXPECT_EQ(l.front(), "*filter");
  EXPECT_EQ(l[1], ":INPUT DROP [0:0]");
  // COMMIT is the last line, so the closing FORWARD reject sits at size minus 2, after the other
  // rules.
  EXPECT_EQ(l[l.size() - 2], "-A FORWARD -j REJECT --reject-with icmp6-adm-prohibited");
}

TEST(Ipv6Filter, RemoteManagementPortsChecked) {
  auto ok = filter_lines(base({{"remote_mgt_ssh", "1"}, {"sshd_wanport", "22"}, {"sshd_enable", "1"},
                               {"sshd_port", "2222"}}));
  // The opened port is the 2222 of sshd_port, not the 22 of sshd_wanport.
  EXPECT_TRUE(has(ok, "-A INPUT -i vlan2 -p tcp --dport 2222 -j ACCEPT"));
  TableView bad = base({{"remote_mgt_ssh", "1"}, {"sshd_wanport", "22"}, {"sshd_enable", "1"},
                        {"sshd_port", "22 -j ACCEPT; reboot"}});
  FwContext ctx(bad, facts(), false);
  Ip6Filter f = render_ipv6_filter(ctx);
  // The whole rule must be absent: cutting the value down to its leading 22 would still open a
  // port.
  EXPECT_EQ(ip6_restore_text(f).find("-i vlan2 -p tcp"), std::string::npos);
  ASSERT_EQ(f.skipped.size(), 1u);
  EXPECT_NE(f.skipped[0].find("sshd_port"), std::string::npos);
}

TEST(Ipv6Filter, MobileHopLimitSparesNeighbourDiscovery) {
  TableView cfg = base({{"wan_proto", "android"}});
  FwContext ctx(cfg, facts(), false);
  Ip6Filter f = render_ipv6_filter(ctx);
  ASSERT_EQ(f.mangle.size(), 2u);
  EXPECT_STREQ(f.mangle[1].verb, "-I");
  // Only hop limits 2 to 254 become 65. Neighbour discovery packets must arrive with 255 or
  // receivers discard them, and a packet at 1 must not gain further hops.
  EXPECT_EQ(f.mangle[1].rule, (std::vector<std::string>{"POSTROUTING", "-o", "vlan2", "-m", "hl", "--hl-gt", "1",
                                                        "-m", "hl", "--hl-lt", "255", "-j", "HL", "--hl-set", "65"}));
}

TEST(Ipv6Filter, ClosingRulesAndLogChains) {
  auto open = filter_lines(base({{"filter", "off"}}));
  // -I puts the accept at the head of INPUT, so it is met before the appended rules and the DROP
  // policy.
  EXPECT_TRUE(has(open, "-I INPUT -j ACCEPT"));
  auto logged = filter_lines(base({{"log_enable", "1"}, {"log_level", "2"}, {"log_dropped", "1"}}));
  EXPECT_TRUE(has(logged, ":logdrop - [0:0]"));
  EXPECT_TRUE(has(logged, "-A INPUT -j logreject"));
  EXPECT_TRUE(has(logged, "-A logdrop -m state --state NEW -j LOG --log-prefix \"DROP \" --log-tcp-sequence "
                          "--log-tcp-options --log-ip-options"));
  EXPECT_TRUE(has(logged, "-A logreject -p tcp -j REJECT --reject-with icmp6-adm-prohibited"));
}

TEST(Ipv6Filter, TunnelsAndVpn) {
  TableView cfg = base({{"ipv6_typ", "ipv6in4"}, {"ipv6_tun_end_ipv4", "198.51.100.1"}, {"openvpn_enable", "1"},
                        {"openvpn_v6netmask", "64"}, {"openvpn_proto", "udp"}, {"openvpn_port", "1194"},
                        {"openvpn_tuntap", "tun"}});
  FwContext ctx(cfg, facts(), false);
  Ip6Filter f = render_ipv6_filter(ctx);
  // Protocol 41 is IPv6 carried inside IPv4, so these rules are for the IPv4 filter and are
  // returned apart from the IPv6 restore text.
  EXPECT_EQ(f.ipv4_input, (std::vector<std::vector<std::string>>{{"INPUT", "-p", "41", "-j", "ACCEPT"},
                                                                  {"INPUT", "-p", "icmp", "-s", "198.51.100.1", "-j", "ACCEPT"}}));
  auto l = lines(ip6_restore_text(f));
  EXPECT_TRUE(has(l, "-A FORWARD -o ip6tun -j ACCEPT"));
  EXPECT_TRUE(has(l, "-I INPUT -p udp --dport 1194 -i vlan2 -j ACCEPT"));
  EXPECT_TRUE(has(l, "-I FORWARD -i tun2 -j ACCEPT"));
}

TEST(Ipv6Filter, MinimalKeepsOnlyLoopbackAndLan) {
  TableView cfg = base({{"ipv6_enable", "0"}, {"br1_bridged", "0"}});
  FwFacts f = facts();
  f.if_list.push_back("wlan1");
  f.bridges.insert("wlan1");
  FwContext ctx(cfg, f, false);
  Ip6Filter m = render_ipv6_minimal(ctx);
  EXPECT_TRUE(m.mangle.empty() && m.ipv4_input.empty());
  // The whole list is compared, so one extra rule fails the test. FORWARD has no rule and its
  // policy drops everything; vlan2 is in if_list but not in bridges and gets no accept.
  EXPECT_EQ(lines(ip6_restore_text(m)),
            (std::vector<std::string>{"*filter", ":INPUT DROP [0:0]", ":FORWARD DROP [0:0]", ":OUTPUT ACCEPT [0:0]",
                                      "-A INPUT -i lo -j ACCEPT",
                                      "-A INPUT -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT",
                                      "-A INPUT -i br0 -j ACCEPT", "-A INPUT -i wlan1 -j ACCEPT", "COMMIT"}));
}

}  // namespace
