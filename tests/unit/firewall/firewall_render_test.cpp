// The IPv4 rule set as rendered from a table of configuration keys and a
// fixed set of facts about the system: {configuration, facts} -> {lines,
// skips}.  Expectations are literal rule lines, one table of cases per
// table; each case checks the lines it is about, in file order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "firewall/firewall_internal.h"
#include "tests/unit/support/case_name.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// One row of a rule table test. expect_lines() reads the two lists differently: a wanted string
// must equal a whole line, while an absent string may not occur even as part of one. A row with an
// empty want list therefore says nothing about whether the table was written.
struct Case {
  const char *name;
  // Written over kBase, so a key named in both takes the value given here, as wan_proto does in
  // the "mobile wan" row. A key can be blanked with "" but not taken out again.
  Keys seeds;
  // Changes the facts for this row's render. A nullptr in the row makes an empty function, which
  // render() tests for before it calls.
  std::function<void(FwFacts &)> tweak;
  std::vector<std::string> want;    // in this order (other lines may come between)
  // Looked for in lines that begin with a dash, so a chain declaration such as ":upnp" does not
  // trip an absent "upnp".
  std::vector<std::string> absent;  // nowhere in the table
};
// gtest finds this overload through the namespace of Case when it prints a parameter. Without it a
// failing row would be shown as the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// A DHCP gateway with NAT loopback blocked and UPnP off, on which the rows switch on what they
// test. The web port is set although remote management is not: the base NAT row forbids "--dport",
// so the port number alone must open nothing.
const Keys kBase = {{"wk_mode", "gateway"},       {"wan_proto", "dhcp"},
                    {"lan_ifname", "br0"},        {"lan_ipaddr", "192.168.1.1"},
                    {"lan_netmask", "255.255.255.0"}, {"sshd_port", "22"},
                    {"http_wanport", "8080"},     {"block_loopback", "1"},
                    {"block_ident", "1"},         {"block_snmp", "1"},
                    {"upnp_enable", "0"},         {"sfe", "0"}};

// An active WAN on vlan2 and a LAN on br0, which is also the one bridge. Facts not set here, such
// as wan_is_vlan, multicast and dual_access, keep the defaults of FwFacts, and the cases that
// depend on them set them in their tweak.
FwFacts base_facts() {
  FwFacts f;
  f.wan_face = "vlan2";
  f.wan_addr = "203.0.113.5";
  f.if_list = {"br0", "vlan2"};
  f.bridges = {"br0"};
  f.wan_active = true;
  f.gateway = true;
  return f;
}

// Holds the configuration, the facts and the last result of one test. gtest builds a new object
// for each test, so seeded keys do not leak from one test to the next; within a test they add up
// from render to render.
class FirewallRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base goes in before the test body runs, so whatever the body seeds later wins over it.
    seed(kBase);
    facts_ = base_facts();
  }
  void seed(const Keys &keys) {
    for (const auto &kv : keys) cfg_.set(kv.first, kv.second);
  }
  // Renders the whole file; returns it and keeps the rule set for its
  // actions and skips.
  std::string render(const std::function<void(FwFacts &)> &tweak = nullptr) {
    // The tweak works on a copy, so it lasts for this render alone. The configuration has no such
    // copy: keys seeded before one render still hold in the next.
    FwFacts facts = facts_;
    if (tweak) tweak(facts);
    // Replaces the result of the previous render, so a test has to look at rs_.actions and
    // rs_.skipped before it renders again.
    rs_ = render_firewall(cfg_, facts);
    return rs_.text();
  }
  TableView cfg_;
  FwFacts facts_;
  FwRuleset rs_;
};

// Cuts one table out of the rendered file, from its "*name" line through its COMMIT line. A table
// that is not there gives an empty string, on which wanted lines fail but absent ones pass.
std::string table(const std::string &text, const std::string &name) {
  // The newline belongs to the search so that a name has to match to its end, not just as the
  // start of a longer one.
  size_t start = text.find("*" + name + "\n");
  if (start == std::string::npos) return "";
  size_t end = text.find("COMMIT\n", start);
  // The 7 is the length of "COMMIT" and its newline, which keeps the closing line in the result.
  return text.substr(start, end + 7 - start);
}

// Reduces a table to its rules, in file order. Table headers, chain declarations, COMMIT and blank
// lines are dropped. The text from table() ends in a newline, so the scan stops exactly at its
// end; an empty text gives an empty list.
std::vector<std::string> rule_lines(const std::string &text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    // The dash covers both "-A" and "-I" lines, since some rules are inserted at the head of their
    // chain rather than appended.
    if (!line.empty() && line[0] == '-') out.push_back(line);
    pos = nl + 1;
  }
  return out;
}

// The wanted lines appear in this order; none of the absent ones appears.
void expect_lines(const std::string &tbl, const Case &c) {
  std::vector<std::string> lines = rule_lines(tbl);
  // The first line not yet used up by a match. Searching from here and not from the start is what
  // checks the order, and a string wanted twice needs two lines.
  size_t at = 0;
  for (const auto &w : c.want) {
    size_t i = at;
    while (i < lines.size() && lines[i] != w) ++i;
    // The loop stops at the end of the list if nothing matched. The whole table goes into the
    // message, because the same failure means either a missing line or one that stands too early.
    EXPECT_LT(i, lines.size()) << c.name << ": missing or out of order: " << w << "\n" << tbl;
    // A missing line leaves the position where it was, so one failure does not make the wanted
    // lines after it fail too.
    if (i < lines.size()) at = i + 1;
  }
  // These are checked against the whole table, whatever the position reached above, and as
  // substrings: "TTL" rules out each rule with that text in it, not one exact line.
  for (const auto &a : c.absent)
    for (const auto &l : lines)
      EXPECT_EQ(l.find(a), std::string::npos) << c.name << ": unexpected: " << l;
}

}  // namespace

namespace {

// One case of a table's lines, on the base configuration and facts.
class FirewallCase : public FirewallRender, public ::testing::WithParamInterface<Case> {};
using FirewallMangle = FirewallCase;
using FirewallNat = FirewallCase;
using FirewallFilter = FirewallCase;

}  // namespace

