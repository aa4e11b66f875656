// The routing suite's files and olsrd.conf as {configuration, facts} ->
// {text, skips}.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "services/routing/routing.h"
#include "tests/unit/support/case_name.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Matches whole lines only. The newline put in front lets the first line of the text match like
// any other, while a last line without its newline is not found. Because of this, "hostname " in a
// list of absent lines means a hostname line with nothing after the blank, not every hostname
// line.
bool has_line(const std::string &text, const std::string &line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Looks for a fragment in any one entry, so the order and number of the skip messages stay
// unchecked. Tests that care about those compare the skipped vector or its size themselves.
bool skipped_with(const Rendered &r, const std::string &part) {
  for (const std::string &s : r.skipped)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

// Holds a complete, valid LAN and WAN as the starting point, so a test seeds only what it varies.
// GoogleTest builds a new fixture object for each test, so changes to config_ and facts_ do not
// reach the next one.
class RoutingRender : public ::testing::Test {
 protected:
  RoutingRender() {
    config_ = TableView{{"lan_ifname", "br0"},
                        {"lan_ipaddr", "192.168.1.1"},
                        {"lan_netmask", "255.255.255.0"},
                        {"wan_ipaddr", "203.0.113.7"},
                        {"wan_netmask", "255.255.255.0"},
                        {"router_name", "gw"}};
    // Of these, eth1, etherip0 and vlan2 have no address in the table above, and neither has br1
    // among the bridges. They stay out of the address-based files until a test seeds one.
    facts_.interfaces = {"br0", "eth0", "eth1", "etherip0", "vlan2"};
    facts_.bridges = {"br0", "br1"};
    facts_.wan_face = "eth0";
    facts_.wan_ipaddr = "203.0.113.7";
  }
  // Writes over the constructor's table and clears nothing. A second call within a test therefore
  // adds to the first, and a default can only be blanked by seeding it with "".
  void seed(const Keys &keys) {
    for (const auto &kv : keys) config_.set(kv.first, kv.second);
  }
  // Renders from the state config_ and facts_ have at the moment of the call, so a test may change
  // either one and run again.
  Rendered run(RoutingDaemon d) { return render_routing_conf(d, config_, facts_); }
  TableView config_;
  RoutingFacts facts_;
};

// Interfaces outside the bridge with an address, the WAN, and the bridges
// with an address get an interface line and a network line with their own
// address and prefix length; each once, though the WAN face is listed twice.
TEST_F(RoutingRender, OspfdInterfacesAndNetworks) {
  seed({{"eth1_bridged", "0"},
        {"eth1_ipaddr", "10.5.0.1"},
        {"eth1_netmask", "255.255.0.0"},
        {"vlan2_bridged", "1"},
        {"vlan2_ipaddr", "10.7.0.1"},
        {"vlan2_netmask", "255.255.255.0"},
        {"br1_ipaddr", "10.6.0.1"},
        {"br1_netmask", "255.255.255.0"}});
  // eth0 is now twice among the interfaces, once among the bridges, and also the WAN face. A
  // second "interface eth0" or network line would break the comparison below.
  facts_.interfaces.push_back("eth0");
  facts_.bridges.push_back("eth0");
  Rendered r = run(RoutingDaemon::Ospfd);
  // Comparing the whole text pins the order as well: the WAN, then eth1, then the bridges, with
  // the network lines in the same sequence. The router id is the LAN address, not the WAN one.
  EXPECT_EQ(r.text,
            "interface eth0\n"
            "interface eth1\n"
            "interface br0\n"
            "interface br1\n"
            "router ospf\n"
            " passive-interface lo\n"
            " passive-interface br0:0\n"
            " ospf router-id 192.168.1.1\n"
            " redistribute kernel metric-type 1\n"
            " redistribute connected metric-type 1\n"
            " redistribute static metric-type 1\n"
            " network 203.0.113.7/24 area 0.0.0.0\n"
            " network 10.5.0.1/16 area 0.0.0.0\n"
            " network 192.168.1.1/24 area 0.0.0.0\n"
            " network 10.6.0.1/24 area 0.0.0.0\n"
            " no default-information originate\n"
            "hostname gw\n"
            "!\nline vty\n!\n");
  // Leaving out vlan2 and the interfaces without an address is normal selection, so it must not be
  // reported as a refused value.
  EXPECT_TRUE(r.skipped.empty());
}

// Entries of lines and absent are compared as whole lines, skip as a fragment of a message. A null
// skip is a check of its own: nothing at all may have been skipped.
struct OspfdCase {
  Keys keys;
  std::vector<const char *> lines, absent;
  const char *skip;
};
// Takes the parameter through WithParamInterface because RoutingRender already derives from Test.
// TestWithParam would bring in a second Test base and make its members ambiguous.
class RoutingOspfd : public RoutingRender, public ::testing::WithParamInterface<OspfdCase> {};

const OspfdCase kOspfdCases[] = {
    {{{"ospfd_default_route", "1"}, {"zebra_log", "1"}, {"router_name", ""}},
     {" default-information originate", "!", "log file /var/log/ospf.log"},
     {"hostname "},
     nullptr},
    // An unset or broken netmask would announce 0.0.0.0/0.
    {{{"wan_netmask", ""}},
     {"interface eth0"},
     {" network 203.0.113.7/0 area 0.0.0.0"},
     "wan_netmask: \"\" is not a netmask"},
    {{{"wan_netmask", "255.0.255.0"}},
     {},
     {" network 203.0.113.7/0 area 0.0.0.0"},
     "wan_netmask: \"255.0.255.0\" is not a netmask"},
    // A line end in a value would be a command of its own.
    {{{"eth1_bridged", "0"}, {"eth1_ipaddr", "10.5.0.1\n router ospf"}},
     {},
     {"interface eth1"},
     "eth1_ipaddr: \"10.5.0.1? router ospf\" is not an IPv4 address"},
    {{{"router_name", "gw\npassword x"}}, {}, {"password x"}, "router_name:"},
    {{{"lan_ipaddr", "0.0.0.0"}},
     {},
     {"interface br0", " network 0.0.0.0/24 area 0.0.0.0"},
     "the router id is left to ospfd"},
};

// Runs one table entry: seed, render, then check the present lines, the absent lines and the skip
// message. An entry with a skip text does not rule out further messages.
TEST_P(RoutingOspfd, SwitchesAndRefusedValues) {
  const OspfdCase &c = GetParam();
  seed(c.keys);
  Rendered r = run(RoutingDaemon::Ospfd);
  for (const char *l : c.lines) EXPECT_TRUE(has_line(r.text, l)) << l << "\n" << r.text;
  for (const char *l : c.absent) EXPECT_FALSE(has_line(r.text, l)) << l << "\n" << r.text;
  // Calling front() is fine here although the list is normally empty: the streamed part of an
  // expectation is evaluated only when the expectation fails, and then there is at least one
  // entry.
  if (c.skip)
    EXPECT_TRUE(skipped_with(r, c.skip)) << c.skip;
  else
    EXPECT_TRUE(r.skipped.empty()) << r.skipped.front();
}

// OspfdCase has no name field, so CaseName cannot be used and the cases are named by index.
// Inserting one in the middle of the table renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Values, RoutingOspfd, ::testing::ValuesIn(kOspfdCases));

// The name serves twice: as the prefix of the configuration keys, and through CaseName as the name
// of the test case. It must therefore be spelled as the keys are.
struct StoredText {
  RoutingDaemon daemon;
  const char *name;
};
class RoutingStoredText : public RoutingRender, public ::testing::WithParamInterface<StoredText> {};

// The stored text replaces the generated file of every daemon.
TEST_P(RoutingStoredText, IsTheFile) {
  const auto [d, name] = GetParam();
  // For "ospfd" this sets ospfd_copt to 1 and ospfd_conf to the text. The fixture's LAN and WAN
  // values stay set, so a generated file would have content to show.
  seed({{std::string(name) + "_copt", "1"}, {std::string(name) + "_conf", "! mine\n"}});
  // Exact equality also rules out generated lines before or after the stored text.
  EXPECT_EQ(run(d).text, "! mine\n") << name;
}

// A daemon added here needs its enum value and its key prefix to agree, since the prefix decides
// which stored text is seeded for it.
INSTANTIATE_TEST_SUITE_P(Daemons, RoutingStoredText,
                         ::testing::Values(StoredText{RoutingDaemon::Ospfd, "ospfd"},
                                           StoredText{RoutingDaemon::Ospf6d, "ospf6d"},
                                           StoredText{RoutingDaemon::Bgpd, "bgpd"},
                                           StoredText{RoutingDaemon::Ripd, "ripd"}),
                         CaseName());

// The log line needs both zebra_copt and zebra_log: the second case has only the log switch and
// gets the text unchanged. The last case guards against doubling, where saving the rendered file
// back and rendering again would add one more log line each time.
TEST_F(RoutingRender, ZebraConf) {
  const struct {
    Keys keys;
    const char *text;
  } cases[] = {
      {{{"zebra_conf", "password x\n"}}, "password x\n"},
      {{{"zebra_log", "1"}, {"zebra_conf", "password x\n"}}, "password x\n"},
      {{{"zebra_copt", "1"}, {"zebra_log", "1"}, {"zebra_conf", "password x\n"}},
       "log file /var/log/zebra.log\npassword x\n"},
      // A text written back from a file that had the line keeps one.
      {{{"zebra_copt", "1"},
        {"zebra_log", "1"},
        {"zebra_conf", "log file /var/log/zebra.log\npassword x\n"}},
       "log file /var/log/zebra.log\npassword x\n"},
  };
  for (const auto &c : cases) {
    // A new table for each case keeps the switches of one from leaking into the next. The
    // fixture's config_ is not used, so the result depends on the zebra keys alone.
    TableView config;
    for (const auto &kv : c.keys) config.set(kv.first, kv.second);
    EXPECT_EQ(render_zebra_conf(config).text, c.text);
  }
}

// WDS links of radios in AP mode: a cost above 0 gets its line, 0 none; a
// negative cost of the single-radio keys makes the link passive.
TEST_F(RoutingRender, Ospf6dWdsLinks) {
  // With two radios both wlan0 and wlan1 are looked at, so wlan1's link is missing below because
  // of its "sta" mode and not because the radio was never reached.
  facts_.radios = 2;
  // wds1 costs 10 and gets a cost line, wds2 costs 0 and gets only its interface, and wds3 is
  // disabled. The wl_ keys act separately: -1 makes wlan0.wds4 passive, while 3 leaves wlan0.wds5
  // out of the file.
  seed({{"wlan0_mode", "ap"},
        {"wlan0_br1_enable", "1"},
        {"wlan0_wds1_enable", "1"},
        {"wlan0_wds1_if", "wlan0.wds1"},
        {"wlan0_wds1_desc", "roof"},
        {"wlan0_wds1_ospf", "10"},
        {"wlan0_wds2_enable", "1"},
        {"wlan0_wds2_if", "wlan0.wds2"},
        {"wlan0_wds2_desc", "barn"},
        {"wlan0_wds2_ospf", "0"},
        {"wlan0_wds3_enable", "0"},
        {"wlan0_wds3_if", "wlan0.wds3"},
        {"wlan1_mode", "sta"},
        {"wlan1_wds1_enable", "1"},
        {"wlan1_wds1_if", "wlan1.wds1"},
        {"wl_wds4_ospf", "-1"},
        {"wl_wds4_if", "wlan0.wds4"},
        {"wl_wds5_ospf", "3"},
        {"wl_wds5_if", "wlan0.wds5"},
        {"zebra_log", "1"}});
  // The bare "!" separators are part of the expected text, so a change to the grouping of the
  // stanzas fails here even when the settings are right.
  EXPECT_EQ(run(RoutingDaemon::Ospf6d).text,
            "!\n!\n!\n!\n"
            "interface br0\n!\n"
            "interface eth0\n"
            "!\n! 'Subnet' WDS bridge\ninterface br1\n"
            "!\n! WDS: roof\ninterface wlan0.wds1\n ip ospf cost 10\n"
            "!\n! WDS: barn\ninterface wlan0.wds2\n"
            "!\n"
            "!\n"
            "router ospf6\n redistribute kernel\n redistribute connected\n redistribute static\n"
            " passive-interface wlan0.wds4\n"
            "!\nlog file /var/log/ospf6.log\n"
            "!\nline vty\n!\n");
}

TEST_F(RoutingRender, Ospf6dRefusedValues) {
  facts_.radios = 1;
  // The two links fail in different ways. wds1 has a good interface name but a bad description and
  // cost, so it should lose only those; wds2 has a good cost but a name with a blank, so nothing
  // can be written for it.
  seed({{"wlan0_mode", "ap"},
        {"wlan0_wds1_enable", "1"},
        {"wlan0_wds1_if", "wlan0.wds1"},
        {"wlan0_wds1_desc", "x\ninterface evil"},
        {"wlan0_wds1_ospf", "10x"},
        {"wlan0_wds2_enable", "1"},
        {"wlan0_wds2_if", "a b"},
        {"wlan0_wds2_ospf", "5"}});
  Rendered r = run(RoutingDaemon::Ospf6d);
  EXPECT_FALSE(has_line(r.text, "interface evil")) << r.text;
  // The refused description leaves its comment line in place with nothing after the blank, and the
  // interface line below it survives.
  EXPECT_TRUE(has_line(r.text, "! WDS: ")) << r.text;
  EXPECT_TRUE(has_line(r.text, "interface wlan0.wds1")) << r.text;
  // One search covers both links: "10x" must not be read as 10, and the valid cost 5 of wds2 must
  // not appear without its interface line.
  EXPECT_EQ(r.text.find("ip ospf cost"), std::string::npos) << r.text;
  EXPECT_TRUE(skipped_with(r, "wlan0_wds1_desc: control characters"));
  EXPECT_TRUE(skipped_with(r, "wlan0_wds1_ospf: \"10x\" is not a number"));
  EXPECT_TRUE(skipped_with(r, "wlan0_wds2_if: \"a b\" is not an interface name"));
}

// The WAN network with its prefix length; no local-as lines (bgpd refuses
// them), said once.
TEST_F(RoutingRender, BgpdConf) {
  seed({{"routing_bgp_as", "65001"},
        {"routing_bgp_neighbor_ip", "203.0.113.1"},
        {"routing_bgp_neighbor_as", "65002"},
        {"wan_netmask", "255.255.255.252"}});
  Rendered r = run(RoutingDaemon::Bgpd);
  EXPECT_EQ(r.text,
            "router bgp 65001\n"
            "  network 192.168.1.1/24\n"
            "  network 203.0.113.7/30\n"
            "neighbor 203.0.113.1 remote-as 65002\n"
            "access-list all permit any\n");
  // Comparing the whole vector is what checks "said once": a repeated message would make it
  // longer.
  EXPECT_EQ(r.skipped, std::vector<std::string>{
                           "neighbor <interface> local-as lines left out: bgpd refuses them"});

  facts_.wan_ipaddr = "0.0.0.0";
  // The neighbour's address and AS are still set from the first half; only the local AS is
  // replaced, by a value carrying a second line.
  seed({{"routing_bgp_as", "65001\nneighbor 6.6.6.6 remote-as 1"}});
  r = run(RoutingDaemon::Bgpd);
  // Without a usable AS the router block goes, and the neighbour line with it although its own
  // values are still good. Only the fixed access list remains.
  EXPECT_EQ(r.text, "access-list all permit any\n");
  EXPECT_TRUE(skipped_with(r, "routing_bgp_as: \"65001?neighbor"));
}

TEST_F(RoutingRender, RipdConf) {
  // "1 2" is one valid value that names both versions. A 0 turns a direction off: the WAN gets no
  // version lines but a distribute-list line out and one in, both using the list that denies
  // everything.
  seed({{"dr_lan_tx", "2"}, {"dr_lan_rx", "1 2"}, {"dr_wan_tx", "0"}, {"dr_wan_rx", "0"}});
  EXPECT_EQ(run(RoutingDaemon::Ripd).text,
            "router rip\n"
            "  network br0\n"
            "  network eth0\n"
            "redistribute connected\n"
            "interface br0\n"
            "  ip rip send version 2\n"
            "  ip rip receive version 1 2\n"
            "interface eth0\n"
            "router rip\n"
            "  distribute-list private out eth0\n"
            "  distribute-list private in  eth0\n"
            "access-list private deny any\n");

  // No WAN: no WAN stanza, no WAN distribute lines.  An unset version is
  // the daemon's default; a bad one is left out.
  facts_.wan_face = "";
  // Seeded on top of the first half, so dr_wan_rx is still 0. Neither WAN key may show now, as
  // there is no WAN face to attach them to.
  seed({{"dr_lan_tx", "0"}, {"dr_lan_rx", "3"}, {"dr_wan_tx", "2"}});
  Rendered r = run(RoutingDaemon::Ripd);
  // The LAN's 0 for sending yields the "out" line on br0, but the refused 3 for receiving yields
  // no "in" line: a bad version is not taken as off.
  EXPECT_EQ(r.text,
            "router rip\n"
            "  network br0\n"
            "redistribute connected\n"
            "interface br0\n"
            "router rip\n"
            "  distribute-list private out br0\n"
            "access-list private deny any\n");
  EXPECT_EQ(r.skipped, std::vector<std::string>{"dr_lan_rx: \"3\" is not a RIP version, left out"});
}

// Unset, empty and "0" all count as off, and a single other version is enough to open the gate.
// The last case shows that zebra_copt opens it by itself while the version key is 0.
TEST(RoutingGate, RipKeysOrStoredZebraText) {
  const struct {
    Keys keys;
    bool open;
  } cases[] = {
      {{}, false},
      {{{"dr_lan_tx", "0"}, {"dr_lan_rx", "0"}, {"dr_wan_tx", "0"}, {"dr_wan_rx", "0"}}, false},
      {{{"dr_lan_tx", ""}, {"zebra_copt", "0"}}, false},
      {{{"dr_wan_rx", "2"}}, true},
      {{{"dr_lan_tx", "0"}, {"zebra_copt", "1"}}, true},
  };
  for (const auto &c : cases) {
    TableView config;
    for (const auto &kv : c.keys) config.set(kv.first, kv.second);
    EXPECT_EQ(rip_gate_open(config), c.open);
  }
}

// Each daemon supervised once, in the order of the routing modes.
TEST(RoutingWatchdog, EachDaemonOnce) {
  // The six names shrink to four, each kept where it first occurs, and zebra comes ahead of them
  // without being passed in. "%s -d" has to stay one argument with its blank. The parentheses
  // around the expected vector keep the macro from splitting it at its commas.
  EXPECT_EQ(watchdog_argv({"ospfd", "ripd", "ospfd", "bgpd", "ospf6d", "ripd"}),
            (std::vector<std::string>{"watchquagga", "-dz", "-r", "%s -d", "zebra", "ospfd", "ripd",
                                      "bgpd", "ospf6d"}));
}

// ---------------------------------------------------------------------------
// olsrd.conf

TableView olsr_base() {
  // Every value here is acceptable, so a test that breaks one can blame that value for any skip.
  // The interface record has ten fields separated by ">": the name, eight timers and the link
  // quality multiplier.
  return TableView{{"lan_ipaddr", "10.20.30.1"},
                   {"olsrd_pollsize", "0.1"},
                   {"olsrd_redundancy", "2"},
                   {"olsrd_coverage", "7"},
                   {"olsrd_lqfisheye", "1"},
                   {"olsrd_lqaging", "0.1"},
                   {"olsrd_lqlevel", "2"},
                   {"olsrd_hysteresis", "0"},
                   {"olsrd_smartgw", "0"},
                   {"olsrd_interfaces", "wlan0>2.0>20.0>5.0>300.0>5.0>300.0>5.0>300.0>1.0"},
                   {"olsrd_hna", "10.40.0.0 255.255.0.0"}};
}

TEST(OlsrdRender, GeneratedFile) {
  Rendered r = render_olsrd_conf(olsr_base());
  EXPECT_EQ(r.text,
            "DebugLevel\t0\nIpVersion\t4\nAllowNoInt\tyes\n"
            "Pollrate\t0.1\nTcRedundancy\t2\nMprCoverage\t7\n"
            "MainIp 10.20.30.1\n"
            "SmartGateway no\n"
            "LinkQualityFishEye\t1\nLinkQualityAging\t0.1\n"
            "LinkQualityAlgorithm    \"etx_ff\"\n"
            "UseHysteresis\tno\nLinkQualityLevel\t2\n"
            "LoadPlugin \"olsrd_dyn_gw.so\"\n{\n"
            "\tPlParam \"ping\"\t\"8.8.8.8\"\n\tPlParam \"ping\"\t\"8.8.4.4\"\n"
            "\tPlParam \"ping\"\t\"141.1.1.1\"\n}\n"
            "LoadPlugin \"olsrd_httpinfo.so\"\n{\n"
            "\tPlParam \"port\"\t\"8080\"\n\tPlParam \"Host\"\t\"127.0.0.1\"\n"
            "\tPlParam \"Net\"\t\"10.20.30.0 255.255.255.0\"\n}\n"
            "IpcConnect\n{\n\tMaxConnections\t1\n\tHost\t127.0.0.1\n"
            "\tNet\t10.20.30.0 255.255.255.0\n}\n"
            "Interface \"wlan0\"\n{\n"
            "\tHelloInterval\t2.0\n\tHelloValidityTime\t20.0\n\tTcInterval\t5.0\n"
            "\tTcValidityTime\t300.0\n\tMidInterval\t5.0\n\tMidValidityTime\t300.0\n"
            "\tHnaInterval\t5.0\n\tHnaValidityTime\t300.0\n\tLinkQualityMult\tdefault\t1.0\n}\n"
            "Hna4{\n10.40.0.0 255.255.0.0\n}\n");
  EXPECT_TRUE(r.skipped.empty());
}

TEST(OlsrdRender, SwitchesAndStoredText) {
  TableView c = olsr_base();
  c.set("olsrd_hysteresis", "1");
  c.set("olsrd_smartgw", "1");
  Rendered r = render_olsrd_conf(c);
  EXPECT_TRUE(has_line(r.text, "UseHysteresis\tyes"));
  // With hysteresis on, the level is written as 0 whatever is stored; the table still says 2,
  // which the next check looks for.
  EXPECT_TRUE(has_line(r.text, "LinkQualityLevel\t0"));
  EXPECT_FALSE(has_line(r.text, "LinkQualityLevel\t2"));
  EXPECT_TRUE(has_line(r.text, "SmartGatewayUplink \"both\""));
  EXPECT_TRUE(has_line(r.text, "SmartGatewaySpeed 128 1024"));
  EXPECT_FALSE(has_line(r.text, "SmartGateway no"));

  // A stored text is enough by itself here, with no separate switch to set. All the other olsrd
  // keys are still present and must leave no trace in the result.
  c.set("olsrd_conf", "DebugLevel 1\n");
  EXPECT_EQ(render_olsrd_conf(c).text, "DebugLevel 1\n");
}

// A value that could end its line or block would load a plug-in of its own.
TEST(OlsrdRender, HostileValuesLeftOut) {
  TableView c = olsr_base();
  c.set("olsrd_pollsize", "0.1\nLoadPlugin \"/tmp/x.so\"");
  c.set("olsrd_hna", "10.40.0.0 255.255.0.0\n}\nLoadPlugin \"/tmp/x.so\"\n{");
  // Only the first record is good. The second has a quote in its name, the third has nine fields
  // instead of ten, and the fourth ends in a brace where the multiplier belongs.
  c.set("olsrd_interfaces",
        "wlan0>2.0>20.0>5.0>300.0>5.0>300.0>5.0>300.0>1.0 "
        "eth\"1>2.0>20.0>5.0>300.0>5.0>300.0>5.0>300.0>1.0 "
        "eth2>2.0>20.0>5.0>300.0>5.0>300.0>5.0>300.0 "
        "eth3>2.0>20.0>5.0>300.0>5.0>300.0>5.0>300.0>{");
  c.set("olsrd_lqaging", "");
  Rendered r = render_olsrd_conf(c);
  EXPECT_EQ(r.text.find("/tmp/x.so"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("Hna4"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("Pollrate"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("LinkQualityAging"), std::string::npos) << r.text;
  EXPECT_TRUE(has_line(r.text, "Interface \"wlan0\""));
  // Searching for the common prefix covers eth"1, eth2 and eth3 at once.
  EXPECT_EQ(r.text.find("Interface \"eth"), std::string::npos) << r.text;
  // The total fits the poll rate, the Hna text and the three bad interface records at one message
  // each. The empty olsrd_lqaging drops its line without adding a sixth.
  EXPECT_EQ(r.skipped.size(), 5u);
  // Records are numbered from 1 and the good ones count too, so eth2 is record 3.
  EXPECT_TRUE(skipped_with(r, "olsrd_interfaces: skipped record 3 (eth2>"));
  EXPECT_TRUE(skipped_with(r, "bad LinkQualityMult"));
}

}  // namespace
