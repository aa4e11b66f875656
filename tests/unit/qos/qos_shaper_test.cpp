// The traffic-shaping library: the classes and marks of every level and
// client slot are distinct, the service marks keep to their fields, and the
// tree's guaranteed rates never add up to more than its link.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "qos/marks.h"
#include "qos/shaper.h"

namespace {

// The words after key in a tc line ("classid 1:213" -> "1:213").
std::string after(const std::string &line, const std::string &key) {
  // The key needs a space on both sides, so one that opens or ends the line is not found and gives
  // "", just like an absent key. The first match wins.
  size_t p = line.find(" " + key + " ");
  if (p == std::string::npos) return "";
  // The 2 covers the space before the key and the one after it, which leaves p on the value's
  // first character.
  p += key.size() + 2;
  // When the value is the last word, find returns npos. The length is then larger than what
  // remains, and substr stops at the end of the line.
  return line.substr(p, line.find(' ', p) - p);
}

// stol stops at the first letter and ignores the unit, so rates compare correctly only while they
// are all in kbit. An empty string throws, so a class line without a rate fails the test instead
// of counting as 0.
long kbit(const std::string &rate) { return std::stol(rate); }  // "250kbit" -> 250

TEST(QosShaper, TwentyClientSlotsShareNoClassOrMark) {
  QosTree tree(true);
  tree.init_qos(TreeKind::Htb, 1000, 8000, "eth0", 1500, "imq0", "pfifo", "imq1");
  for (int k = 0; k < 20; ++k)
    tree.add_client_classes(kClientBase + kClientStep * k, 0, 0, 0, 10);
  for (const char *dev : {"eth0", "imq0", "imq1"}) tree.level_filters(dev, true);
  // Keyed by device, because the same class id may appear once on each device.
  std::map<std::string, std::set<std::string>> classids, handles;
  std::set<std::string> marks_seen;
  std::map<std::string, std::set<std::string>> flows;  // device/protocol -> flowids of mark filters
  for (const std::string &l : tree.tc_lines()) {
    std::string dev = after(l, "dev");
    if (l.rfind("class add", 0) == 0) {
      // insert().second is false when the id is already in the set, which is how a duplicate shows
      // up.
      EXPECT_TRUE(classids[dev].insert(after(l, "classid")).second) << "class twice: " << l;
    }
    // The root qdisc line says "root" and has no parent, so this condition picks the leaf qdiscs
    // alone.
    if (l.rfind("qdisc add", 0) == 0 && l.find(" parent ") != std::string::npos) {
      EXPECT_TRUE(handles[dev].insert(after(l, "handle")).second) << "leaf handle twice: " << l;
    }
    if (l.find("match mark") != std::string::npos) {
      std::string flow = after(l, "flowid");
      // classids holds just the lines read so far, so this also requires a class to be listed
      // before the filter that points to it.
      EXPECT_TRUE(classids[dev].count(flow)) << "filter to no class: " << l;
      EXPECT_TRUE(flows[dev + after(l, "protocol")].insert(flow).second) << l;
    }
  }
  // 1:1, the five levels, and seven classes a client on each of the three devices.
  for (const char *dev : {"eth0", "imq0", "imq1"}) {
    // 1 + 5 + 140 = 146 ids on each device.
    EXPECT_EQ(classids[dev].size(), 1u + 5u + 20u * 7u) << dev;
    // 1: is the handle of the root qdisc, so no leaf may take it.
    EXPECT_FALSE(handles[dev].count("1:")) << dev;
    // 5 + 120 = 125 flowids for each protocol. A client has six filters for its seven classes.
    EXPECT_EQ(flows[std::string(dev) + "ip"].size(), 5u + 20u * 6u) << dev;
    EXPECT_EQ(flows[std::string(dev) + "ipv6"].size(), 5u + 20u * 6u) << dev;
  }
  // Every class a mark leads to has a mark of its own, inside the QoS field.
  std::set<uint32_t> values;
  // Base 16 accepts the 0x prefix of the value.
  for (const QosLevel &l : qos_levels()) values.insert(std::stoul(get_tcfmark(l.level).value, nullptr, 16));
  for (int k = 0; k < 20; ++k)
    for (int lvl : {0, 100, 10, 20, 30, 40}) {
      int base = kClientBase + kClientStep * k;
      int cls = client_class(base, lvl);
      // A client's marked classes lie strictly between its own base and the next one, so
      // neighbouring slots cannot overlap and the base itself is never returned.
      EXPECT_GT(cls, base);
      EXPECT_LT(cls, base + kClientStep);
      uint32_t v = std::stoul(get_tcfmark(cls).value, nullptr, 16);
      EXPECT_EQ(v & ~marks::kQosMask, 0u);
      values.insert(v);
    }
  // The set drops equal values, so a size of 125 proves that no two classes share a mark.
  EXPECT_EQ(values.size(), 5u + 20u * 6u);
  // The level sits eight bits up: 213 is 0xd5, which gives 0xd500. Level 0 still yields a value
  // with its mask, while a level above the maximum yields an empty string.
  EXPECT_EQ(qos_nfmark(213), "0xd500/0xfff00");
  EXPECT_EQ(qos_nfmark(0), "0x0/0xfff00");
  EXPECT_EQ(qos_nfmark(marks::kQosMaxLevel + 1), "");
}

TEST(QosShaper, GuaranteesFitTheLinkAndCeilingsTheClients) {
  for (int clients : {1, 3, 20}) {
    QosTree tree;
    tree.init_qos(TreeKind::Htb, 1000, 8000, "eth0", 1500, "imq0", "sfq", "");
    for (int k = 0; k < clients; ++k)
      tree.add_client_classes(kClientBase + kClientStep * k, 300, 0, 0, 0);
    std::map<std::string, long> children;  // parent -> sum of the children's rates
    std::map<std::string, long> rate, ceil;
    for (const std::string &l : tree.tc_lines()) {
      // Class ids repeat across devices, so the sums are taken on one device alone.
      if (l.rfind("class add dev eth0", 0) != 0) continue;
      std::string id = after(l, "classid");
      rate[id] = kbit(after(l, "rate"));
      ceil[id] = kbit(after(l, "ceil"));
      children[after(l, "parent")] += rate[id];
      EXPECT_LE(rate[id], ceil[id]) << l;
    }
    for (const auto &p : children) {
      // "1:" is the root qdisc and has no rate of its own. Looking it up would insert 0 and fail
      // the comparison.
      if (p.first != "1:") {
        EXPECT_LE(p.second, rate[p.first]) << p.first << " with " << clients;
      }
    }
    // The 300 given to add_client_classes caps the client's class and the class below it, while
    // level class 1:100 may still reach the link's full 1000.
    EXPECT_EQ(ceil["1:210"], 300);  // the client's own uplink rate
    EXPECT_EQ(ceil["1:213"], 300);
    EXPECT_EQ(ceil["1:100"], 1000);
  }
}

TEST(QosShaper, LeafAndTreeKinds) {
  struct Case {
    TreeKind kind;
    const char *leaf, *want_root, *want_leaf;
  } cases[] = {
      {TreeKind::Htb, "sfq", "qdisc add dev eth0 root handle 1: htb default 30",
       "qdisc add dev eth0 parent 1:100 handle 100: sfq perturb 10"},
      {TreeKind::Hfsc, "fq_codel", "qdisc add dev eth0 root handle 1: hfsc default 30",
       "qdisc add dev eth0 parent 1:100 handle 100: fq_codel"},
      {TreeKind::Htb, "pfifo", "qdisc add dev eth0 root handle 1: htb default 30",
       "qdisc add dev eth0 parent 1:100 handle 100: pfifo limit 16"},
  };
  for (const Case &c : cases) {
    QosTree tree;
    tree.init_qos(c.kind, 1000, 8000, "eth0", 1500, "", c.leaf, "");
    std::vector<std::string> lines = tree.tc_lines();
    // The root qdisc has to come first because the classes attach to it. The leaf may stand
    // anywhere, so it is searched for.
    EXPECT_EQ(lines.at(0), c.want_root);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.want_leaf), lines.end()) << c.leaf;
    if (c.kind == TreeKind::Hfsc) {
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "class add dev eth0 parent 1:1 classid 1:100 hfsc sc rate 250kbit ul "
                          "rate 1000kbit"),
                lines.end());
    }
  }
}