// Order here means order in the file. A line with "-I" goes to the head of its chain on loading,
// so its place in the want list is not its place in the kernel. In the "vlan priority" row the
// DHCP line has to follow the line for marked packets: CLASSIFY does not end the walk through the
// chain, so the later of two matches decides the class.
const Case kMangleCases[] = {
    {"plain",
     {},
     nullptr,
     {"-A FORWARD -p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu"},
     {"MARK", "TTL", "TOS"}},
    {"mobile wan",
     {{"wan_proto", "3g"}},
     nullptr,
     {"-A FORWARD -p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu",
      "-I POSTROUTING -o vlan2 -j TTL --ttl-set 65"},
     {}},
    {"android",
     {{"wan_proto", "android"}},
     nullptr,
     {"-I POSTROUTING -o vlan2 -j TTL --ttl-set 65"},
     {}},
    {"pppoe gets no ttl", {{"wan_proto", "pppoe"}}, nullptr, {}, {"TTL"}},
    {"vlan priority",
     {{"wan_priority", "1"}},
     [](FwFacts &c) { c.wan_is_vlan = true; },
     {"-A PREROUTING -i vlan2 -j MARK --set-xmark 0x100000/0x100000",
      "-A POSTROUTING -o vlan2 -j MARK --set-xmark 0x100000/0x100000",
      "-A POSTROUTING -m mark --mark 0x100000/0x100000 -j CLASSIFY --set-class 0:1",
      "-A POSTROUTING -o vlan2 -p udp --dport 67 -j CLASSIFY --set-class 0:0"},
     {}},
    {"priority needs a vlan", {{"wan_priority", "1"}}, nullptr, {}, {"MARK", "CLASSIFY"}},
    {"dual link keeps its mark", {{"duallink", "slave"}}, nullptr,
     {"-A PREROUTING -i br0 -j MARK --set-xmark 0x1/0xff"}, {}},
    {"no dual link, no mark", {{"duallink", "off"}}, nullptr, {}, {"MARK"}},
    {"tos clearing",
     {{"filter_tos", "1"}},
     nullptr,
     {"-A PREROUTING -i vlan2 -j MARK --set-xmark 0x100000/0x100000",
      "-A POSTROUTING -o vlan2 -j MARK --set-xmark 0x100000/0x100000",
      "-A POSTROUTING -m mark --mark 0x100000/0x100000 -j TOS --set-tos 0x00"},
     {}},
};

// FirewallMangle, FirewallNat and FirewallFilter are aliases of one class. The macros use the
// alias as the suite name, so each gets its own suite and its own table of rows while sharing the
// fixture.
TEST_P(FirewallMangle, Lines) {
  const Case &c = GetParam();
  // Both keys are set to "0" first and the row's seeds follow, so a row can turn one of them on.
  // The other way round, the zeros would undo the row.
  seed({{"wan_priority", "0"}, {"filter_tos", "0"}});
  seed(c.seeds);
  std::string mangle = table(render(c.tweak), "mangle");
  // rfind with position 0 can match only at the start, so this is a test for a prefix. It also
  // fails when the table is missing, because table() then returns an empty string and rfind gives
  // npos.
  EXPECT_EQ(mangle.rfind("*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n", 0), 0u);
  expect_lines(mangle, c);
}

// CaseName() supplies the names of the instances. gtest wants those names to be unique within the
// suite, so two rows of this table should not share a name.
INSTANTIATE_TEST_SUITE_P(Cases, FirewallMangle, ::testing::ValuesIn(kMangleCases), CaseName());

// Priority and TOS clearing together mark once.
TEST_F(FirewallRender, PriorityAndTosClearingMarkOnce) {
  // Each of the two settings needs the same mark on packets from the WAN, as the separate rows
  // above show. With both on, a second copy of the rule would be redundant.
  seed({{"wan_priority", "1"}, {"filter_tos", "1"}});
  std::string mangle = table(render([](FwFacts &c) { c.wan_is_vlan = true; }), "mangle");
  size_t first = mangle.find("-A PREROUTING -i vlan2 -j MARK");
  EXPECT_NE(first, std::string::npos);
  // Starting one character past the first hit finds a second occurrence, if there is one, instead
  // of the first again.
  EXPECT_EQ(mangle.find("-A PREROUTING -i vlan2 -j MARK", first + 1), std::string::npos) << mangle;
  // The mark is half of the work; the interface also needs its egress map. The arguments map
  // packet priority 0 to VLAN priority 6. Class 0:0, which the "vlan priority" row gives to DHCP
  // requests, is packet priority 0, while marked traffic gets 0:1 and is not touched by this
  // entry.
  bool vconfig = false;
  for (const auto &a : rs_.actions)
    if (a.kind == FwAction::Run &&
        a.args == std::vector<std::string>{"vconfig", "set_egress_map", "vlan2", "0", "6"})
      vconfig = true;
  EXPECT_TRUE(vconfig);
}

