// The shaper's plan as rendered from a table of keys and fixed facts:
// {configuration, facts} -> {tc lines, mangle lines of each family, steps,
// skips}.  Each case checks the lines it is about, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qos/qos_internal.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Renders the traffic shaper's plan from configuration keys and fixed facts and compares the text,
// so no tc or iptables command runs. These keys are the base of each rendering: 1000 kbit up, 8000
// kbit down, an htb tree with sfq leaves, shaping on the WAN. A case lays its own keys over them
// and may change the facts, then render_qos gives tc lines, one mangle table per address family,
// interface steps and skip messages. The cleanup test goes the other way and derives deletions
// from a saved table.
const Keys kBase = {{"wshaper_enable", "1"},  {"wshaper_dev", "WAN"},   {"wshaper_uplink", "1000"},
                    {"wshaper_downlink", "8000"}, {"qos_type", "0"}, {"svqos_aqd", "sfq"},
                    {"wan_proto", "dhcp"},    {"ipv6_enable", "0"},  {"block_loopback", "1"}};

// A system with the IMQ target, both imq devices and the usual queues, returned by value so that a
// case can change its copy. The layer7 and ipp2p offers are left at their defaults, with which
// those rules are rendered; the case about a system without them turns both off.
QosFacts base_facts() {
  QosFacts f;
  f.wan_face = "eth0";
  f.wan_addr = "203.0.113.5";
  f.wan_active = true;
  f.interfaces = {"br0", "eth0", "imq0", "imq1", "lan0", "wlan0"};
  f.mac80211 = {"wlan0"};
  f.offers.imq = true;
  f.offers.qdiscs = {"htb", "hfsc", "sfq", "pfifo"};
  return f;
}

// One row of a table. The expected lines are whole lines that must appear in the given order, with
// others allowed between them; an empty list checks nothing.
struct Case {
  const char *name;
  // Laid over kBase, so a row names only the keys that differ from it.
  Keys seeds;
  // Null where the base facts serve as they are.
  std::function<void(QosFacts &)> tweak;
  std::vector<std::string> tc, v4, v6;  // in this order
  // Pieces of text, not whole lines: "imq1" rules out every line that mentions that device.
  std::vector<std::string> absent;      // in none of the three
};

// Splits rendered text into lines without their newlines. "a\nb\n" and "a\nb" both give a and b,
// and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // For a last line without a newline nl is npos; the length is then far too large, and substr
    // cuts it at the end of the text.
    out.push_back(text.substr(pos, nl - pos));
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// Checks that want is a subsequence of have. The search for each line starts behind the previous
// match, so a line listed twice must occur twice, and a line that exists only earlier counts as
// missing.
void expect_in_order(const char *what, const std::vector<std::string> &have,
                     const std::vector<std::string> &want) {
  size_t at = 0;
  for (const std::string &w : want) {
    size_t i = at;
    while (i < have.size() && have[i] != w) ++i;
    EXPECT_LT(i, have.size()) << what << ": missing or out of order: " << w;
    // After a miss the position stays where it was, so one missing line gives one failure and the
    // lines after it are still checked.
    if (i < have.size()) at = i + 1;
  }
}

