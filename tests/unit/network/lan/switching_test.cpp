// Bridges, bridge ports, VLAN tags, bonds, switch VLANs and hotplug as
// {configuration, facts} -> {records, commands, switch writes, skips}.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/store/config_view.h"
#include "network/lan/switching_internal.h"

namespace {

using Lines = std::vector<std::string>;

// Plans bridges, ports, VLAN tags, bonds and switch VLANs from tables of keys, turns most of the
// planned items into lines of text and compares the lists, so order counts as much as content.
// Planners that can refuse a record report it in the Rendered passed to them, and tests that care
// about skips compare its list after the call. The switch tests go through switch_lines, which
// drops the skips, and with_prefix, which picks out the writes under test. The processor port and
// hotplug helpers are checked on their return values.
std::string bridge_text(const BridgeRecord &r) {
  // An unset value prints as "-", which keeps it apart from a real 0 such as the priority of br7.
  auto opt = [](const std::optional<int> &v) { return v ? std::to_string(*v) : std::string("-"); };
  return r.name + (r.stp ? " stp" : " nostp") + " prio=" + opt(r.priority) + " mtu=" + opt(r.mtu) +
         " fd=" + std::to_string(r.forward_delay) + " age=" + std::to_string(r.max_age);
}

// A bad record is skipped, naming the field, and the records after it are
// still built.
TEST(Bridges, RecordsAndSkips) {
  Rendered out;
  // Records are numbered from 1 with the bad ones counted, so br6 is reported as record 6. "STP"
  // turns the spanning tree on just as "On" does, and the empty fields of br5 take the defaults.
  TableView config{{"bridges",
                    "br1>On>32768>1400>4>6 br2 br3>Off br4>On>x br5>STP>>>> br6>On>1>70000 "
                    "bad;name>On br7>On>0>9000>30>40"}};
  Lines got;
  for (const BridgeRecord &r : bridge_records(config, out)) got.push_back(bridge_text(r));
  EXPECT_EQ(got, (Lines{"br1 stp prio=32768 mtu=1400 fd=4 age=6",
                        "br3 nostp prio=- mtu=- fd=15 age=20",
                        "br5 stp prio=- mtu=- fd=15 age=20",
                        "br7 stp prio=0 mtu=9000 fd=30 age=40"}));
  EXPECT_EQ(out.skipped, (Lines{"bridges: skipped record 2 (br2): bad spanning tree",
                                "bridges: skipped record 4 (br4>On>x): bad priority",
                                "bridges: skipped record 6 (br6>On>1>70000): bad mtu",
                                "bridges: skipped record 7 (bad;name>On): bad name"}));
  // Taking bridges down needs only the name.
  Rendered names_out;
  // Bridges with bad settings, br2, br4 and br6, are still listed here; only the bad name is
  // dropped.
  EXPECT_EQ(bridge_names(config, names_out),
            (Lines{"br1", "br2", "br3", "br4", "br5", "br6", "br7"}));
  EXPECT_EQ(names_out.skipped.size(), 1u);
}

TEST(BridgePorts, SettingsOnlyWhereGiven) {
  Rendered out;
  // The fields after the interface are priority, hairpin, spanning tree and path cost. An empty
  // one stays unset, so ">>0>>7" gives hairpin 0 and cost 7 and nothing else. Hairpin 2 is
  // refused, and so is an interface name that begins with a dash.
  TableView config{{"bridgesif",
                    "br1>eth1>32>1>1>100 br1>eth2 br0>eth3>>0>>7 br1>eth4>64 br1>eth5>1>2 "
                    "br1>-x>1 EOP1>eth6"}};
  Lines got;
  auto opt = [](const std::optional<int> &v) { return v ? std::to_string(*v) : std::string("-"); };
  for (const BridgePortRecord &r : bridge_port_records(config, out))
    got.push_back(r.bridge + " " + r.ifname + " " + opt(r.settings.priority) + " " +
                  opt(r.settings.hairpin) + " " + opt(r.settings.stp) + " " +
                  opt(r.settings.path_cost));
  EXPECT_EQ(got, (Lines{"br1 eth1 32 1 1 100", "br1 eth2 - - - -", "br0 eth3 - 0 - 7",
                        "br1 eth4 64 - - -", "EOP1 eth6 - - - -"}));
  EXPECT_EQ(out.skipped, (Lines{"bridgesif: skipped record 5 (br1>eth5>1>2): bad hairpin",
                                "bridgesif: skipped record 6 (br1>-x>1): bad interface"}));
}

Lines job_lines(const std::vector<VlanJob> &jobs) {
  Lines lines;
  for (const VlanJob &j : jobs) {
    // The labels record which phase a command belongs to, so a command that moves from one phase
    // to another fails the test even if the overall order stays the same.
    for (const Command &c : j.create) lines.push_back("create: " + command_text(c));
    for (const Command &c : j.configure) lines.push_back("configure: " + command_text(c));
    lines.push_back("up: " + command_text(j.up));
  }
  return lines;
}

// The fourth field picks the tool. With 1 a single ip command makes the 802.1ad interface and maps
// all eight priorities. With 0 vconfig needs a command for each priority, and these can only
// follow the add. The name type has to be set before the add, since it decides that the interface
// is called eth0.7, the name the later commands use.
TEST(VlanTags, OneRecordEachKind) {
  const struct {
    const char *record;
    Lines lines;
  } cases[] = {
      {"eth0>7>3>1",
       {"create: ip link add link eth0 name eth0.7 type vlan proto 802.1ad id 7 egress-qos-map "
        "0:3 1:3 2:3 3:3 4:3 5:3 6:3 7:3",
        "up: ifconfig eth0.7 0.0.0.0 up"}},
      {"eth0>7>3>0",
       {"create: vconfig set_name_type DEV_PLUS_VID_NO_PAD", "create: vconfig add eth0 7",
        "configure: vconfig set_egress_map eth0.7 0 3", "configure: vconfig set_egress_map eth0.7 1 3",
        "configure: vconfig set_egress_map eth0.7 2 3", "configure: vconfig set_egress_map eth0.7 3 3",
        "configure: vconfig set_egress_map eth0.7 4 3", "configure: vconfig set_egress_map eth0.7 5 3",
        "configure: vconfig set_egress_map eth0.7 6 3", "configure: vconfig set_egress_map eth0.7 7 3",
        "up: ifconfig eth0.7 0.0.0.0 up"}},
  };
  for (const auto &c : cases) {
    Rendered out;
    EXPECT_EQ(job_lines(plan_vlan_tags(TableView{{"vlan_tags", c.record}}, out)), c.lines)
        << c.record;
    EXPECT_TRUE(out.skipped.empty()) << c.record;
  }
}

// 802.1ad interfaces are made first; a missing priority or type is 0; an
// unbridged interface gets its own address; bad records are skipped.
TEST(VlanTags, OrderDefaultsAndSkips) {
  Rendered out;
  // The id 4095 is one above the highest usable VLAN id. "verylongname0.100" has 17 characters,
  // while Linux allows 15 in an interface name.
  TableView config{{"vlan_tags",
                    "eth1>10 eth1>20>5>1 eth1>4095 eth1>3>8 eth1>3>1>2 verylongname0>100 "
                    "eth2>30>>"},
                   {"eth1.10_bridged", "0"},
                   {"eth1.10_ipaddr", "10.0.10.1"},
                   {"eth1.10_netmask", "255.255.255.0"},
                   {"eth2.30_bridged", "0"},
                   {"eth2.30_ipaddr", "10.0.30.1"},
                   {"eth2.30_netmask", "255.0.255.0"}};
  std::vector<VlanJob> jobs = plan_vlan_tags(config, out);
  Lines names, ups;
  for (const VlanJob &j : jobs) names.push_back(j.name + (j.ad ? " ad" : " q"));
  for (const VlanJob &j : jobs) ups.push_back(command_text(j.up));
  // The 802.1ad record stands second in the configuration but comes first in the plan; the others
  // keep their order.
  EXPECT_EQ(names, (Lines{"eth1.20 ad", "eth1.10 q", "eth2.30 q"}));
  EXPECT_EQ(ups, (Lines{"ifconfig eth1.20 0.0.0.0 up",
                        "ifconfig eth1.10 10.0.10.1 netmask 255.255.255.0 up", "ifconfig eth2.30 up"}));
  // Index 1 is eth1.10, because the 802.1ad job was moved ahead of it. The final 0 is the priority
  // its record leaves out.
  EXPECT_EQ(command_text(jobs[1].configure[0]), "vconfig set_egress_map eth1.10 0 0");
  EXPECT_EQ(out.skipped,
            (Lines{"vlan_tags: skipped record 3 (eth1>4095): bad VLAN id",
                   "vlan_tags: skipped record 4 (eth1>3>8): bad priority",
                   "vlan_tags: skipped record 5 (eth1>3>1>2): bad type",
                   "vlan_tags: skipped verylongname0.100: longer than an interface name can be",
                   "eth2.30: own address or netmask invalid, brought up without one"}));

  Rendered stop_out;
  VlanRemoval removal = plan_vlan_removal(config, stop_out);
  // Removal covers eth2.30 too, although its address was refused, because the interface is still
  // created. The records skipped above appear in neither list.
  EXPECT_EQ(removal.dot1q, (Lines{"eth1.10", "eth2.30"}));
  EXPECT_EQ(removal.dot1ad, (Lines{"eth1.20"}));
}

TEST(Bonding, ModuleOptions) {
  const struct {
    TableView config;
    const char *insmod;
    int count;
    // Each bad setting falls back to its own default and counts once: "x y" to balance-rr, 11 to 1
    // and "a=b" to layer2+3.
    size_t skips;
  } cases[] = {
      {{}, "insmod bonding miimon=1000 downdelay=200 updelay=200 mode=balance-rr max_bonds=1 "
           "xmit_hash_policy=layer2+3", 1, 0},
      {{{"bonding_type", "802.3ad"}, {"bonding_number", "2"}, {"bonding_policy", "layer3+4"}},
       "insmod bonding miimon=1000 downdelay=200 updelay=200 mode=802.3ad max_bonds=2 "
       "xmit_hash_policy=layer3+4", 2, 0},
      {{{"bonding_type", "x y"}, {"bonding_number", "11"}, {"bonding_policy", "a=b"}},
       "insmod bonding miimon=1000 downdelay=200 updelay=200 mode=balance-rr max_bonds=1 "
       "xmit_hash_policy=layer2+3", 1, 3},
  };
  for (const auto &c : cases) {
    Rendered out;
    BondPlan plan = plan_bonding(c.config, out);
    EXPECT_EQ(command_text(plan.insmod), c.insmod);
    EXPECT_EQ(plan.count, c.count);
    EXPECT_EQ(out.skipped.size(), c.skips);
  }
  Rendered out;
  BondPlan plan = plan_bonding(TableView{{"bondings", "bond0>eth1 bond0>wlan0 bond1 bond1>x;y"}}, out);
  ASSERT_EQ(plan.records.size(), 2u);
  EXPECT_EQ(plan.records[1].slave, "wlan0");
  // The two skips are "bond1", which names no slave, and the slave "x;y".
  EXPECT_EQ(out.skipped.size(), 2u);
}

// ---------------------------------------------------------------------------
// Switch VLANs.

const int kIdentity[6] = {0, 1, 2, 3, 4, 5};

// The map is indexed by the port number in the configuration and holds the port number used in the
// switch paths; the default leaves the numbers unchanged.
Lines switch_lines(const TableView &config, const int *map = kIdentity) {
  Rendered out;
  Lines lines;
  for (const SwitchStep &s : plan_setup_vlans(config, "eth0", map, out)) lines.push_back(step_text(s));
  return lines;
}

// The lines of the plan that start with prefix.
Lines with_prefix(const Lines &lines, const std::string &prefix) {
  Lines out;
  for (const std::string &l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

TEST(SwitchVlans, NothingWithoutTheProcessorPortOrWithVlansOff) {
  // The first table has no port5vlans; the second has it but turns VLANs off.
  EXPECT_EQ(switch_lines(TableView{{"port0vlans", "1"}, {"portvlan_count", "2"}}), Lines{});
  EXPECT_EQ(switch_lines(TableView{{"port5vlans", "1"}, {"vlans", "0"}}), Lines{});
}

TEST(SwitchVlans, PortLists) {
  const struct {
    const char *name;
    TableView config;
    // The word 16000 tags a port's memberships, so port 2 with "2 16000" is written as "2t". A
    // processor port marked in the LAN's port list is written "5*" instead, even with 16000 set.
    // VLAN numbers are positions in portvlanlist: with "10 20", number 0 is id 10 and number 1 is
    // id 20, while 9 lies beyond the count of 2 and is skipped.
    Lines lists;  // "ID LIST" as written after the clearing pass
  } cases[] = {
      {"untagged and tagged members; processor port found",
       {{"port0vlans", "1"}, {"port1vlans", "1"}, {"port2vlans", "2 16000"}, {"port5vlans", "1 2 16000"},
        {"portvlan_count", "3"}, {"portvlanlist", "0 1 2"}, {"lan_ifnames", "vlan0 eth1"},
        {"vlan0ports", "0 1 2 3 5*"}},
       {"0 ", "1 0 1 5*", "2 2t 5*"}},
      {"no marker: the processor port's word stays as it is",
       {{"port0vlans", "1"}, {"port5vlans", "1 16000"}, {"portvlan_count", "2"}, {"portvlanlist", "0 1"}},
       {"0 ", "1 0 5t"}},
      {"vlan1 as the LAN picks vlan1ports; 8* marks the processor port",
       {{"port5vlans", "1 16000"}, {"portvlan_count", "2"}, {"portvlanlist", "0 1"},
        {"lan_ifnames", "vlan1 eth1"}, {"vlan1ports", "0 8*"}, {"vlan0ports", "5*"}},
       {"0 ", "1 5*"}},
      {"VLAN numbers map to ids; numbers beyond the table are skipped",
       {{"port0vlans", "0 1 9"}, {"port5vlans", "1"}, {"portvlan_count", "2"}, {"portvlanlist", "10 20"}},
       {"10 0", "20 0 5"}},
  };
  for (const auto &c : cases) {
    Lines got;
    for (const std::string &w : with_prefix(switch_lines(c.config), "write /proc/switch/eth0/vlan/")) {
      size_t slash = w.find('/');
      std::string value = w.substr(w.find(' ') + 1);
      // The clearing pass writes a single space, whereas a VLAN without members gets an empty
      // value. Only the former is dropped here, which is why "0 " remains in the expected lists.
      if (value != " ") got.push_back(w.substr(0, slash) + " " + value);
    }
    EXPECT_EQ(got, c.lists) << c.name;
  }
}

TEST(SwitchVlans, EnableAndMedia) {
  const struct {
    // In these cases 17000 turns AUTO off and starts from 1000FD; adding 18000 lowers the speed to
    // 100, 19000 with it to 10, and 20000 changes FD to HD. 21000 disables the port.
    const char *words;
    const char *enable, *media;  // media null: not written
  } cases[] = {
      {"1", "1", "AUTO"},
      {"1 18000 19000 20000", "1", "AUTO"},  // not forced: AUTO whatever the rest says
      {"1 17000", "1", "1000FD"},
      {"1 17000 20000", "1", "1000HD"},
      {"1 17000 18000", "1", "100FD"},
      {"1 17000 18000 20000", "1", "100HD"},
      {"1 17000 18000 19000", "1", "10FD"},
      {"1 17000 18000 19000 20000", "1", "10HD"},
      {"1 21000", "0", "AUTO"},
  };
  for (const auto &c : cases) {
    Lines lines = switch_lines(TableView{{"port2vlans", c.words}, {"port5vlans", "1"}, {"portvlan_count", "2"}});
    EXPECT_EQ(with_prefix(lines, "write /proc/switch/eth0/port/2/enable "), Lines{c.enable}) << c.words;
    EXPECT_EQ(with_prefix(lines, "write /proc/switch/eth0/port/2/media "), Lines{c.media}) << c.words;
  }
  // A disabled port above 4 still gets 1, and never a media write.
  int map[6] = {0, 1, 2, 3, 4, 7};
  Lines lines = switch_lines(TableView{{"port5vlans", "1 21000"}, {"portvlan_count", "2"}}, map);
  EXPECT_EQ(with_prefix(lines, "write /proc/switch/eth0/port/7/"), Lines{"enable 1"});
}

TEST(SwitchVlans, ProcessorPortVlansBecomeInterfaces) {
  Lines lines = switch_lines(TableView{{"port5vlans", "1 2 16000"}, {"port1vlans", "2"},
                                       {"portvlan_count", "3"}, {"portvlanlist", "1 3 7"}});
  // Port 5 is in VLAN numbers 1 and 2, which "1 3 7" maps to the ids 3 and 7. Number 0, id 1, gets
  // no interface because the processor port is not in it.
  EXPECT_EQ(with_prefix(lines, "vlan "), (Lines{"3", "7"}));
}

TEST(SwitchVlans, ProcessorPortDetection) {
  const struct {
    TableView config;
    // Either "*" or "u" after a number marks the port, and the last mark counts: "1 5* 7u" gives
    // 7. With no mark the result is 0.
    int port;
  } cases[] = {
      {{{"vlan0ports", "0 1 2 3 5*"}}, 5},
      {{{"vlan0ports", "1 2 8*"}}, 8},
      {{{"vlan0ports", "1 5* 7u"}}, 7},
      {{{"vlan0ports", "1 2 3 5"}}, 0},
      {{{"lan_ifnames", "vlan2"}, {"vlan2ports", "8*"}, {"vlan0ports", "5*"}}, 8},
      {{{"lan_ifnames", "vlan2 vlan0"}, {"vlan2ports", "8*"}, {"vlan0ports", "5*"}}, 5},
  };
  for (const auto &c : cases) EXPECT_EQ(processor_port(c.config), c.port);
}

TEST(SwitchVlans, ConfigVlanWritesListsAsTheyStand) {
  Lines lines;
  // The empty vlan1ports and the absent keys give no write at all, so only ids 0 and 15 appear
  // after the reset and the enabling.
  for (const SwitchStep &s : plan_config_vlan(TableView{{"vlan0ports", "0 1 5*"}, {"vlan1ports", ""},
                                                        {"vlan15ports", "4 5"}},
                                              "eth1"))
    lines.push_back(step_text(s));
  EXPECT_EQ(lines, (Lines{"write /proc/switch/eth1/reset 1", "write /proc/switch/eth1/enable_vlan 1",
                          "write /proc/switch/eth1/vlan/0/ports 0 1 5*",
                          "write /proc/switch/eth1/vlan/15/ports 4 5"}));
}

// ---------------------------------------------------------------------------
// Hotplug.

TEST(Hotplug, QueueMasksNameOnlineProcessors) {
  const struct {
    const char *online;
    // Queue k gets bit k if processor k is online and 0 otherwise. With "0,2-3" queue 1 gets 0 and
    // queue 3 gets 8; the values are hexadecimal, so queue 4 shows as 10.
    Lines masks;  // queues 0 to 7
  } cases[] = {
      {"0-1", {"1", "2", "0", "0", "0", "0", "0", "0"}},
      {"0-14", {"1", "2", "4", "8", "10", "20", "40", "80"}},
      {"0,2-3", {"1", "0", "4", "8", "0", "0", "0", "0"}},
  };
  for (const auto &c : cases) {
    // The added line end checks that the parser accepts text that closes with one.
    std::vector<int> online = parse_cpu_list(std::string(c.online) + "\n");
    Lines masks;
    char hex[16];
    // The comma makes both calls one statement, so the push_back runs once per queue although the
    // loop has no braces.
    for (int k = 0; k < 8; k++) snprintf(hex, sizeof hex, "%lx", queue_mask(online, k)), masks.push_back(hex);
    EXPECT_EQ(masks, c.masks) << c.online;
  }
  // A malformed or backward range gives an empty list, not the part that could be read.
  EXPECT_TRUE(parse_cpu_list("0-x").empty());
  EXPECT_TRUE(parse_cpu_list("3-1").empty());
}

TEST(Hotplug, StationInterfaces) {
  const struct {
    // The radio is what stands before ".sta", so "wlan1.2.sta3" keeps its inner dot and gives
    // "wlan1.2". An empty result means the name is not a station interface of a wlan radio.
    const char *ifname, *radio;
  } cases[] = {
      {"wlan0.sta1", "wlan0"}, {"wlan1.2.sta3", "wlan1.2"}, {"wlan0", ""},
      {"wlan0.1", ""},         {"eth0.sta1", ""},            {"wlan0.st", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(station_radio(c.ifname), c.radio) << c.ifname;
}

}  // namespace