// A bare host number is completed with the LAN's first three octets, so 100 becomes the LAN
// address ending in .100; 0 and 255 are refused, being the network and broadcast addresses of the
// /24. Sources given as a range turn into one rule per prefix: hosts 10 to 20 become a /31, two
// /30 and a /32, which is 2 + 4 + 4 + 1 = 11 addresses. Order matters where rules overlap: the
// DMZ's catch-all comes after the trigger rule, and one-to-one source NAT precedes the LAN's.
const Case kNatCases[] = {
    {"base",
     {},
     nullptr,
     {"-A PREROUTING -p icmp -d 203.0.113.5 -j DNAT --to-destination 192.168.1.1",
      "-A PREROUTING -j upnp", "-A PREROUTING -d 203.0.113.5 -j TRIGGER --trigger-type dnat",
      "-A POSTROUTING -s 192.168.1.1/24 -o vlan2 -j SNAT --to-source 203.0.113.5"},
     {"MASQUERADE", "--dport"}},
    {"single forward, both protocols, tcp first",
     {{"forward_spec", "web:on:both:8080:192.168.1.50:80"}},
     nullptr,
     {"-A PREROUTING -p tcp -m tcp -d 203.0.113.5 --dport 8080 -j DNAT --to-destination "
      "192.168.1.50:80",
      "-A PREROUTING -p udp -m udp -d 203.0.113.5 --dport 8080 -j DNAT --to-destination "
      "192.168.1.50:80",
      "-A PREROUTING -j upnp"},
     {}},
    {"single forward with a source",
     {{"forward_spec", "g:on:tcp:53:192.168.1.9:53:198.51.100.0/24"}},
     nullptr,
     {"-A PREROUTING -p tcp -m tcp -s 198.51.100.0/24 -d 203.0.113.5 --dport 53 -j DNAT "
      "--to-destination 192.168.1.9:53"},
     {}},
    {"disabled single forward",
     {{"forward_spec", "x:off:udp:500:192.168.1.7:500"}},
     nullptr,
     {},
     {"--dport 500"}},
    {"dual access adds the link rule",
     {{"wan_proto", "pppoe_dual"}, {"forward_spec", "web:on:tcp:8080:192.168.1.50:80"}},
     [](FwFacts &c) { c.dual_access = true; },
     {"-A PREROUTING -p tcp -m tcp -d 203.0.113.5 --dport 8080 -j DNAT --to-destination "
      "192.168.1.50:80",
      "-A PREROUTING -i vlan2 -p tcp -m tcp --dport 8080 -j DNAT --to-destination "
      "192.168.1.50:80"},
     {}},
    {"range forward to a host number",
     {{"forward_port", "r:on:tcp:6000:6010:100"}},
     nullptr,
     {"-A PREROUTING -p tcp -d 203.0.113.5 --dport 6000:6010 -j DNAT --to-destination "
      "192.168.1.100"},
     {}},
    {"range forward to host 0 is skipped",
     {{"forward_port", "r:on:tcp:6000:6010:0"}},
     nullptr,
     {},
     {"6000"}},
    {"range forward to host 255 is skipped",
     {{"forward_port", "r:on:udp:6000:6010:255"}},
     nullptr,
     {},
     {"6000"}},
    {"DMZ last in PREROUTING, before source NAT",
     {{"dmz_enable", "1"}, {"dmz_ipaddr", "50"}},
     nullptr,
     {"-A PREROUTING -d 203.0.113.5 -j TRIGGER --trigger-type dnat",
      "-A PREROUTING -d 203.0.113.5 -j DNAT --to-destination 192.168.1.50",
      "-A POSTROUTING -s 192.168.1.1/24 -o vlan2 -j SNAT --to-source 203.0.113.5"},
     {}},
    {"one-to-one NAT before the LAN's source NAT",
     {{"forward_ip", "srv:on:203.0.113.9:192.168.1.9 old:off:203.0.113.10:192.168.1.10"}},
     nullptr,
     {"-A PREROUTING -i vlan2 -d 203.0.113.9 -j DNAT --to-destination 192.168.1.9",
      "-A POSTROUTING -o vlan2 -s 192.168.1.9 -j SNAT --to-source 203.0.113.9",
      "-A POSTROUTING -s 192.168.1.1/24 -o vlan2 -j SNAT --to-source 203.0.113.5"},
     {"203.0.113.10"}},
    {"remote web management, any source",
     {{"remote_management", "1"}, {"http_lanport", "81"}},
     nullptr,
     {"-A PREROUTING -p tcp -d 203.0.113.5 --dport 8080 -j DNAT --to-destination "
      "192.168.1.1:81"},
     {"-p tcp -s "}},
    {"remote_ip 0.0.0.0 still means any source",
     {{"remote_management", "1"}, {"remote_ip_any", "0"}, {"remote_ip", "0.0.0.0 0"}},
     nullptr,
     {"-A PREROUTING -p tcp -d 203.0.113.5 --dport 8080 -j DNAT --to-destination "
      "192.168.1.1:80"},
     {"-p tcp -s "}},
    {"remote SSH from a range, one rule per prefix",
     {{"remote_mgt_ssh", "1"},
      {"sshd_enable", "1"},
      {"sshd_wanport", "2222"},
      {"remote_ip_any", "0"},
      {"remote_ip", "198.51.100.10 20"}},
     nullptr,
     {"-A PREROUTING -p tcp -s 198.51.100.10/31 -d 203.0.113.5 --dport 2222 -j DNAT "
      "--to-destination 192.168.1.1:22",
      "-A PREROUTING -p tcp -s 198.51.100.12/30 -d 203.0.113.5 --dport 2222 -j DNAT "
      "--to-destination 192.168.1.1:22",
      "-A PREROUTING -p tcp -s 198.51.100.16/30 -d 203.0.113.5 --dport 2222 -j DNAT "
      "--to-destination 192.168.1.1:22",
      "-A PREROUTING -p tcp -s 198.51.100.20/32 -d 203.0.113.5 --dport 2222 -j DNAT "
      "--to-destination 192.168.1.1:22"},
     {}},
    {"remote SSH with no sshd_port is skipped",
     {{"remote_mgt_ssh", "1"}, {"sshd_enable", "1"}, {"sshd_wanport", "2222"}, {"sshd_port", ""}},
     nullptr,
     {"-A PREROUTING -j upnp"},
     {"2222"}},
    {"remote telnet",
     {{"remote_mgt_telnet", "1"}, {"telnetd_enable", "1"}, {"telnet_wanport", "2323"}},
     nullptr,
     {"-A PREROUTING -p tcp -d 203.0.113.5 --dport 2323 -j DNAT --to-destination "
      "192.168.1.1:23"},
     {}},
    {"UPnP mapping uses the first ports",
     {{"upnp_enable", "1"}, {"forward_port0", "8000-8001>192.168.1.77:80-81:tcp:on:game"}},
     nullptr,
     {"-A upnp -i vlan2 -p tcp -d 203.0.113.5 --dport 8000 -j DNAT --to-destination "
      "192.168.1.77:80"},
     {}},
    {"UPnP without a WAN face uses br0",
     {{"upnp_enable", "1"}, {"forward_port3", "53>192.168.1.5:53,udp,on,dns"}},
     [](FwFacts &c) { c.wan_face = ""; },
     {"-A upnp -i br0 -p udp -d 203.0.113.5 --dport 53 -j DNAT --to-destination "
      "192.168.1.5:53"},
     {}},
    {"NAT loopback",
     {{"block_loopback", "0"}},
     nullptr,
     {"-A POSTROUTING -o br0 -m pkttype --pkt-type broadcast -j RETURN",
      "-A POSTROUTING -o br0 -s 192.168.1.1/24 -d 192.168.1.1/24 -j MASQUERADE"},
     {}},
    {"separate network gets source NAT",
     {{"br1_ipaddr", "10.10.0.1"}, {"br1_netmask", "255.255.255.0"}},
     [](FwFacts &c) {
       // The assignment replaces the whole list, so br0 and vlan2 have to be named again beside
       // the new br1. The network's address and mask come from the seeded keys, not from the
       // facts.
       c.if_list = {"br0", "br1", "vlan2"};
       c.bridges = {"br0", "br1"};
     },
     {"-A POSTROUTING -s 192.168.1.1/24 -o vlan2 -j SNAT --to-source 203.0.113.5",
      "-A POSTROUTING -s 10.10.0.1/24 -o vlan2 -j SNAT --to-source 203.0.113.5"},
     {}},
    {"static route with NAT flag",
     {{"static_route", "10.20.0.0:255.255.0.0:192.168.1.254:1:br0:1"}},
     nullptr,
     {"-A POSTROUTING -s 10.20.0.0/16 -o vlan2 -j SNAT --to-source 203.0.113.5"},
     {}},
    {"DNS redirection on the LAN",
     {{"dnsmasq_enable", "1"}, {"dns_redirect", "1"}, {"dns_redirectdot", "1"}},
     nullptr,
     {"-A PREROUTING -i br0 -p udp --dport 853 -j DNAT --to 192.168.1.1:53",
      "-A PREROUTING -i br0 -p tcp --dport 853 -j DNAT --to 192.168.1.1:53",
      "-A PREROUTING -i br0 -p udp --dport 53 -j DNAT --to 192.168.1.1",
      "-A PREROUTING -i br0 -p tcp --dport 53 -j DNAT --to 192.168.1.1"},
     {}},
    {"WAN down: DNS redirection only",
     {{"br1_dns_redirect", "1"},
      {"br1_dns_ipaddr", "10.10.0.53"},
      {"forward_spec", "web:on:tcp:8080:192.168.1.50:80"}},
     [](FwFacts &c) {
       // With the WAN down, rules that need its address have to go, so the seeded port forward
       // must leave no trace. DNS redirection stays, since it concerns traffic coming in from br1.
       c.wan_active = false;
       c.if_list = {"br0", "br1", "vlan2"};
     },
     {"-A PREROUTING -i br1 -p udp --dport 53 -j DNAT --to 10.10.0.53",
      "-A PREROUTING -i br1 -p tcp --dport 53 -j DNAT --to 10.10.0.53"},
     {"SNAT", "8080", "icmp"}},
    {"not a gateway",
     {{"wk_mode", "router"}, {"forward_spec", "web:on:tcp:8080:192.168.1.50:80"}},
     [](FwFacts &c) { c.gateway = false; },
     {"-A PREROUTING -p icmp -d 203.0.113.5 -j DNAT --to-destination 192.168.1.1"},
     {"SNAT", "8080", "upnp"}},
};