// Holds no data: each call of render builds its own table and facts, so no case can affect the
// next one.
class QosRender : public ::testing::Test {
 protected:
  QosPlan render(const Case &c) {
    TableView cfg;
    for (const auto &kv : kBase) cfg.set(kv.first, kv.second);
    // Must come after the base keys, because a later set of the same key replaces the earlier
    // value; the other way round, kBase would undo what the case asks for.
    for (const auto &kv : c.seeds) cfg.set(kv.first, kv.second);
    QosFacts facts = base_facts();
    // An empty function must not be called, hence the test. The change is made to the local copy,
    // before rendering reads it.
    if (c.tweak) c.tweak(facts);
    return render_qos(cfg, facts);
  }
  void run(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      // Adds the name of the case to each failure inside the loop; the messages below give only
      // the line that was wrong.
      SCOPED_TRACE(c.name);
      QosPlan p = render(c);
      std::vector<std::string> v4 = lines_of(p.mangle4), v6 = lines_of(p.mangle6);
      expect_in_order("tc", p.tc, c.tc);
      expect_in_order("v4", v4, c.v4);
      expect_in_order("v6", v6, c.v6);
      // A forbidden piece is searched for in the tc lines and in both mangle tables, but not in
      // the skip messages, which may well name an entry that was left out.
      for (const std::string &a : c.absent)
        for (const auto *set : {&p.tc, &v4, &v6})
          for (const std::string &l : *set)
            EXPECT_EQ(l.find(a), std::string::npos) << "unexpected: " << l;
    }
  }
};

