// The IPv6 services' files and values from tables of keys: {configuration,
// facts} -> {lines, skips}.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "network/ipv6/ipv6_internal.h"

namespace {

// Feeds tables of keys to the IPv6 helpers and configuration renderers and checks the values or
// text that come back. The value tests compare one result directly, while the renderer tests look
// up single lines with has_line, so lines they don't name may change unnoticed. It puts a line end
// before the text so that the first line is found like the others; the last line is found only if
// a line end closes it. Except for the refused interface name, each rendered result also has its
// number of skips compared, not their wording.
bool has_line(const std::string &text, const std::string &line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Ipv6Values, PrefixOfTheLanAddress) {
  // A /56 keeps three groups and the high byte of the fourth, so 0002 becomes 0 and vanishes into
  // the "::".
  EXPECT_EQ(ipv6_network_of("2001:db8:1:2::1", 56), "2001:db8:1::");
  // The length "0" has to act as 64 here: the fourth group keeps its 2.
  EXPECT_EQ(ipv6_network_of("2001:db8:1:2::1", ipv6_prefix_length(TableView{{"ipv6_pf_len", "0"}})), "2001:db8:1:2::");
  EXPECT_EQ(ipv6_prefix_length(TableView{{"ipv6_pf_len", "x"}}), 64);
  EXPECT_EQ(ipv6_network_of("2001:db8::1\n", 64), "");
}

TEST(Ipv6Values, DuidFile) {
  std::string d = duid_file_bytes("02:00:00:00:00:09");
  ASSERT_EQ(d.size(), 12u);
  // The length is stored in the host's own byte order and counts what follows it: 12 bytes in all,
  // less its own 2, is 10.
  uint16_t len;
  memcpy(&len, d.data(), 2);
  EXPECT_EQ(len, 10);
  // The explicit 10 is needed because the literal holds zero bytes; without it the string would
  // end at the first one.
  EXPECT_EQ(d.substr(2), std::string("\x00\x03\x00\x01\x02\x00\x00\x00\x00\x09", 10));
  EXPECT_EQ(duid_file_bytes("02:00:00:00:00"), "");
}

TEST(Ipv6Values, LearnedValuesChecked) {
  TableView env{{"new_domain_name_servers", "2001:DB8::1 bogus ::"},
                {"new_domain_name", "isp.example\nnameserver 1.2.3.4"},
                {"new_sip_name", "sip.example bad_name"}};
  // The four skips are "bogus", "::", the domain with a line end inside, and "bad_name".
  Learned6 l = parse_learned6(env);
  EXPECT_EQ(l.dns, std::optional<std::string>("2001:db8::1"));
  // A key that was given but refused yields an empty value, while an absent key, as for
  // sip_servers below, yields nullopt.
  EXPECT_EQ(l.domain, std::optional<std::string>(""));
  EXPECT_EQ(l.sip_name, std::optional<std::string>("sip.example"));
  EXPECT_EQ(l.sip_servers, std::nullopt);
  EXPECT_EQ(l.skipped.size(), 4u);
}

// The sla-len fills the prefix up to 64 bits: 64 - 48 = 16, and 72 stops at 0 instead of going
// negative. In the class options a two-byte length stands before the text, 00:01 for "a" and 00:02
// for "xy".
TEST(Dhcp6cConf, PrefixInterfacesAndOptions) {
  struct Case {
    const char *name;
    TableView config;
    std::vector<std::string> want, absent;
    size_t skips;
  } cases[] = {
      {"48 gives sla-len 16", {{"ipv6_pf_len", "48"}}, {"prefix ::/48 infinity;", "  sla-len 16;"}, {}, 0},
      {"longer than 64 gives 0", {{"ipv6_pf_len", "72"}}, {"  sla-len 0;"}, {}, 0},
      {"custom without a file: the DNS server's interfaces",
       {{"dhcp6c_custom", "1"}, {"dnsipv6_interfaces", "br0 br1 bad/name"}},
       {" prefix-interface br0 {", "  sla-id 0;", " prefix-interface br1 {", "  sla-id 1;"}, {}, 1},
      {"hex options in pairs, odd and non-hex ones left out",
       {{"dhcp6c_authentication", "abcdef"}, {"dhcp6c_clientid", "abc"}, {"wan_proto", "dhcp_auth"}},
       {"send raw-option 6 00:0b:00:11:00:17:00:18;", "send raw-option 11 ab:cd:ef;"},
       {"send raw-option 1 abc;"}, 1},
      {"classes with their length", {{"dhcp6c_userclass", "a"}, {"dhcp6c_vendorclass", "xy"}},
       {"send raw-option 15 00:01:61;", "send raw-option 16 00:00:04:0e:00:02:78:79;"}, {}, 0},
      {"authentication with a line end", {{"dhcp6c_authentication", "ab\ncd"}}, {}, {"send raw-option 11"}, 1},
  };
  for (const Case &c : cases) {
    Rendered r = render_dhcp6c_conf(c.config, "vlan2");
    EXPECT_TRUE(has_line(r.text, "interface vlan2 {")) << c.name;
    for (const auto &l : c.want) EXPECT_TRUE(has_line(r.text, l)) << c.name << ": " << l << "\n" << r.text;
    // This is a search for a substring, not a line, so "send raw-option 11" rules the option out
    // with whatever value.
    for (const auto &l : c.absent) EXPECT_EQ(r.text.find(l), std::string::npos) << c.name << ": " << l;
    EXPECT_EQ(r.skipped.size(), c.skips) << c.name;
  }
  EXPECT_EQ(render_dhcp6c_conf(TableView{}, "bad name").text, "");
}

TEST(RadvdConf, FlagsMtuAndPrefix) {
  Lan6Facts facts{"vlan2", "2001:db8:7::1", {}, {"2001:db8::53"}};
  struct Case {
    const char *name;
    TableView config;
    // Indentation and trailing blanks belong to the line, as in " prefix ::/64 " with its last
    // space.
    std::vector<std::string> want;
    // A value that is replaced counts too: MTU 1000 is written as 1280 and adds one skip.
    size_t skips;
  } cases[] = {
      {"stateless", {{"ipv6_prefix", "2001:db8:7::"}},
       {" AdvManagedFlag off;", "  AdvAutonomous on;", " AdvLinkMTU 1480;", " prefix 2001:db8:7::/64 ",
        " RDNSS 2001:db8::53{};"}, 0},
      {"managed with sequential addresses", {{"dhcp6s_enable", "1"}, {"dhcp6s_seq_ips", "1"}},
       {" AdvManagedFlag on;", "  AdvAutonomous off;", " prefix ::/64 "}, 0},
      {"native: the WAN's own MTU", {{"ipv6_typ", "ipv6native"}, {"wan_mtu", "1492"}}, {" AdvLinkMTU 1492;"}, 0},
      {"below 1280 raised", {{"ipv6_mtu", "1000"}}, {" AdvLinkMTU 1280;"}, 1},
      {"6to4", {{"ipv6_typ", "ipv6to4"}}, {" prefix 0:0:0:1::/64 ", "  Base6to4Interface vlan2;"}, 0},
      {"a prefix that is none", {{"ipv6_prefix", "2001:db8::zz"}}, {" prefix ::/64 "}, 1},
  };
  // Not const, because each case's table still gets its lan_ifname here.
  for (Case &c : cases) {
    c.config.set("lan_ifname", "br0");
    Rendered r = render_radvd_conf(c.config, facts);
    for (const auto &l : c.want) EXPECT_TRUE(has_line(r.text, l)) << c.name << ": " << l << "\n" << r.text;
    EXPECT_EQ(r.skipped.size(), c.skips) << c.name;
  }
}

TEST(Dhcp6sConf, ServersPoolAndDomain) {
  Lan6Facts facts{"vlan2", "2001:db8:7::1", {"192.0.2.53", "2001:db8::53"}, {"2001:db8::53"}};
  TableView config{{"lan_ifname", "br0"}, {"dhcp6s_seq_ips", "1"}, {"ipv6_prefix", "2001:db8:7::"},
                   {"ipv6_get_domain", "isp.example other.example"}};
  Rendered r = render_dhcp6s_conf(config, facts);
  EXPECT_TRUE(has_line(r.text, "option domain-name-servers 2001:db8::53;")) << r.text;
  // Of the two learned domains only the first is announced.
  EXPECT_TRUE(has_line(r.text, "option domain-name \"isp.example\";"));
  EXPECT_TRUE(has_line(r.text, " \t range 2001:db8:7::1000 to 2001:db8:7::ffff;"));
  config.set("dnsmasq_enable", "1");
  // A quote inside the name would close the quoted string early, so the option is left out and
  // counted as a skip.
  config.set("ipv6_get_domain", "bad\"name");
  r = render_dhcp6s_conf(config, facts);
  EXPECT_TRUE(has_line(r.text, "option domain-name-servers 2001:db8:7::1;"));
  EXPECT_EQ(r.text.find("domain-name \""), std::string::npos);
  EXPECT_EQ(r.skipped.size(), 1u);
}

}  // namespace