// Covers the nat table alone. What a NAT setting causes outside the file, such as an address
// alias, is checked in NatSideEffects, and what it adds to the filter table is in kFilterCases.
TEST_P(FirewallNat, Lines) {
  const Case &c = GetParam();
  seed(c.seeds);
  expect_lines(table(render(c.tweak), "nat"), c);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirewallNat, ::testing::ValuesIn(kNatCases), CaseName());

// Some NAT settings need more than rules: the router must own the extra public address, and the
// bridge must be allowed to send a frame back out of the port it came in on. These are carried in
// rs_.actions, beside the text, and are checked here without being run.
TEST_F(FirewallRender, NatSideEffects) {
  seed({{"forward_ip", "srv:on:203.0.113.9:192.168.1.9"}, {"block_loopback", "0"}});
  render();
  // Set by scanning the whole list, so these three actions may stand at any place in it. The two
  // raw table commands further down are checked by position.
  bool alias = false, loop = false, helper = false;
  for (const auto &a : rs_.actions) {
    // The public address goes on an alias of the WAN interface with a host mask, so that it adds
    // no route to a wider network.
    if (a.args == std::vector<std::string>{"ifconfig", "vlan2:0", "203.0.113.9", "netmask",
                                           "255.255.255.255", "up"})
      alias = true;
    if (a.kind == FwAction::ProcNet && a.args[0] == "ipv4/conf/br0/loop" && a.args[1] == "1")
      loop = true;
    // Only the entry's name is compared here, not the value written to it.
    if (a.kind == FwAction::ProcNet && a.args[0] == "netfilter/nf_conntrack_helper") helper = true;
  }
  EXPECT_TRUE(alias);
  EXPECT_TRUE(loop);
  EXPECT_TRUE(helper);
  // Without a WAN the connection-tracking bypass is set directly, but the
  // WAN side stays tracked: its guard drops what is in state NEW.
  render([](FwFacts &c) { c.wan_active = false; });
  // Asserted, not just expected: with fewer than two actions, back() or the index size() - 2 below
  // would reach outside the vector.
  ASSERT_GE(rs_.actions.size(), 2u);
  // The catch-all has to be the very last action. Both commands append to the chain, so the order
  // in which they run is the order in which packets meet them.
  EXPECT_EQ(rs_.actions.back().args, (std::vector<std::string>{"iptables", "-t", "raw", "-A",
                                                               "PREROUTING", "-j", "NOTRACK"}));
  // Comes directly before the catch-all, so WAN packets leave the chain before NOTRACK can reach
  // them. The other way round they would be untracked, and a rule that matches state NEW would not
  // see them.
  EXPECT_EQ(rs_.actions[rs_.actions.size() - 2].args,
            (std::vector<std::string>{"iptables", "-t", "raw", "-A", "PREROUTING", "-i", "vlan2",
                                      "-j", "RETURN"}));
}