// Where the kernel's u32 classifier drops the mark key (and so matches every
// packet), the filters are programs of the bpf classifier, or none at all.
TEST(QosShaper, MarkFiltersOfEachKind) {
  // Both forms make the same comparison for class 1:40. 40 shifted up eight bits is 0x2800,
  // written 10240 in the bytecode, and the mask 0xfff00 is written 1048320 there.
  const std::pair<MarkMatch, const char *> cases[] = {
      {MarkMatch::U32,
       "filter add dev eth0 protocol ip parent 1: prio 3 u32 match mark 0x2800 0xfff00 flowid 1:40"},
      {MarkMatch::Bpf,
       "filter add dev eth0 protocol ip parent 1: prio 3 bpf bytecode \"5,32 0 0 4294963220,84 0 0 "
       "1048320,21 0 1 10240,6 0 0 4294967295,6 0 0 0\" flowid 1:40"},
  };
  for (const auto &c : cases) {
    QosTree tree(false, c.first);
    tree.init_qos(TreeKind::Htb, 1000, 8000, "eth0", 1500, "", "pfifo", "");
    tree.level_filters("eth0", false);
    std::vector<std::string> lines = tree.tc_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.second), lines.end()) << c.second;
  }
  QosTree none(false, MarkMatch::None);
  none.init_qos(TreeKind::Htb, 1000, 8000, "eth0", 1500, "", "pfifo", "");
  none.level_filters("eth0", false);
  // Client classes are added as well, so neither the levels nor the clients may produce a filter
  // line.
  none.add_client_classes(210, 0, 0, 0, 0);
  for (const std::string &l : none.tc_lines()) EXPECT_EQ(l.rfind("filter", 0), std::string::npos) << l;
}

TEST(QosShaper, ServiceMarksKeepToTheirFields) {
  struct Case {
    const char *service;
    long n;
    const char *want;
  } cases[] = {
      {"QOS", 10, "0xa00/0xfff00"},           {"QOS", 0, "0x0/0xfff00"},
      {"QOS", 4096, ""},                      {"FORWARD", 1, "0x10000000/0x70000000"},
      {"FORWARD", 7, "0x70000000/0x70000000"}, {"FORWARD", 8, ""},
      {"FORWARD", 0, ""},                     {"HOTSPOT", 15, "0xf000000/0xf000000"},
      {"HOTSPOT", 16, ""},                    {"SOMETHING", 1, ""},
  };
  // QOS accepts 0 but FORWARD refuses it. FORWARD counts from bit 28, so 7 fills its three bits
  // and 8 would spill out; HOTSPOT has four bits from bit 24, so 15 is its last value. A number
  // out of range or an unknown service gives "".
  for (const Case &c : cases) EXPECT_EQ(get_NFServiceMark(c.service, c.n), c.want) << c.service << c.n;
  // Bit 20, directly above the top bit of the QoS mask 0xfff00, so the two can be set together.
  EXPECT_EQ(marks::wan_flag(), "0x100000/0x100000");
}

}  // namespace