// The devices and their filters in each mode: which of eth0, imq0 and imq1 get a tree, and what
// sends packets to them. The later cases take away the WAN device, the IMQ target or a queue, and
// check what is rendered in its place.
TEST_F(QosRender, TreeFiltersAndInboundQueue) {
  // Rates are shares of the configured speed: class 1:100 gets 250 of 1000 kbit up, a quarter, and
  // class 1:40 gets 400 of 8000 kbit down, a twentieth, each with the full speed as its ceiling. A
  // mark is the class number shifted left by 8 bits, so 100 is 0x6400 and 40 is 0x2800, under the
  // mask 0xfff00. The IPv6 twin of a filter has the next higher prio, 16 for 15 and 4 for 3.
  run({
      {"WAN mode: tree, level filters and small ACKs on the WAN, imq0 from the WAN",
       {},
       nullptr,
       {"qdisc add dev eth0 root handle 1: htb default 30",
        "class add dev eth0 parent 1: classid 1:1 htb rate 1000kbit ceil 1000kbit quantum 1514",
        "class add dev eth0 parent 1:1 classid 1:100 htb rate 250kbit ceil 1000kbit prio 0 quantum 1514",
        "qdisc add dev eth0 parent 1:100 handle 100: sfq perturb 10",
        "qdisc add dev imq0 root handle 1: htb default 30",
        "class add dev imq0 parent 1:1 classid 1:40 htb rate 400kbit ceil 8000kbit prio 4 quantum 1514",
        "filter add dev eth0 protocol ip parent 1: prio 15 u32 match mark 0x6400 0xfff00 flowid 1:100",
        "filter add dev eth0 protocol ip parent 1: prio 3 u32 match mark 0x2800 0xfff00 flowid 1:40",
        "filter add dev eth0 parent 1: protocol ip prio 1 u32 match ip protocol 6 0xff match u8 0x05 "
        "0x0f at 0 match u16 0x0000 0xffc0 at 2 match u8 0x10 0xff at 33 flowid 1:100",
        "filter add dev imq0 protocol ip parent 1: prio 15 u32 match mark 0x6400 0xfff00 flowid 1:100"},
       {"*mangle", ":SVQOS_SVCS - [0:0]", ":FILTER_OUT - [0:0]", ":FILTER_IN - [0:0]",
        "-A FILTER_OUT -j CONNMARK --restore-mark --mask 0x700fff00",
        "-A FILTER_IN -j CONNMARK --restore-mark --mask 0x700fff00", "-I PREROUTING -j FILTER_IN",
        "-I POSTROUTING -j FILTER_OUT", "-A INPUT -i eth0 -j IMQ --todev 0",
        "-A FORWARD -i eth0 -j IMQ --todev 0",
        "-A FILTER_IN -m mark --mark 0x0/0xfff00 -j SVQOS_SVCS",
        "-A FILTER_IN -j CONNMARK --save-mark --mask 0x700fff00", "-A FILTER_IN -j RETURN",
        "-A FILTER_OUT -m mark --mark 0x0/0xfff00 -j SVQOS_SVCS",
        "-A FILTER_OUT -j CONNMARK --save-mark --mask 0x700fff00", "-A FILTER_OUT -j RETURN",
        "-A SVQOS_SVCS -j RETURN", "COMMIT"},
       {},
       {"imq1", "protocol ipv6", "--todev 1"}},
      {"IPv6 twins of filters and chains",
       {{"ipv6_enable", "1"}},
       nullptr,
       {"filter add dev eth0 protocol ip parent 1: prio 15 u32 match mark 0x6400 0xfff00 flowid 1:100",
        "filter add dev eth0 protocol ipv6 parent 1: prio 16 u32 match mark 0x6400 0xfff00 flowid 1:100",
        "filter add dev eth0 protocol ipv6 parent 1: prio 4 u32 match mark 0x2800 0xfff00 flowid 1:40"},
       {"-A INPUT -i eth0 -j IMQ --todev 0"},
       {"-I PREROUTING -j FILTER_IN", "-A INPUT -i eth0 -j IMQ --todev 0",
        "-A FILTER_OUT -j CONNMARK --save-mark --mask 0x700fff00"},
       {}},
      {"LAN mode: the WAN keeps its filters, imq1 takes what does not come from the WAN",
       {{"wshaper_dev", "LAN"}},
       nullptr,
       {"qdisc add dev imq1 root handle 1: htb default 30",
        "class add dev imq1 parent 1: classid 1:1 htb rate 1000000kbit ceil 1000000kbit quantum 1514",
        "filter add dev eth0 protocol ip parent 1: prio 15 u32 match mark 0x6400 0xfff00 flowid 1:100",
        "filter add dev imq1 protocol ip parent 1: prio 15 u32 match mark 0x6400 0xfff00 flowid 1:100"},
       {"-A INPUT -i eth0 -j IMQ --todev 0", "-A FORWARD -i eth0 -j IMQ --todev 0",
        "-A INPUT ! -i eth0 -j IMQ --todev 1", "-A FORWARD ! -i eth0 ! -o eth0 -j IMQ --todev 1"},
       {},
       {"!eth0"}},
      {"LAN mode with a client bridge: everything to imq1",
       {{"wshaper_dev", "LAN"}, {"wlan0_mode", "wet"}},
       nullptr,
       {},
       {"-A INPUT -j IMQ --todev 1", "-A FORWARD -j IMQ --todev 1"},
       {},
       {"--todev 0"}},
      {"no WAN device of its own: no WAN tree or filters, nothing to imq0",
       {},
       [](QosFacts &f) { f.wan_face = "br0"; },
       {"qdisc add dev imq0 root handle 1: htb default 30",
        "filter add dev imq0 protocol ip parent 1: prio 15 u32 match mark 0x6400 0xfff00 flowid 1:100"},
       {},
       {},
       {"dev eth0", "dev br0", "-j IMQ", "dev xx"}},
      {"no IMQ target: the WAN's ingress hook feeds imq0, with the connection's mark",
       {},
       [](QosFacts &f) {
         // Without the target no iptables rule can feed imq0, so the ingress hook redirects to it.
         // Packets pass that hook before netfilter can mark them, so the connmark action has to
         // copy the connection's mark first; otherwise the mark filters on imq0 would find nothing
         // to match.
         f.offers.imq = false;
         f.offers.ifb = true;
         f.offers.act_connmark = true;
       },
       {"qdisc add dev imq0 root handle 1: htb default 30", "qdisc add dev eth0 handle ffff: ingress",
        "filter add dev eth0 parent ffff: protocol all prio 10 u32 match u32 0 0 action connmark "
        "action mirred egress redirect dev imq0"},
       {},
       {},
       {"-j IMQ"}},
      {"hfsc asked for but missing: htb, and leaves first in first out without sfq",
       {{"qos_type", "1"}},
       [](QosFacts &f) { f.offers.qdiscs = {"htb", "pfifo"}; },
       {"qdisc add dev eth0 root handle 1: htb default 30",
        "qdisc add dev eth0 parent 1:100 handle 100: pfifo limit 16"},
       {},
       {},
       {"hfsc", "sfq"}},
  });
  // Renders the last case once more, because run does not look at the skip messages. The change of
  // queue must be reported and not just happen.
  QosPlan p = render({"", {{"qos_type", "1"}}, [](QosFacts &f) { f.offers.qdiscs = {"htb", "pfifo"}; }});
  EXPECT_NE(std::find(p.skipped.begin(), p.skipped.end(),
                      "this kernel lacks the hfsc queue: the tree is htb"),
            p.skipped.end());
}