// The first matching rule that ends the walk decides, so most of the want lists are about order:
// accepts stand before the final drop. The two log rows show what the level changes: at 1 drops go
// through logdrop while accepts stay plain, at 2 accepts go through logaccept as well. log_dropped
// and log_accepted add the LOG line inside those chains.
const Case kFilterCases[] = {
    {"closed INPUT, in order",
     {},
     nullptr,
     {"-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT",
      "-A INPUT -i vlan2 -p udp --sport 67 --dport 68 -j ACCEPT",
      "-A INPUT -i vlan2 -p icmp -j ACCEPT", "-A INPUT -i vlan2 -p igmp -j DROP",
      "-A INPUT -i lo -m state --state NEW -j ACCEPT",
      "-A INPUT -i br0 -m state --state NEW -j ACCEPT", "-A INPUT -j DROP"},
     {"logdrop", "--dport 113", "--dport 161"}},
    {"FORWARD outline",
     {},
     nullptr,
     {"-A FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT", "-A FORWARD -j upnp",
      "-A FORWARD -j lan2wan", "-A FORWARD -i br0 -o br0 -j ACCEPT",
      "-A FORWARD -i vlan2 -o br0 -j TRIGGER --trigger-type in",
      "-A FORWARD -i br0 -j trigger_out", "-A FORWARD -i br0 -m state --state NEW -j ACCEPT",
      "-A FORWARD -j DROP"},
     {}},
    {"VPN kill switch, policy mode unset",
     {{"openvpncl_enable", "1"}, {"openvpncl_killswitch", "1"}},
     nullptr,
     {"-A FORWARD -o vlan2 -j DROP"},
     {}},
    {"VPN kill switch, listed sources through the tunnel: no general drop",
     {{"openvpncl_enable", "1"}, {"openvpncl_killswitch", "1"}, {"openvpncl_spbr", "1"}},
     nullptr,
     {},
     {"-A FORWARD -o vlan2 -j DROP"}},
    {"log level 1",
     {{"log_enable", "1"}, {"log_level", "1"}, {"log_dropped", "1"}},
     nullptr,
     {"-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT", "-A INPUT -j logdrop",
      "-A logaccept -j ACCEPT",
      "-A logdrop -m state --state NEW -j LOG --log-prefix \"DROP \" --log-tcp-sequence "
      "--log-tcp-options --log-ip-options",
      "-A logdrop -j DROP", "-A logreject -p tcp -j REJECT --reject-with tcp-reset"},
     {"-j logaccept"}},
    {"log level 2",
     {{"log_enable", "1"}, {"log_level", "2"}, {"log_accepted", "1"}},
     nullptr,
     {"-A INPUT -m state --state RELATED,ESTABLISHED -j logaccept",
      "-A logaccept -m state --state NEW -j LOG --log-prefix \"ACCEPT \" --log-tcp-sequence "
      "--log-tcp-options --log-ip-options",
      "-A logaccept -j ACCEPT"},
     {}},
    {"remote management only through its DNAT",
     {{"remote_management", "1"},
      {"remote_mgt_ssh", "1"},
      {"sshd_enable", "1"},
      {"sshd_wanport", "2222"},
      {"limit_ssh", "1"}},
     nullptr,
     {"-A logbrute -m recent --set --name BRUTEFORCE --rsource",
      "-A logbrute -m recent ! --update --seconds 60 --hitcount 4 --name BRUTEFORCE --rsource "
      "-j RETURN",
      "-A logbrute -m limit --limit 1/min --limit-burst 1 -j RETURN", "-A logbrute -j DROP",
      "-A INPUT -i vlan2 -p tcp -d 192.168.1.1 --dport 80 -m conntrack --ctstate DNAT -j ACCEPT",
      "-A INPUT -i vlan2 -p tcp -d 192.168.1.1 --dport 22 -j logbrute",
      "-A INPUT -i vlan2 -p tcp -d 192.168.1.1 --dport 22 -m conntrack --ctstate DNAT -j "
      "ACCEPT"},
     {}},
    {"filter off: only management ports closed, no final drop",
     {{"filter", "off"}},
     nullptr,
     {"-A INPUT -p tcp -i vlan2 --dport 8080 -j DROP",
      "-A INPUT -p tcp -i vlan2 --dport 80 -j DROP",
      "-A INPUT -p tcp -i vlan2 --dport 443 -j DROP",
      "-A INPUT -p tcp -i vlan2 --dport 69 -j DROP",
      "-A INPUT -i vlan2 -p tcp --dport 22 -j DROP",
      "-A INPUT -p tcp -i vlan2 --dport 23 -j DROP",
      "-A FORWARD -i br0 -m state --state NEW -j ACCEPT"},
     {"-A FORWARD -j DROP", "-A INPUT -j DROP", "-A INPUT -m state"}},
    {"filter off with remote web keeps its ports open",
     {{"filter", "off"}, {"remote_management", "1"}},
     nullptr,
     {"-A INPUT -i vlan2 -p tcp --dport 22 -j DROP"},
     {"--dport 8080", "--dport 443"}},
    {"ping from the WAN blocked",
     {{"block_wan", "1"}},
     nullptr,
     {"-A INPUT -i vlan2 -p icmp -j DROP"},
     {"-p icmp -j ACCEPT"}},
    {"openvpn tun server",
     {{"openvpn_enable", "1"},
      {"openvpn_proto", "udp"},
      {"openvpn_port", "1194"},
      {"openvpn_tuntap", "tun"}},
     nullptr,
     {"-A INPUT -i vlan2 -p udp --dport 1194 -j ACCEPT", "-A INPUT -i tun2 -j ACCEPT",
      "-A FORWARD -i tun2 -j ACCEPT"},
     {}},
    {"RIP needs non-zero keys", {{"dr_wan_rx", "0"}}, nullptr, {}, {"520"}},
    {"isolated network",
     {{"br1_isolation", "1"}},
     [](FwFacts &c) {
       // On INPUT, DHCP and DNS must be accepted before new connections are dropped, or clients of
       // br1 would get neither an address nor names. The plain accept after the drop is then left
       // with packets that are not in state NEW. On FORWARD the drops between br1 and the LAN
       // likewise come before the general accept for br1.
       c.if_list = {"br0", "br1", "vlan2"};
       c.bridges = {"br0", "br1"};
     },
     {"-A INPUT -i br1 -p udp --dport 67 -j ACCEPT",
      "-A INPUT -i br1 -p udp --dport 53 -j ACCEPT",
      "-A INPUT -i br1 -p tcp --dport 53 -j ACCEPT",
      "-A INPUT -i br1 -m state --state NEW -j DROP", "-A INPUT -i br1 -j ACCEPT",
      "-A FORWARD -i br1 -d 192.168.1.1/255.255.255.0 -m state --state NEW -j DROP",
      "-A FORWARD -i br0 -o br1 -m state --state NEW -j DROP",
      "-A FORWARD -i br1 -m state --state NEW -j ACCEPT"},
     {}},
    {"deferred rules between multicast and triggers",
     {{"block_multicast", "0"},
      {"forward_spec", "web:on:tcp:8080:192.168.1.50:80"},
      {"forward_port", "r:off:udp:7000:7001:60 s:on:tcp:9000:9001:192.168.1.61"}},
     [](FwFacts &c) { c.multicast = true; },
     {"-A FORWARD -i vlan2 -p udp --destination 224.0.0.0/4 -j ACCEPT",
      "-A FORWARD -i vlan2 -p tcp -m tcp -d 192.168.1.50 --dport 80 -j ACCEPT",
      "-A FORWARD -i vlan2  -p udp -m udp -d 192.168.1.60 --dport 7000:7001 -j DROP",
      "-A FORWARD -i vlan2 -p tcp -m tcp -d 192.168.1.61 --dport 9000:9001 -j ACCEPT",
      "-A FORWARD -i vlan2 -o br0 -j TRIGGER --trigger-type in"},
     {}},
    {"forward to the router opens INPUT at the top",
     {{"forward_spec", "me:on:tcp:2200:192.168.1.1:22"}},
     nullptr,
     {"-I INPUT -i vlan2 -p tcp -m tcp -d 192.168.1.1 --dport 22 -j ACCEPT"},
     {}},
    {"disabled range to the DMZ host writes nothing",
     {{"dmz_enable", "1"}, {"dmz_ipaddr", "60"}, {"forward_port", "r:off:udp:7000:7001:60"}},
     nullptr,
     {"-A FORWARD -o br0 -d 192.168.1.60 -j ACCEPT"},
     {"7000"}},
    {"blocked ports and pass-through",
     {{"filter_port", "both:6881:6889 disable:1:2"}, {"pptp_pass", "0"}, {"l2tp_pass", "0"}},
     nullptr,
     {"-A FORWARD -i br0 -p tcp --dport 6881:6889 -j DROP",
      "-A FORWARD -i br0 -p udp --dport 6881:6889 -j DROP",
      "-A FORWARD -o vlan2 -p tcp --dport 1723 -j DROP",
      "-A FORWARD -o vlan2 -p udp --dport 1701 -j DROP"},
     {"--dport 1:2"}},
    {"web filter",
     {{"block_java", "1"}, {"block_proxy", "1"}},
     nullptr,
     {"-A FORWARD -i br0 -o vlan2 -p tcp -m webstr --content 9 -j REJECT --reject-with "
      "tcp-reset"},
     {}},
    {"the device under a PPP WAN is no extra network",
     {{"wan_proto", "pppoe"}, {"wan_ifname", "vlan2"}, {"vlan2_bridged", "0"}},
     [](FwFacts &c) {
       // The WAN's face is ppp0, yet vlan2 under it is still in the interface list and is marked
       // as not bridged, just as a separate network would be. Because wan_ifname names it, it must
       // get no rules of its own; hence the absent "-i vlan2".
       c.wan_face = "ppp0";
       c.if_list = {"br0", "ppp0", "vlan2"};
     },
     {"-A FORWARD -i ppp0 -o br0 -j TRIGGER --trigger-type in", "-A FORWARD -j DROP"},
     {"-i vlan2"}},
    {"WAN down: isolated and separate networks only",
     {{"br1_isolation", "1"}},
     [](FwFacts &c) {
       // The absent strings are chosen by form: they shut out the final drops, the state rules and
       // the forwarding rules for the bridges, but leave room for guard lines such as "-A FORWARD
       // -i vlan2".
       c.wan_active = false;
       c.if_list = {"br0", "br1", "vlan2"};
       c.bridges = {"br0", "br1"};
     },
     {"-A INPUT -i br1 -p udp --dport 67 -j ACCEPT",
      "-A INPUT -i br1 -m state --state NEW -j DROP", "-A INPUT -i br1 -j ACCEPT"},
     {"-A FORWARD -j", "-A FORWARD -m state", "-A FORWARD -i br", "-A INPUT -j DROP",
      "-A INPUT -m state"}},
    // The WAN side stays closed while the WAN is down: new connections
    // on the WAN port and face are dropped; the DHCP server's answers to
    // a DHCP WAN still reach the router.
    {"WAN down: the WAN side is closed",
     {},
     [](FwFacts &c) { c.wan_active = false; },
     {"-A INPUT -i vlan2 -p udp --sport 67 --dport 68 -j ACCEPT",
      "-A INPUT -i vlan2 -m state --state NEW -j DROP",
      "-A FORWARD -i vlan2 -m state --state NEW -j DROP"},
     {"-i br0"}},
    {"WAN down, PPPoE: the port and the face, the port no extra network",
     {{"wan_proto", "pppoe"}, {"wan_ifname", "vlan2"}, {"vlan2_bridged", "0"}},
     [](FwFacts &c) {
       // Port and face differ here, so each gets its own pair of drops, the port first. The DHCP
       // accept is absent because the WAN is PPPoE. The absent "-A INPUT -i vlan2 -j" rules out
       // the unconditional accept that a separate network gets.
       c.wan_active = false;
       c.wan_face = "ppp0";
     },
     {"-A INPUT -i vlan2 -m state --state NEW -j DROP",
      "-A FORWARD -i vlan2 -m state --state NEW -j DROP",
      "-A INPUT -i ppp0 -m state --state NEW -j DROP",
      "-A FORWARD -i ppp0 -m state --state NEW -j DROP"},
     {"--sport 67", "-A INPUT -i vlan2 -j"}},
    {"WAN down, logging drops",
     {{"log_enable", "1"}, {"log_level", "1"}},
     [](FwFacts &c) { c.wan_active = false; },
     {"-A INPUT -i vlan2 -m state --state NEW -j logdrop"},
     {}},
    {"WAN down, filter off: no guard",
     {{"filter", "off"}},
     [](FwFacts &c) { c.wan_active = false; },
     {},
     {"-i vlan2"}},
    {"WAN down, not a gateway: no guard",
     {{"wk_mode", "router"}},
     [](FwFacts &c) {
       // The WAN being down would call for the guard, but a router that is not a gateway does not
       // filter its WAN side, so the second fact has to win.
       c.wan_active = false;
       c.gateway = false;
     },
     {},
     {"-i vlan2"}},
};

// The test sees the filter table only. A row that names a port forward is therefore about the
// accept or drop that goes with it, not about its DNAT rule.
TEST_P(FirewallFilter, Lines) {
  const Case &c = GetParam();
  seed(c.seeds);
  std::string filter = table(render(c.tweak), "filter");
  expect_lines(filter, c);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirewallFilter, ::testing::ValuesIn(kFilterCases), CaseName());

// Checks the chain declarations, which rule_lines() throws away and the row tests therefore cannot
// see. A chain has to be declared before a rule can jump to it, or the load fails.
TEST_F(FirewallRender, FilterDeclarations) {
  std::string filter = table(render(), "filter");
  // A prefix check that spells out the start of the block up to grp_2. The pairs run on to 20; the
  // next check looks at the last pair, so a list that is cut short is noticed without writing it
  // all out.
  EXPECT_EQ(filter.rfind("*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT "
                         "[0:0]\n\n:trigger_out - [0:0]\n:upnp - [0:0]\n:lan2wan - [0:0]\n"
                         ":grp_1 - [0:0]\n:advgrp_1 - [0:0]\n:grp_2 - [0:0]\n",
                         0),
            0u)
      << filter;
  EXPECT_NE(filter.find(":grp_20 - [0:0]\n:advgrp_20 - [0:0]\n"), std::string::npos);
  // The colon limits the search to declarations. With logging off these chains have no users and
  // must not be declared.
  EXPECT_EQ(filter.find(":logdrop"), std::string::npos);
  EXPECT_EQ(filter.find(":logbrute"), std::string::npos);
  // Comes after the checks without logging because seeded keys stay for the rest of the test. The
  // table then has to be rendered anew, as the string held so far does not follow the
  // configuration.
  seed({{"log_enable", "1"}, {"log_level", "1"}});
  filter = table(render(), "filter");
  // The log chains form a block of their own between the built-in chains and trigger_out. The
  // search begins at the OUTPUT line and ends at trigger_out, which pins the block on both sides.
  EXPECT_NE(filter.find(":OUTPUT ACCEPT [0:0]\n\n:logaccept - [0:0]\n:logdrop - [0:0]\n"
                        ":logreject - [0:0]\n\n:trigger_out"),
            std::string::npos)
      << filter;
}

namespace {

// One bad value and the trace it must leave. The expectation is twofold: nothing of the record in
// the rules, and a message that gives the reason.
struct InvalidValue {
  // The first pair also labels the failure messages, so the list must not be empty.
  Keys keys;
  // must_not_appear is searched in the whole file, not in one table, so it has to be text that no
  // rule of the base configuration contains.
  const char *must_not_appear, *skip;  // skip: the one skip line holds this
};
// A class of its own because the parameter type is fixed per fixture, and FirewallCase is bound to
// Case. Seeding and rendering come from the shared base.
class FirewallInvalidValue : public FirewallRender,
                             public ::testing::WithParamInterface<InvalidValue> {};

}  // namespace

// Values that are not of their kind never reach the file; their record is
// left out whole and logged once, and the rest of the build goes on.
const InvalidValue kInvalidValues[] = {
    {{{"forward_spec", "a:on:both:80:192.168.1.5\n:80"}}, "192.168.1.5", "bad LAN address"},
    {{{"forward_spec", "a:on:tcp:80:192.168.1.5:99999"}}, "192.168.1.5", "bad LAN port"},
    {{{"forward_spec", "a:on:tcp:80:192.168.1.5:80:1.2.3.4;reboot"}}, "192.168.1.5", "bad source"},
    {{{"forward_spec", "a:on:icmp:80:192.168.1.5:80"}}, "192.168.1.5", "bad protocol"},
    {{{"forward_port", "b:on:tcp:6000:6010:192.168.1.300"}}, "6000", "bad address"},
    {{{"forward_port", "b:on:tcp:6010:6000:70"}}, "6000", "is reversed"},
    {{{"forward_ip", "c:on:203.0.113.9\n:192.168.1.9"}}, "192.168.1.9", "bad public address"},
    // A leading zero is octal to iptables: 07026 opened 3606-7027, 010 was 8.
    {{{"forward_port", "o:on:tcp:07026:7027:192.168.1.60"}}, "7027", "bad first port"},
    {{{"forward_spec", "z:on:tcp:010:192.168.1.61:80"}}, "192.168.1.61", "bad external port"},
    {{{"filter_port", "tcp:080:90"}}, "--dport 80:90", "bad first port"},
    {{{"upnp_enable", "1"}, {"forward_port0", "080>192.168.1.7:80:tcp:on"}},
     "192.168.1.7",
     "forward_port0: skipped record 1 (080>192.168.1.7:80:tcp:on): bad external port"},
    {{{"filter", "off"}, {"http_wanport", "08080"}}, "8080", "port \"08080\" is not valid"},
    {{{"remote_management", "1"}, {"http_wanport", "080"}}, "--dport 80 -j DNAT",
     "remote web management: skipped, port \"080\" is not valid"},
    {{{"static_route", "10.20.0.0:255.0.255.0:192.168.1.254:1:br0:1"}}, "10.20.0.0",
     "static_route: skipped record 1 (10.20.0.0:255.0.255.0:192.168.1.254:1:br0:1): bad netmask"},
    {{{"remote_management", "1"}, {"remote_ip_any", "0"}, {"remote_ip", "nonsense 5"}},
     "--dport 8080",
     "remote_ip \"nonsense 5\" is not a range"},
};