// How the service list becomes marking rules, in the shared chain SVQOS_SVCS, and which rules go
// straight into the FILTER chains or PREROUTING.
TEST_F(QosRender, ServicesPacketTypesAndSpecialMarks) {
  // A service entry is name, protocol, ports and level. "dns both 53:53 100" gives destination and
  // source port rules for udp, then for tcp; equal ports shrink to 53, and level 100 becomes the
  // mark 0x6400. Small segments are limited to 64 bytes on IPv4 but 84 on IPv6, whose header is 20
  // bytes longer. The loopback mark uses bits under 0x70000000, apart from the class bits under
  // 0xfff00, and the save mask 0x700fff00 keeps both. OSPF, protocol 89, is set back to class 0.
  run({
      {"a service of both protocols: four port rules, IPv6 twins",
       {{"svqos_svcs", "dns both 53:53 100 | web tcp 80:81 10 |"}, {"ipv6_enable", "1"}},
       nullptr,
       {},
       {"-A SVQOS_SVCS -p udp -m udp --dport 53 -j MARK --set-xmark 0x6400/0xfff00",
        "-A SVQOS_SVCS -p udp -m udp --sport 53 -j MARK --set-xmark 0x6400/0xfff00",
        "-A SVQOS_SVCS -p tcp -m tcp --dport 53 -j MARK --set-xmark 0x6400/0xfff00",
        "-A SVQOS_SVCS -p tcp -m tcp --sport 53 -j MARK --set-xmark 0x6400/0xfff00",
        "-A SVQOS_SVCS -p tcp -m tcp --dport 80:81 -j MARK --set-xmark 0xa00/0xfff00",
        "-A SVQOS_SVCS -j RETURN"},
       {"-A SVQOS_SVCS -p udp -m udp --dport 53 -j MARK --set-xmark 0x6400/0xfff00"},
       {}},
      {"layer 7 and peer-to-peer where the system has them; telemetry only by port",
       {{"svqos_svcs",
         "skypetoskype l7 0:0 20 | bittorrent p2p 0:0 40 | oddp2p p2p 0:0 40 | "
         "windows-telemetry tcp,l7 443:443 40 |"}},
       nullptr,
       {},
       {"-A SVQOS_SVCS -m layer7 --l7proto skypetoskype -j MARK --set-xmark 0x1400/0xfff00",
        "-A SVQOS_SVCS -p tcp -m ipp2p --bit -j MARK --set-xmark 0x2800/0xfff00",
        "-A SVQOS_SVCS -m length --length 0:550 -m layer7 --l7proto bt -j MARK --set-xmark "
        "0x2800/0xfff00",
        "-A SVQOS_SVCS -m layer7 --l7proto bt2 -j MARK --set-xmark 0x2800/0xfff00",
        "-A SVQOS_SVCS -p tcp -m tcp --dport 443 -j MARK --set-xmark 0x2800/0xfff00"},
       {},
       {"oddp2p", "windows-telemetry"}},
      {"a system without layer7 and ipp2p leaves those out",
       {{"svqos_svcs", "skypetoskype l7 0:0 20 | bittorrent p2p 0:0 40 | ssh tcp 22 30 |"}},
       [](QosFacts &f) { f.offers.layer7 = f.offers.ipp2p = false; },
       {},
       {"-A SVQOS_SVCS -p tcp -m tcp --dport 22 -j MARK --set-xmark 0x1e00/0xfff00"},
       {},
       {"layer7", "ipp2p"}},
      {"packet types: ICMP of each family and small segments with one flag",
       {{"svqos_pkts", "ICMP | ACK |"}, {"ipv6_enable", "1"}},
       nullptr,
       {},
       {"-A FILTER_OUT -m mark --mark 0x0/0xfff00 -j SVQOS_SVCS",
        "-A FILTER_OUT -p icmp -j CLASSIFY --set-class 1:100",
        "-A FILTER_OUT -p tcp -m tcp --tcp-flags ACK ACK -m length --length 0:64 -j CLASSIFY "
        "--set-class 1:100",
        "-A FILTER_OUT -j CONNMARK --save-mark --mask 0x700fff00"},
       {"-A FILTER_OUT -p ipv6-icmp -j CLASSIFY --set-class 1:100",
        "-A FILTER_OUT -p tcp -m tcp --tcp-flags ACK ACK -m length --length 0:84 -j CLASSIFY "
        "--set-class 1:100"},
       {"-p icmp -j CLASSIFY --set-class 1:100\n"}},
      {"NAT loopback mark with the loopback open, OSPF unclassified",
       {{"block_loopback", "0"}, {"wk_mode", "ospf"}},
       nullptr,
       {},
       {"-A PREROUTING ! -i eth0 -d 203.0.113.5 -j MARK --set-xmark 0x10000000/0x70000000",
        "-A PREROUTING -j CONNMARK --save-mark --mask 0x700fff00",
        "-A FILTER_OUT -p 89 -j MARK --set-xmark 0x0/0xfff00"},
       {},
       {}},
      {"no loopback mark while the WAN is down or on wwan0",
       {{"block_loopback", "0"}},
       [](QosFacts &f) { f.wan_active = false; },
       {},
       {},
       {},
       {"0x70000000"}},
  });
}