TEST_P(FirewallInvalidValue, SkipsItsRecord) {
  const InvalidValue &c = GetParam();
  seed(c.keys);
  std::string text = render();
  // This suite has no name generator, so its instances carry just an index. The first key and
  // value in each message tell which row failed.
  std::string what = c.keys[0].first + "=" + c.keys[0].second;
  EXPECT_EQ(text.find(c.must_not_appear), std::string::npos) << what;
  // This rule has nothing to do with the bad value. Finding it proves that the build went on past
  // the skipped record and did not stop there.
  EXPECT_NE(text.find("-A PREROUTING -j upnp"), std::string::npos) << what;
  // Exactly one message per record, even where the record would have given several rules: the
  // first row forwards "both", so it stands for a TCP and a UDP rule but is logged once. Asserted
  // because the next line indexes the list.
  ASSERT_EQ(rs_.skipped.size(), 1u) << what;
  EXPECT_NE(rs_.skipped[0].find(c.skip), std::string::npos) << what << ": " << rs_.skipped[0];
}

INSTANTIATE_TEST_SUITE_P(Values, FirewallInvalidValue, ::testing::ValuesIn(kInvalidValues));

// A good record next to a bad one still lands.
TEST_F(FirewallRender, GoodRecordBesideABadOneLands) {
  // Two records in one value, separated by a space. The first has LAN port 0, which is refused;
  // the second differs in both port and address, so that its lines can be told apart.
  seed({{"forward_spec", "bad:on:tcp:80:192.168.1.5:0 good:on:tcp:81:192.168.1.6:81"}});
  std::string text = render();
  EXPECT_NE(text.find("--to-destination 192.168.1.6:81"), std::string::npos);
  EXPECT_EQ(text.find("192.168.1.5"), std::string::npos);
}

// Every line of a configuration record carries the record, the filter rule
// deferred to FORWARD included, so that the load can leave the record out
// whole; lines of no record carry none.
TEST_F(FirewallRender, LinesCarryTheirRecord) {
  seed({{"forward_spec", "web:on:both:8080:192.168.1.50:80"},
        {"forward_port", "games:on:udp:6000:6010:192.168.1.60"}});
  render();
  // The distinct record numbers seen on the lines of each forward. A set with one member means
  // that all of its lines agree, including those in another table.
  std::set<int> web, games;
  for (const RuleLine &l : rs_.lines) {
    // The LAN address identifies a record's lines in both tables, because it is the target of the
    // DNAT rule and the destination of the accept rule.
    if (l.text.find("192.168.1.50") != std::string::npos) web.insert(l.record);
    if (l.text.find("192.168.1.60") != std::string::npos) games.insert(l.record);
    if (l.text == "-A INPUT -j DROP" || l.text == "-A PREROUTING -j upnp") {
      // 0 stands for no record. These two rules belong to the frame of the file and must survive
      // when a record is left out.
      EXPECT_EQ(l.record, 0) << l.text;
    }
  }
  // Asserted because begin() is dereferenced from here on, which an empty set would not allow.
  ASSERT_EQ(web.size(), 1u);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_NE(*web.begin(), 0);
  EXPECT_NE(*web.begin(), *games.begin());
  // The number on a line is an index into rs_.records, whose entry is a readable label made from
  // the kind of record and its name.
  EXPECT_EQ(rs_.records[size_t(*web.begin())], "port forward \"web\"");
  EXPECT_EQ(rs_.records[size_t(*games.begin())], "port range forward \"games\"");
  size_t web_lines = 0;
  // The comparison counts as 1 or 0, so this adds up the lines that belong to the record. Without
  // the count, a line that had lost its number but no longer held the address would go unnoticed.
  for (const RuleLine &l : rs_.lines) web_lines += l.record == *web.begin();
  EXPECT_EQ(web_lines, 4u);  // DNAT and FORWARD accept, for TCP and UDP
}

// The rule set loaded when the build's own cannot be: whatever the logging
// and filter settings, new connections from the WAN port and face are
// dropped with plain targets, the LAN is translated on its way out.
TEST(FirewallFallback, ClosesTheWanSideAndKeepsTheLan) {
  // Built without kBase, with settings that change the normal rule set: level 2 would send packets
  // through the log chains, and "filter" off would leave out the guard. The expected text shows
  // none of this, because the fallback has to load whatever the configuration says.
  TableView cfg{{"wan_proto", "pppoe"},   {"wan_ifname", "vlan2"}, {"lan_ifname", "br0"},
                {"lan_ipaddr", "192.168.1.1"}, {"log_enable", "1"},  {"log_level", "2"},
                {"filter", "off"}};
  FwFacts facts = base_facts();
  // Face and port now differ, so the guard has to appear for ppp0 as well as for vlan2.
  facts.wan_face = "ppp0";
  // The whole file is compared, so a stray line fails the test. Source NAT is done with
  // MASQUERADE, which takes the address from the outgoing interface and so needs no WAN address in
  // the rule. No chains beyond the built-in ones are declared, which leaves nothing for a jump to
  // miss.
  EXPECT_EQ(render_fallback(cfg, facts).text(),
            "*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n"
            "-A FORWARD -p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu\nCOMMIT\n"
            "*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n"
            "-A POSTROUTING -o ppp0 -j MASQUERADE\nCOMMIT\n"
            "*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n"
            "-A INPUT -i vlan2 -m state --state NEW -j DROP\n"
            "-A FORWARD -i vlan2 -m state --state NEW -j DROP\n"
            "-A INPUT -i ppp0 -m state --state NEW -j DROP\n"
            "-A FORWARD -i ppp0 -m state --state NEW -j DROP\nCOMMIT\n");
}

// What the teardown leaves in force: the WAN side closed where the router
// filters as a gateway.
TEST(FirewallTeardownGuard, WanSideByConfiguration) {
  // The want text is complete, so "" means that no guard is written. In the "static" row port and
  // face are the same interface and one pair of drops is enough. With no face yet, the port alone
  // is closed. In the last row the WAN port is the LAN bridge itself, and closing it would lock
  // out the LAN.
  const struct {
    const char *name;
    Keys keys;
    bool gateway;
    std::string face, want;
  } cases[] = {
      {"static", {{"wan_proto", "static"}, {"wan_ifname", "eth0"}}, true, "eth0",
       "-A INPUT -i eth0 -m state --state NEW -j DROP\n"
       "-A FORWARD -i eth0 -m state --state NEW -j DROP\n"},
      {"DHCP answers still reach the client", {{"wan_proto", "dhcp"}, {"wan_ifname", "eth0"}},
       true, "eth0",
       "-A INPUT -i eth0 -p udp --sport 67 --dport 68 -j ACCEPT\n"
       "-A INPUT -i eth0 -m state --state NEW -j DROP\n"
       "-A FORWARD -i eth0 -m state --state NEW -j DROP\n"},
      {"no face yet", {{"wan_proto", "pppoe"}, {"wan_ifname", "vlan2"}}, true, "",
       "-A INPUT -i vlan2 -m state --state NEW -j DROP\n"
       "-A FORWARD -i vlan2 -m state --state NEW -j DROP\n"},
      {"filter off", {{"wan_ifname", "eth0"}, {"filter", "off"}}, true, "eth0", ""},
      {"not a gateway", {{"wan_ifname", "eth0"}}, false, "eth0", ""},
      {"no WAN", {{"wan_proto", "disabled"}, {"wan_ifname", "eth0"}}, true, "eth0", ""},
      {"the LAN is never closed", {{"wan_ifname", "br0"}}, true, "br0", ""},
  };
  for (const auto &c : cases) {
    // Logging is on in each case, yet the drops are expected as plain DROP: this text declares no
    // chains, so a jump to logdrop would have no target here. "filter" is left unset, and the rows
    // without it still get the guard, so a missing key does not count as off.
    TableView cfg{{"lan_ifname", "br0"}, {"log_enable", "1"}, {"log_level", "1"}};
    for (const auto &kv : c.keys) cfg.set(kv.first, kv.second);
    // Starts from the defaults rather than base_facts(), so the guard has to manage with the
    // configuration, the gateway flag and the face.
    FwFacts facts;
    facts.gateway = c.gateway;
    facts.wan_face = c.face;
    EXPECT_EQ(render_wan_guard(cfg, facts).text(), c.want) << c.name;
  }
}

// What the build restarts or runs after the load, in this order.
TEST(FirewallBuild, StepsAfterTheLoad) {
  // The vector is compared as a whole, so adding, removing or moving a step fails here until this
  // list is brought into line.
  const std::vector<std::string> want = {
      "IPv6 filter",  ".firewall hooks", "rc_firewall",      ".wanup hooks",
      "IPv4 forwarding", "IPv6 forwarding", "wifidog",      "chilli",
      "VPN client rules", "VPN server rules", "PPPoE server", "fast path",
      "splashd",      "sysctl",          "traffic counter", "QoS"};
  std::vector<std::string> got;
  // Only the label is read. The steps themselves are not run, so the test touches nothing on the
  // machine.
  for (const FwStep &s : after_load_steps()) got.push_back(s.what);
  EXPECT_EQ(got, want);
}

TEST_F(FirewallRender, UnparsableLanAddressLogsOnce) {
  // The address has three octets. The range forward and the DMZ both give a bare host number, so
  // neither can be completed without a valid LAN address.
  seed({{"lan_ipaddr", "192.168.1"},
        {"forward_port", "r:on:tcp:6000:6010:100"},
        {"dmz_enable", "1"},
        {"dmz_ipaddr", "50"}});
  std::string text = render();
  EXPECT_EQ(text.find("xxx"), std::string::npos);
  EXPECT_EQ(text.find("6000"), std::string::npos);
  EXPECT_FALSE(rs_.skipped.empty());
  // A rule that needs no LAN address must still be there, which shows that the bad address cost
  // its dependents and not the whole build.
  EXPECT_NE(text.find("-A FORWARD -p tcp --tcp-flags SYN,RST SYN"), std::string::npos);
  // Checks the frame of the file: nat is closed and filter follows it directly, so no half-written
  // table is left behind.
  EXPECT_NE(text.find("COMMIT\n*filter"), std::string::npos);
}

// A prefix must start on a multiple of its size and may not pass the end. From 10 to 20: 10 is
// even but no multiple of 4, so /31 takes 10 and 11; /30 takes 12 to 15; at 16 five addresses are
// left, too few for a /29, so /30 takes 16 to 19 and /32 takes 20. The last two rows cover
// neighbours that do not share an aligned block, and a reversed range, which gives an empty
// string.
TEST(FirewallPrefixes, RangeToPrefixes) {
  const struct {
    const char *lo, *hi, *want;
  } cases[] = {
      {"192.168.1.10", "192.168.1.20",
       "192.168.1.10/31 192.168.1.12/30 192.168.1.16/30 192.168.1.20/32 "},
      {"10.0.0.7", "10.0.0.7", "10.0.0.7/32 "},
      {"10.0.0.0", "10.0.0.255", "10.0.0.0/24 "},
      {"10.0.0.0", "10.0.1.255", "10.0.0.0/23 "},
      {"0.0.0.0", "255.255.255.255", "0.0.0.0/0 "},
      {"10.0.0.255", "10.0.1.0", "10.0.0.255/32 10.0.1.0/32 "},
      {"10.0.0.20", "10.0.0.10", ""},
  };
  for (const auto &c : cases) {
    auto lo = Ipv4::parse(c.lo), hi = Ipv4::parse(c.hi);
    // Stops the test if an address in the table does not parse, since both results are
    // dereferenced next.
    ASSERT_TRUE(lo && hi) << c.lo;
    EXPECT_EQ(range_to_prefixes(*lo, *hi), c.want) << c.lo;
  }
}

// Lines whose match or target the system lacks are left out, each with the
// rest of its record; other lines stay.
TEST(FirewallProbe, LinesTheSystemLacksAreLeftOut) {
  // The second member is the record number; lines without it belong to none. "-j TRIGGERS" is
  // there to show that a target is matched as a whole word: it only begins like TRIGGER and must
  // stay.
  const std::vector<RuleLine> lines = {
      {"*nat"},
      {"-A PREROUTING -d 1.2.3.4 -j TRIGGER --trigger-type dnat"},
      {"-A PREROUTING -j upnp"},
      {"COMMIT"},
      {"*filter"},
      {"-A FORWARD -i br0 -p tcp -m webstr --content 1 -j DROP"},
      {"-A grp_1 -m mac --mac-destination 00:11:22:33:44:55 -j DROP", 1},
      {"-A grp_1 -j ACCEPT", 1},
      {"-A grp_2 -j ACCEPT", 2},
      {"-A advgrp_1 -m layer7 --l7proto x -j DROP"},
      {"-A advgrp_1 -m ipp2p --edk -j DROP"},
      {"-A FORWARD -j IMQ --todev 0"},
      {"-A FORWARD -j TRIGGERS"},
      {"COMMIT"},
  };
  FwRuleset rs;
  rs.lines = lines;
  // Entry 0 is the place of lines without a record, so the labels start at 1 to fit the numbers
  // used above.
  rs.records = {"", "restriction 1", "restriction 2"};
  FwOffers none;
  none.trigger = none.imq = none.webstr = none.layer7 = none.ipp2p = none.mac_destination = false;
  // Six entries for seven lines removed: TRIGGER, webstr, the MAC match, layer7, ipp2p and IMQ
  // each give one. The seventh, the plain ACCEPT in grp_1, goes because it shares record 1 with
  // the MAC line and gets no entry of its own.
  EXPECT_EQ(drop_unsupported(rs, none).size(), 6u);
  // Record 2 is untouched by the loss of record 1. Lines without a record are judged one by one;
  // if they were treated as a group, the TRIGGER line would have taken the upnp rule and the
  // COMMIT lines with it.
  EXPECT_EQ(rs.text(),
            "*nat\n-A PREROUTING -j upnp\nCOMMIT\n*filter\n-A grp_2 -j ACCEPT\n"
            "-A FORWARD -j TRIGGERS\nCOMMIT\n");
  // drop_unsupported() edits the rule set in place, so the full list is put back before the second
  // run.
  rs.lines = lines;
  // A default FwOffers counts every match and target as present, so nothing is dropped unless a
  // probe has cleared a flag.
  EXPECT_TRUE(drop_unsupported(rs, FwOffers{}).empty());
  EXPECT_EQ(rs.lines.size(), lines.size());
}