// Clients and interfaces each get a block of ten class numbers, handed out from 210 in the order
// MACs, IPs, interfaces. The marks in the rules follow from those numbers, so adding or moving an
// entry in the keys changes the expected lines of the entries behind it.
TEST_F(QosRender, ClientsAndInterfaces) {
  // The order of this list matters: the LAN case below picks its keys by index, 0 for the
  // services, 3 for the interfaces, 4 and 5 for the bridge settings.
  Keys clients = {{"svqos_svcs", "web tcp 80 10 |"},
                  {"svqos_macs", "00:11:22:33:44:55 100 200 user 0 20 | 00:11:22:33:44:66 0 0 u 0 0 |"},
                  {"svqos_ips", "192.168.1.50 300 400 0 10 |"},
                  {"svqos_devs", "lan0 0 0 0 30 none | eth1 1 2 3 40 ssh | wlan0 0 0 0 0 |"},
                  {"lan0_bridged", "1"},
                  {"wlan0_bridged", "1"}};
  // A client's base is its parent class, and base + 3 takes what no service rule has marked: 213
  // is 0xd5, mark 0xd500. The web service of level 10 lands on base + 2, so it is 212 (0xd400) for
  // the first MAC, 232 (0xe800) for the IP and 242 (0xf200) for lan0. Class 256 gives 0x10000,
  // which still fits the 12 bits of the mask. Each rule tests for a zero mark first, so the first
  // match wins and services must stand before the default.
  run({
      {"bases 210, 220, 230, then the interfaces from 240; marks of base + 3",
       clients,
       nullptr,
       {"class add dev eth0 parent 1:1 classid 1:210 htb rate 41kbit ceil 100kbit quantum 1514",
        "class add dev eth0 parent 1:210 classid 1:213 htb rate 6kbit ceil 100kbit prio 2 quantum 1514",
        "class add dev imq0 parent 1:210 classid 1:213 htb rate 33kbit ceil 200kbit prio 2 quantum 1514",
        "filter add dev eth0 protocol ip parent 1: prio 17 u32 match mark 0xd500 0xfff00 flowid 1:213",
        "filter add dev eth0 protocol ip parent 1: prio 17 u32 match mark 0xe900 0xfff00 flowid 1:233",
        "filter add dev eth0 protocol ip parent 1: prio 17 u32 match mark 0xf300 0xfff00 flowid 1:243"},
       {":SVQOS_C230 - [0:0]", ":FILTER_lan0_IN - [0:0]", ":FILTER_lan0_OUT - [0:0]", ":FILTER_eth1_IN - [0:0]",
        "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:55 -p tcp -m tcp --dport 80 -m mark --mark "
        "0x0/0xfff00 -j MARK --set-xmark 0xd400/0xfff00",
        "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:55 -m mark --mark 0x0/0xfff00 -j MARK "
        "--set-xmark 0xd500/0xfff00",
        "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:66 -m mark --mark 0x0/0xfff00 -j MARK "
        "--set-xmark 0xdf00/0xfff00",
        // The IP client's services stand once, in its own chain.
        "-A SVQOS_C230 -p tcp -m tcp --dport 80 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark "
        "0xe800/0xfff00",
        "-A FILTER_OUT -s 192.168.1.50 -m mark --mark 0x0/0xfff00 -j SVQOS_C230",
        "-A FILTER_IN -d 192.168.1.50 -m mark --mark 0x0/0xfff00 -j SVQOS_C230",
        "-A FILTER_OUT -s 192.168.1.50 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0xe900/0xfff00",
        "-A FILTER_OUT -d 192.168.1.50 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0xe900/0xfff00",
        "-A FILTER_IN -s 192.168.1.50 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0xe900/0xfff00",
        "-A FILTER_IN -d 192.168.1.50 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0xe900/0xfff00",
        "-A FILTER_IN -m physdev --physdev-in lan0 -j FILTER_lan0_IN",
        "-A FILTER_OUT -m physdev --physdev-is-bridged --physdev-out lan0 -j FILTER_lan0_OUT",
        "-A FILTER_IN -i eth1 -j FILTER_eth1_IN", "-A FILTER_OUT -o eth1 -j FILTER_eth1_OUT",
        // lan0 names no service: every service of the list, and a default mark.
        "-A FILTER_lan0_IN -p tcp -m tcp --dport 80 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark "
        "0xf200/0xfff00",
        // eth1 names ssh, of level 40 (its fourth number): class 250 + 6.
        "-A FILTER_eth1_IN -p tcp -m tcp --dport 22 -m mark --mark 0x0/0xfff00 -j MARK "
        "--set-xmark 0x10000/0xfff00",
        "-A FILTER_lan0_IN -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0xf300/0xfff00",
        "-A FILTER_lan0_IN -j RETURN", "-A FILTER_eth1_IN -j RETURN",
        "-A FILTER_wlan0_OUT -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0x10700/0xfff00"},
       {},
       {"FILTER_eth1_IN -m mark --mark 0x0/0xfff00 -j MARK", "-i eth1 -j IMQ",
        "FILTER_eth1_IN -p tcp -m tcp --dport 80"}},
      {"LAN mode: interfaces queue into imq0, bridged ones by their bridge port",
       {clients[0], clients[3], clients[4], clients[5], {"wshaper_dev", "LAN"}},
       nullptr,
       {},
       {"-A INPUT -m physdev --physdev-in lan0 -j IMQ --todev 0",
        "-A FORWARD -m physdev --physdev-in lan0 -j IMQ --todev 0",
        "-A INPUT -i eth1 -j IMQ --todev 0", "-A FORWARD -i eth1 -j IMQ --todev 0"},
       {},
       {}},
  });
  // Renders the same clients again to read parts of the plan that run does not compare: the
  // interfaces to take down and the client lists.
  TableView cfg;
  for (const auto &kv : kBase) cfg.set(kv.first, kv.second);
  for (const auto &kv : clients) cfg.set(kv.first, kv.second);
  QosPlan p = render_qos(cfg, base_facts());
  // Bridged ports go down for their classes and come back; a mac80211
  // radio stays up.
  EXPECT_EQ(p.down, std::vector<std::string>{"lan0"});
  // One address to a line in the order of the entries, including the second, whose speeds are all
  // 0.
  EXPECT_EQ(p.aqos_macs, "00:11:22:33:44:55\n00:11:22:33:44:66\n");
  EXPECT_EQ(p.aqos_ips, "192.168.1.50\n");
}

// Each bad entry breaks in one field, and the message must give the key, the entry's number
// counted from 1, its text and the field. The good entries around it must still be rendered.
TEST_F(QosRender, BadEntriesAreSkippedByName) {
  Keys seeds = {{"svqos_svcs", "web tcp 80 10 | bad tcp 0800 10 | odd tcp 22 50 |"},
                {"svqos_macs", "00:11:22:33:44:5 1 2 u 0 0 | 00:11:22:33:44:66 0 0 u 0 0 |"},
                {"svqos_ips", "192.168.1.300 1 2 3 4 | 10.0.0.0/8 1 2 3 4 |"},
                {"svqos_devs", "eth;1 0 0 0 30 | eth2 0 0 0 30 bad$name |"},
                {"svqos_pkts", "ICMP | XMAS |"}};
  QosPlan p = render({"", seeds, nullptr});
  std::vector<std::string> want = {
      "svqos_svcs: skipped entry 2 (bad tcp 0800 10): bad ports",
      "svqos_svcs: skipped entry 3 (odd tcp 22 50): bad level",
      "svqos_pkts: skipped entry 2 (XMAS): bad packet type",
      "svqos_macs: skipped entry 1 (00:11:22:33:44:5 1 2 u 0 0): bad MAC address",
      "svqos_ips: skipped entry 1 (192.168.1.300 1 2 3 4): bad address",
      "svqos_devs: skipped entry 1 (eth;1 0 0 0 30): bad interface",
      "svqos_devs: skipped entry 2 (eth2 0 0 0 30 bad$name): bad service"};
  // Looks each message up on its own, so their order does not matter and further messages do not
  // fail the test.
  for (const std::string &w : want)
    EXPECT_NE(std::find(p.skipped.begin(), p.skipped.end(), w), p.skipped.end()) << w;
  // A skipped entry keeps its place: the second MAC is still client 220,
  // the second IP entry 240.
  std::vector<std::string> v4 = lines_of(p.mangle4);
  // The bases run 210 (bad MAC), 220, 230 (bad IP), 240. With 3 added for the default class, the
  // good ones are 223, mark 0xdf00, and 243, mark 0xf300. If a skipped entry gave up its place,
  // both marks would be lower.
  expect_in_order("v4", v4,
                  {"-A FILTER_IN -m mac --mac-source 00:11:22:33:44:66 -m mark --mark 0x0/0xfff00 -j "
                   "MARK --set-xmark 0xdf00/0xfff00",
                   "-A FILTER_OUT -s 10.0.0.0/8 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark "
                   "0xf300/0xfff00"});
  // The refused port text must not reach any rule.
  for (const std::string &l : v4) EXPECT_EQ(l.find("0800"), std::string::npos) << l;
}

// Reads a saved mangle table and works out what an earlier start left in it. Rules and chains of
// others, here the 0x100000 mark, the TCPMSS rule and MYCHAIN, have to survive.
TEST(QosCleanup, OnlyTheShapersRulesAndChainsGo) {
  const std::string saved =
      "*mangle\n:PREROUTING ACCEPT [0:0]\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n"
      ":OUTPUT ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:FILTER_IN - [0:0]\n:FILTER_OUT - [0:0]\n"
      ":FILTER_lan0_IN - [0:0]\n:SVQOS_C210 - [0:0]\n:SVQOS_SVCS - [0:0]\n:MYCHAIN - [0:0]\n"
      "-A PREROUTING -j FILTER_IN\n"
      "-A PREROUTING -i eth0 -j MARK --set-xmark 0x100000/0x100000\n"
      "-A PREROUTING -d 203.0.113.5/32 ! -i eth0 -j MARK --set-xmark 0x10000000/0x70000000\n"
      "-A PREROUTING -j CONNMARK --save-mark --nfmask 0x700fff00 --ctmask 0x700fff00\n"
      "-A PREROUTING -j FILTER_IN\n"
      "-A INPUT -i eth0 -j IMQ --todev 0\n"
      "-A FORWARD -p tcp -m tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu\n"
      "-A FORWARD -i eth0 -j IMQ --todev 0\n"
      "-A POSTROUTING -j FILTER_OUT\n"
      "-A FILTER_IN -j FILTER_lan0_IN\n"
      "-A MYCHAIN -j CONNMARK --save-mark\n"
      "COMMIT\n";
  // Deletion by number shifts the rules behind it, so within a chain the highest number goes
  // first: 5, 4, 3, 1 in PREROUTING, where rule 2 is not the shaper's. Only the built-in chains
  // get such deletions; a jump inside FILTER_IN goes when that chain is flushed. The save-mark
  // rule is removed from PREROUTING, while the similar one in MYCHAIN stays.
  EXPECT_EQ(stale_rule_deletes(saved),
            (std::vector<std::string>{"-D FORWARD 2", "-D INPUT 1", "-D POSTROUTING 1",
                                      "-D PREROUTING 5", "-D PREROUTING 4", "-D PREROUTING 3",
                                      "-D PREROUTING 1"}));
  EXPECT_EQ(qos_chains(saved),
            (std::vector<std::string>{"FILTER_IN", "FILTER_OUT", "FILTER_lan0_IN", "SVQOS_C210",
                                      "SVQOS_SVCS"}));
  std::string cleanup = render_mangle_cleanup(saved);
  // The jumps from built-in chains must be gone before the chains are removed, because iptables
  // refuses to delete a chain that is not empty or that a rule still points to.
  EXPECT_NE(cleanup.find("-D PREROUTING 1\n-F FILTER_IN\n"), std::string::npos) << cleanup;
  EXPECT_NE(cleanup.find("-X SVQOS_SVCS\nCOMMIT\n"), std::string::npos) << cleanup;
  EXPECT_EQ(cleanup.find("MYCHAIN"), std::string::npos);
  // With nothing of the shaper's in the table the result is empty, not a transaction without
  // commands.
  EXPECT_EQ(render_mangle_cleanup("*mangle\n:PREROUTING ACCEPT [0:0]\nCOMMIT\n"), "");

  // A start replaces an earlier start's rules and drops the chains it no
  // longer uses.
  TableView cfg;
  for (const auto &kv : kBase) cfg.set(kv.first, kv.second);
  QosFacts facts = base_facts();
  // Gives the renderer the table as it stands, so the new text begins by undoing the old rules.
  facts.mangle4 = saved;
  std::string text = render_qos(cfg, facts).mangle4;
  // rfind with position 0 can match only at the start, so this is a prefix test: the deletions
  // come before anything else in the table.
  EXPECT_EQ(text.rfind("*mangle\n-D FORWARD 2\n", 0), 0u) << text;
  // The new plan has neither interface nor client entries, so FILTER_lan0_IN and SVQOS_C210 are
  // flushed and removed. FILTER_IN, FILTER_OUT and SVQOS_SVCS are used again by the new rules.
  EXPECT_NE(text.find("-F FILTER_lan0_IN\n-X FILTER_lan0_IN\n-F SVQOS_C210\n-X SVQOS_C210\n"),
            std::string::npos)
      << text;
}

}  // namespace
