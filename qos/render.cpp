// The shaper's filters and marking chains (setup_qos_filters) with the
// classification of clients and interfaces (classify_clients): a pure
// function of the configuration and the facts, returning the tc batch, the
// restore text of each family and the steps around them.
#include <algorithm>

#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "qos/marks.h"
#include "qos/qos_internal.h"

namespace {

const char *const kChains[] = {"SVQOS_SVCS", "FILTER_OUT", "FILTER_IN"};

// The rules of one family's mangle table, in order.
struct Family {
  bool v6;
  std::vector<std::string> decls, rules;

  void declare(const std::string &chain) {
    // restore_text compares this exact text to tell which old chains are still wanted, so both
    // places must spell it alike. A second declaration of a chain is dropped.
    std::string d = ":" + chain + " - [0:0]";
    if (std::find(decls.begin(), decls.end(), d) == decls.end()) decls.push_back(d);
  }
  void add(const std::string &rule) { rules.push_back(rule); }
  // A rule that must stand once, last of its copies (what a delete followed
  // by an append leaves).
  void add_once(const std::string &rule) {
    // With the rules A, B, adding A once more leaves B, A.
    rules.erase(std::remove(rules.begin(), rules.end(), rule), rules.end());
    rules.push_back(rule);
  }
};

// The state of one rendering: the helpers below append to the tree, the two rule lists and the
// plan, so the order of their calls is the order of the rules. The configuration, the facts and
// the plan are held by reference and must outlive it.
struct Ctx {
  const ConfigView &cfg;
  const QosFacts &facts;
  QosPlan &plan;
  // Built before the ipv6 member, which is declared after it; that is why the constructor reads
  // ipv6_enable from the configuration for it instead of using the member.
  QosTree tree;
  bool ipv6, lan_mode;
  std::string wan;  // the WAN face, "" when there is none of its own
  std::string mark0 = qos_nfmark(0);
  Family v4{false}, v6{true};
  std::set<std::string> noted;

  Ctx(const ConfigView &c, const QosFacts &f, QosPlan &p)
      : cfg(c), facts(f), plan(p), tree(c.on("ipv6_enable"), f.offers.marks),
        ipv6(c.on("ipv6_enable")),
        lan_mode(c.match("wshaper_dev", "LAN")) {
    // The same test as in qos_devices, so that the rules and the queue tree agree on the WAN
    // device.
    if (!f.wan_face.empty() && f.wan_face != "br0" && f.has(f.wan_face)) wan = f.wan_face;
  }
  std::vector<Family *> families() {
    std::vector<Family *> out{&v4};
    if (ipv6) out.push_back(&v6);
    return out;
  }
  void both(const std::string &rule) {
    for (Family *f : families()) f->add(rule);
  }
  void both_once(const std::string &rule) {
    for (Family *f : families()) f->add_once(rule);
  }
  void note(const std::string &why) {
    // Rules are added per family and per client, so the same lack is met many times; it is
    // reported once.
    if (noted.insert(why).second) plan.skipped.push_back(why);
  }
  void module(const char *list) {
    for (const std::string &m : split_words(list))
      if (std::find(plan.modules.begin(), plan.modules.end(), m) == plan.modules.end())
        plan.modules.push_back(m);
  }
  void take_down(const std::string &ifname) {
    // Interfaces run by a mac80211 driver are never put on the list to take down.
    if (facts.mac80211.count(ifname)) return;
    if (std::find(plan.down.begin(), plan.down.end(), ifname) == plan.down.end())
      plan.down.push_back(ifname);
  }
};

std::string set_mark(int level) { return "-j MARK --set-xmark " + qos_nfmark(level); }
std::string conn(const char *what) {
  // The mask is 0x000fff00 | 0x70000000 = 0x700fff00: saving and restoring leave the routing, WAN
  // and hotspot bits of the packet mark alone. cleanup.cpp knows the shaper's save rule in
  // PREROUTING by this mask.
  return std::string("-j CONNMARK --") + what + " --mask " + marks::hex(marks::kConnMask);
}

// The peer-to-peer matcher's option word of a service name, "" for none.
std::string p2p_word(std::string name) {
  static const std::pair<const char *, const char *> kWords[] = {
      {"applejuice", "apple"}, {"ares", "ares"},   {"bearshare", "gnu"}, {"bittorrent", "bit"},
      {"directconnect", "dc"}, {"edonkey", "edk"}, {"gnutella", "gnu"},  {"kazaa", "kazaa"},
      {"mute", "mute"},        {"soulseek", "soul"}, {"waste", "waste"}, {"winmx", "winmx"},
      {"xdcc", "xdcc"}};
  // The whole name must match, in any case of letters: "BitTorrent" gives "bit", "bittorrent2"
  // gives "".
  for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto &w : kWords)
    if (name == w.first) return w.second;
  return "";
}

// The matches that pick out a service, each to be followed by a target.
std::vector<std::string> service_matches(Ctx &c, const QosService &s) {
  std::vector<std::string> out;
  std::string ports = s.ports.text();
  for (const char *proto : {"udp", "tcp"}) {
    if (proto[0] == 'u' ? !s.udp() : !s.tcp()) continue;
    std::string p = std::string("-p ") + proto + " -m " + proto;
    out.push_back(p + " --dport " + ports);
    // The same matches serve inbound and outbound chains, so the port is looked for on either end.
    // A "both" service thus gives four matches: udp and tcp, each by destination and by source
    // port.
    out.push_back(p + " --sport " + ports);
  }
  // These names are matched by port alone, even when the type also asks for l7 or p2p.
  if (one_of(s.name, {"windows-telemetry", "ubnt-telemetry", "ad-telemetry"})) return out;
  // Collected apart, so that a system without the layer7 match loses them as a group with one note
  // while the port and ipp2p matches stay.
  std::vector<std::string> l7;
  if (s.l7()) l7.push_back("-m layer7 --l7proto " + s.name);
  std::string word = s.p2p() ? p2p_word(s.name) : "";
  if (!word.empty()) {
    if (c.facts.offers.ipp2p) {
      c.module("ipt_ipp2p xt_ipp2p");
      out.push_back("-p tcp -m ipp2p --" + word);
    } else {
      c.note("this system lacks the ipp2p match: peer-to-peer services are not classified");
    }
    // BitTorrent gets layer7 matches as well, whether or not ipp2p is there.
    if (word == "bit") {
      l7.push_back("-m length --length 0:550 -m layer7 --l7proto bt");
      l7.push_back("-m layer7 --l7proto bt2");
    }
  }
  if (!l7.empty() && !c.facts.offers.layer7) {
    c.note("this system lacks the layer7 match: services by layer 7 are not classified");
  } else if (!l7.empty()) {
    c.module("ipt_layer7 xt_layer7");
    out.insert(out.end(), l7.begin(), l7.end());
  }
  return out;
}

// Rules of the IMQ target; where it is missing, inbound traffic from the WAN
// reaches imq0 through the kernel's ingress hook instead, and the rest is
// left out.
bool imq_rule(Ctx &c, Family &f, const std::string &rule) {
  if (c.facts.offers.imq) {
    f.add_once(rule);
    return true;
  }
  c.note("this system lacks the IMQ target: traffic of the LAN side is not queued");
  return false;
}

void imq_both(Ctx &c, const std::string &rule) {
  for (Family *f : c.families()) imq_rule(c, *f, rule);
}

void redirect_inbound(Ctx &c) {
  const std::string &w = c.wan;
  // Three outcomes follow. Outside LAN mode, traffic from the WAN goes to imq0. In LAN mode with
  // the WAN on and no client bridge, the rest goes to imq1 as well. In LAN mode with a client
  // bridge or the WAN off, imq1 takes everything.
  bool bridges = count_client_bridges(c.cfg, c.facts.interfaces) > 0;
  bool wan_on = !c.cfg.empty("wan_proto") && !c.cfg.match("wan_proto", "disabled");
  if (!c.lan_mode || (!bridges && wan_on)) {
    if (w.empty()) return;
    if (c.facts.offers.imq) {
      imq_both(c, "-A INPUT -i " + w + " -j IMQ --todev 0");
      imq_both(c, "-A FORWARD -i " + w + " -j IMQ --todev 0");
    } else if (c.facts.offers.ifb && c.facts.has("imq0")) {
      c.note("this system lacks the IMQ target: traffic from the WAN reaches imq0 by the "
             "ingress hook");
      // The ingress hook runs before netfilter, so the mark rules have not yet seen the packet.
      // Its class can come only from the connection's mark, which the connmark action copies to
      // the packet.
      c.tree.ingress_redirect(w, "imq0", c.facts.offers.act_connmark);
      if (!c.facts.offers.act_connmark)
        c.note("this kernel lacks the connmark action: traffic from the WAN is shaped in "
               "imq0's default class");
    } else {
      c.note("this system lacks the IMQ target: traffic from the WAN is not queued");
    }
    if (!c.lan_mode) return;
    imq_both(c, "-A INPUT ! -i " + w + " -j IMQ --todev 1");
    // Both ends must be off the WAN: what is forwarded from the LAN out to the WAN does not go
    // through imq1.
    imq_both(c, "-A FORWARD ! -i " + w + " ! -o " + w + " -j IMQ --todev 1");
  } else {
    imq_both(c, "-A INPUT -j IMQ --todev 1");
    imq_both(c, "-A FORWARD -j IMQ --todev 1");
  }
}

// ---------------------------------------------------------------------------
// Clients and interfaces.

struct Slots {
  std::vector<std::optional<QosClient>> macs, ips, devs;
};

// Slots are numbered through the three lists in the order MAC, IP, interface: with two MAC and
// three IP entries the first interface has slot 5. Adding an entry to an earlier list therefore
// moves the classes of the later ones.
int base_of(size_t slot) { return kClientBase + kClientStep * int(slot); }
// The level field of the mark is 12 bits wide, so 4089 is the highest base that fits: 4089 + 6 =
// 4095. A larger one would spill into the WAN flag's bit.
bool base_fits(int base) { return base + 6 <= marks::kQosMaxLevel; }

void srvfilter(Ctx &c, const std::vector<Family *> &fams, const std::string &chain,
               const std::string &match, const QosService &s, int base) {
  // MARK does not end the walk through a chain. The test for the unclassified mark on each rule is
  // what makes the first matching service win, so the order of svcs matters here.
  for (const std::string &m : service_matches(c, s))
    for (Family *f : fams)
      f->add("-A " + chain + " " + (match.empty() ? "" : match + " ") + m + " -m mark --mark " +
             c.mark0 + " " + set_mark(client_class(base, s.level)));
}

void mac_clients(Ctx &c, const std::vector<QosService> &svcs, const Slots &s, size_t &slot) {
  for (const auto &e : s.macs) {
    // The slot advances before the empty one is passed over, which keeps the numbers of later
    // clients fixed.
    int base = base_of(slot++);
    if (!e) continue;
    // Bases grow with the slot, so once one does not fit, no later one does.
    if (!base_fits(base)) return c.note("too many QoS clients: the later ones are not classified");
    c.plan.aqos_macs += e->id + "\n";
    c.tree.add_client_classes(base, e->up, e->down, e->lan, e->level);
    // The mac match works on the inbound side only (PREROUTING, INPUT, FORWARD), hence no rule in
    // FILTER_OUT.
    std::string match = "-m mac --mac-source " + e->id;
    for (const QosService &svc : svcs) srvfilter(c, c.families(), "FILTER_IN", match, svc, base);
    // What no service rule above has marked goes to the client's default class, base + 3; placed
    // before them, this rule would take all the client's traffic.
    c.both("-A FILTER_IN " + match + " -m mark --mark " + c.mark0 + " " + set_mark(base + 3));
  }
}

void ip_clients(Ctx &c, const std::vector<QosService> &svcs, const Slots &s, size_t &slot) {
  for (const auto &e : s.ips) {
    int base = base_of(slot++);
    if (!e) continue;
    if (!base_fits(base)) return c.note("too many QoS clients: the later ones are not classified");
    c.plan.aqos_ips += e->id + "\n";
    c.tree.add_client_classes(base, e->up, e->down, e->lan, e->level);
    const char *where[][2] = {{"FILTER_OUT", "-s"}, {"FILTER_OUT", "-d"},
                              {"FILTER_IN", "-s"},  {"FILTER_IN", "-d"}};
    // The client's services in a chain of its own, reached from both chains
    // in both directions: the service rules stand once, not four times.
    if (!svcs.empty()) {
      // The prefix SVQOS_ is what lets is_qos_chain find the chain in a later dump and remove it.
      std::string chain = "SVQOS_C" + std::to_string(base);
      c.v4.declare(chain);
      for (const QosService &svc : svcs) srvfilter(c, {&c.v4}, chain, "", svc, base);
      for (const auto &w : where)
        c.v4.add(std::string("-A ") + w[0] + " " + w[1] + " " + e->id + " -m mark --mark " +
                 c.mark0 + " -j " + chain);
    }
    // Packets come back from the client's chain still unmarked when no service matched; these
    // rules then give them base + 3. Without services there is no such chain and they act alone.
    for (const auto &w : where)
      c.v4.add(std::string("-A ") + w[0] + " " + w[1] + " " + e->id + " -m mark --mark " +
               c.mark0 + " " + set_mark(base + 3));
  }
}

std::string dev_chain(const std::string &ifname, const char *dir) {
  // The form, such as FILTER_eth1_IN, is the one is_qos_chain recognizes; a change here must be
  // made there too.
  return "FILTER_" + ifname + "_" + dir;
}

// First pass over the interfaces: their chains, their inbound queue on the
// LAN side and the hooks that lead to their chains.
void dev_chains(Ctx &c, const QosClient &d) {
  std::string in = dev_chain(d.id, "IN"), out = dev_chain(d.id, "OUT");
  for (Family *f : c.families()) f->declare(in), f->declare(out);
  bool bridged = c.cfg.nmatch("1", "%s_bridged", d.id.c_str());
  if (c.lan_mode) {
    if (bridged) c.take_down(d.id);
    // For a bridge port, -i sees the bridge and not the port, so the port has to be matched with
    // physdev.
    std::string from = bridged ? "-m physdev --physdev-in " : "-i ";
    for (const char *chain : {"INPUT", "FORWARD"})
      imq_both(c, std::string("-A ") + chain + " " + from + d.id + " -j IMQ --todev 0");
  }
  if (!bridged) {
    c.both_once("-A FILTER_IN -i " + d.id + " -j " + in);
    c.both_once("-A FILTER_OUT -o " + d.id + " -j " + out);
  } else {
    c.take_down(d.id);
    c.both_once("-A FILTER_IN -m physdev --physdev-in " + d.id + " -j " + in);
    // The outgoing port is known to netfilter just for bridged traffic, which --physdev-is-bridged
    // limits the match to.
    c.both_once("-A FILTER_OUT -m physdev --physdev-is-bridged --physdev-out " + d.id + " -j " +
                out);
  }
}

// Second pass: the interface's classes and the services it shapes, either
// the one it names or every service of the list.
void dev_services(Ctx &c, const std::vector<QosService> &svcs, const QosClient &d, int base) {
  c.tree.add_client_classes(base, d.up, d.down, d.lan, d.level);
  std::vector<QosService> own;
  if (!d.service.empty()) {
    const FilterService *known = find_filter_service(d.service);
    // own stays empty for an unknown service, so the interface gets its classes but no service
    // rules.
    if (!known) {
      c.note("svqos_devs: " + d.id + " names the unknown service " + d.service);
    } else {
      QosService s;
      s.name = known->name;
      s.type = known->proto;
      s.ports = known->ports;
      // The table gives the protocol and ports, the interface's entry gives the level.
      s.level = d.level;
      own.push_back(s);
    }
  }
  for (const char *dir : {"IN", "OUT"})
    for (const QosService &s : d.service.empty() ? svcs : own)
      srvfilter(c, c.families(), dev_chain(d.id, dir), "", s, base);
}

void dev_clients(Ctx &c, const std::vector<QosService> &svcs, const Slots &s, size_t slot) {
  // Pointers into the caller's slots, which must not change while this runs. Three passes follow,
  // so that the hooks of all interfaces stand before any service rule, and the closing rules come
  // last.
  std::vector<std::pair<const QosClient *, int>> devs;
  for (const auto &e : s.devs) {
    int base = base_of(slot++);
    if (!e) continue;
    if (!base_fits(base)) {
      c.note("too many QoS clients: the later ones are not classified");
      // The interfaces gathered so far are still rendered.
      break;
    }
    devs.emplace_back(&*e, base);
  }
  for (const auto &d : devs) dev_chains(c, *d.first);
  for (const auto &d : devs) dev_services(c, svcs, *d.first, d.second);
  for (const auto &d : devs) {
    for (const char *dir : {"IN", "OUT"}) {
      std::string chain = dev_chain(d.first->id, dir);
      // An interface bound to one service gets no default class: its other traffic stays unmarked
      // and goes on to the general services.
      if (d.first->service.empty())
        c.both_once("-A " + chain + " -m mark --mark " + c.mark0 + " " + set_mark(d.second + 3));
    }
    // add_once keeps RETURN at the end: if an interface is listed twice, both entries' rules share
    // one chain, and a RETURN left between them would cut off the second.
    for (const char *dir : {"IN", "OUT"}) c.both_once("-A " + dev_chain(d.first->id, dir) + " -j RETURN");
  }
}

// MAC clients come first, then addresses, then interfaces. As their rules test for the
// unclassified mark, a packet that fits several is kept by the earliest.
void classify_clients(Ctx &c, const std::vector<QosService> &svcs) {
  c.plan.classified = true;
  c.module("xt_physdev");
  Slots s{parse_clients(ClientKind::Mac, c.cfg.get("svqos_macs"), c.plan.skipped),
          parse_clients(ClientKind::Ip, c.cfg.get("svqos_ips"), c.plan.skipped),
          parse_clients(ClientKind::Dev, c.cfg.get("svqos_devs"), c.plan.skipped)};
  size_t slot = 0;
  mac_clients(c, svcs, s, slot);
  // mac_clients may stop early when the numbers run out, leaving slot short; the addresses'
  // numbers must depend on the list's length alone.
  slot = s.macs.size();
  ip_clients(c, svcs, s, slot);
  dev_clients(c, svcs, s, s.macs.size() + s.ips.size());
}

// ---------------------------------------------------------------------------

void loopback_mark(Ctx &c) {
  if (c.wan.empty() || c.wan == "wwan0" || !c.facts.wan_active) return;
  // One of the two settings is enough: loopback not blocked, or the firewall filter off.
  if (!c.cfg.match("block_loopback", "0") && !c.cfg.match("filter", "off")) return;
  if (!sv_valid_ipaddr(c.facts.wan_addr)) return;
  c.v4.add("-A PREROUTING ! -i " + c.wan + " -d " + c.facts.wan_addr +
           " -j MARK --set-xmark " + get_NFServiceMark("FORWARD", 1));
  // FILTER_IN is hooked at the head of PREROUTING and has already saved the mark by the time this
  // one is set, so it needs a save of its own.
  c.v4.add("-A PREROUTING " + conn("save-mark"));
}

void services(Ctx &c, const std::vector<QosService> &svcs) {
  // Unlike the client rules, these do not test the mark; only the jump into SVQOS_SVCS does. Of
  // two services that match the same packet, the later in the list therefore decides.
  for (const QosService &s : svcs)
    for (const std::string &m : service_matches(c, s)) c.both("-A SVQOS_SVCS " + m + " " + set_mark(s.level));
}

void packet_types(Ctx &c, const std::vector<std::string> &types) {
  for (Family *f : c.families())
    for (const std::string &t : types) {
      // CLASSIFY names the class directly and leaves the mark as it is, so the connection's saved
      // class is not changed by these packets. For "SYN" the rule reads --tcp-flags SYN SYN: that
      // flag must be set, the others are not looked at.
      if (t == "ICMP") {
        f->add(std::string("-A FILTER_OUT -p ") + (f->v6 ? "ipv6-icmp" : "icmp") +
               " -j CLASSIFY --set-class 1:100");
      } else {
        // The same TCP segment sizes for IPv6, whose header is 20 bytes longer.
        f->add("-A FILTER_OUT -p tcp -m tcp --tcp-flags " + t + " " + t + " -m length --length " +
               (f->v6 ? "0:84" : "0:64") + " -j CLASSIFY --set-class 1:100");
      }
    }
}

void chains(Ctx &c) {
  for (Family *f : c.families()) {
    for (const char *chain : kChains) f->declare(chain);
    // Restoring must be the first rule of both chains: a connection classified before then already
    // carries its class and passes the tests for the unclassified mark untouched. So chains() has
    // to run before the helpers that append to them.
    f->add("-A FILTER_OUT " + conn("restore-mark"));
    f->add("-A FILTER_IN " + conn("restore-mark"));
    f->add("-I PREROUTING -j FILTER_IN");
    f->add("-I POSTROUTING -j FILTER_OUT");
  }
}

void tree_filters(Ctx &c) {
  if (!c.wan.empty()) {
    c.tree.level_filters(c.wan, c.ipv6);
    c.tree.init_ackprio(c.wan);
  }
  c.tree.level_filters("imq0", c.ipv6);
  if (c.lan_mode) c.tree.level_filters("imq1", c.ipv6);
}

std::string restore_text(const Family &f, const std::string &saved) {
  std::vector<std::string> ours = qos_chains(saved);
  // The order matters. The -D numbers come from the dump and hold only until the -I hooks are
  // added. Declaring an existing chain empties it even with --noflush, which also drops its jumps
  // to old client chains; -X needs them gone.
  std::string out = "*mangle\n";
  for (const std::string &d : stale_rule_deletes(saved)) out += d + "\n";
  for (const std::string &d : f.decls) out += d + "\n";
  // Chains of an earlier start that this one has no use for.
  for (const std::string &chain : ours)
    if (std::find(f.decls.begin(), f.decls.end(), ":" + chain + " - [0:0]") == f.decls.end())
      out += "-F " + chain + "\n-X " + chain + "\n";
  for (const std::string &r : f.rules) out += r + "\n";
  return out + "COMMIT\n";
}

}  // namespace

bool QosFacts::has(const std::string &ifname) const {
  return std::find(interfaces.begin(), interfaces.end(), ifname) != interfaces.end();
}

int count_client_bridges(const ConfigView &cfg, const std::vector<std::string> &interfaces) {
  int n = 0;
  for (const std::string &i : interfaces) n += cfg.nmatch("wet", "%s_mode", i.c_str()) ? 1 : 0;
  return n;
}

QosDevices qos_devices(const ConfigView &cfg, const QosFacts &facts) {
  QosDevices d;
  const std::string &face = facts.wan_face;
  if (!face.empty() && face != "br0" && facts.has(face)) d.wan = face;
  // Unlike the WAN device and imq1, imq0 is asked for in both modes; an empty name says that the
  // system has none.
  if (!facts.has("imq0")) d.imq0.clear();
  if (cfg.match("wshaper_dev", "LAN") && facts.has("imq1")) d.lan = "imq1";
  return d;
}

TreeKind tree_kind(const ConfigView &cfg, const QosOffers &offers, std::vector<std::string> &why) {
  // "0" asks for htb; any other value, an empty one included, asks for hfsc and falls back to htb
  // with a note.
  if (cfg.match("qos_type", "0")) return TreeKind::Htb;
  if (offers.qdiscs.count("hfsc")) return TreeKind::Hfsc;
  why.push_back("this kernel lacks the hfsc queue: the tree is htb");
  return TreeKind::Htb;
}

std::string leaf_kind(const ConfigView &cfg, const QosOffers &offers,
                      std::vector<std::string> &why) {
  std::string aqd = cfg.get("svqos_aqd");
  if (!one_of(aqd, {"sfq", "codel", "fq_codel", "pie"})) {
    if (!aqd.empty()) why.push_back("svqos_aqd " + aqd + " is no queue of the shaper: sfq");
    // An empty setting becomes sfq silently, an unknown one with a note. If the kernel lacks the
    // chosen queue the result is pfifo, not another of the four: fq_codel does not fall back to
    // sfq.
    aqd = "sfq";
  }
  if (offers.qdiscs.count(aqd)) return aqd;
  why.push_back("this kernel lacks the " + aqd + " queue: the leaf classes queue first in, first out");
  return "pfifo";
}

QosPlan render_qos(const ConfigView &cfg, const QosFacts &facts) {
  QosPlan plan;
  Ctx c(cfg, facts, plan);
  std::vector<std::string> &why = plan.skipped;
  long up = cfg.get_int("wshaper_uplink", 1, 10000000, 0);
  long down = cfg.get_int("wshaper_downlink", 1, 10000000, 0);
  QosDevices devs = qos_devices(cfg, facts);
  if (!facts.offers.qdiscs.count("htb") && !facts.offers.qdiscs.count("hfsc"))
    why.push_back("this kernel has neither the htb nor the hfsc queue: nothing is shaped");
  else
    c.tree.init_qos(tree_kind(cfg, facts.offers, why), up, down, devs.wan, facts.mtu, devs.imq0,
                    leaf_kind(cfg, facts.offers, why), devs.lan);

  std::vector<QosService> svcs = parse_services(cfg.get("svqos_svcs"), why);
  std::vector<std::string> types = parse_packet_types(cfg.get("svqos_pkts"), why);
  c.module("ipt_mark xt_mark ipt_CONNMARK xt_CONNMARK ipt_mac xt_mac");
  if (c.lan_mode) {
    // Makes bridged frames pass through the iptables chains; otherwise traffic between ports of a
    // bridge would miss the marking rules.
    for (const char *f : {"arptables", "ip6tables", "iptables"})
      plan.procnet.emplace_back(std::string("bridge/bridge-nf-call-") + f, "1");
    c.module("ebtables");
  }
  if (facts.offers.marks == MarkMatch::None)
    why.push_back("this kernel's classifiers cannot match packet marks: only the default class "
                  "and the packet types are shaped apart");
  tree_filters(c);
  chains(c);
  redirect_inbound(c);
  classify_clients(c, svcs);
  loopback_mark(c);
  // Protocol 89 is OSPF. The rule stands behind the client rules and so puts its packets back to
  // level 0 whichever client they were counted to.
  if (cfg.match("wk_mode", "ospf")) c.both("-A FILTER_OUT -p 89 " + set_mark(0));
  services(c, svcs);
  // The client rules are already in the chain, so what reaches this jump unclassified belongs to
  // no client. The save must follow it, or the service's class would not be kept for the
  // connection's next packets.
  c.both("-A FILTER_IN -m mark --mark " + c.mark0 + " -j SVQOS_SVCS");
  c.both("-A FILTER_IN " + conn("save-mark"));
  c.both("-A FILTER_IN -j RETURN");
  c.both("-A FILTER_OUT -m mark --mark " + c.mark0 + " -j SVQOS_SVCS");
  packet_types(c, types);
  c.both("-A FILTER_OUT " + conn("save-mark"));
  c.both("-A FILTER_OUT -j RETURN");
  c.both("-A SVQOS_SVCS -j RETURN");

  // Taken last, because the redirection and the clients above have added their filters and classes
  // to the tree.
  plan.tc = c.tree.tc_lines();
  plan.mangle4 = restore_text(c.v4, facts.mangle4);
  if (c.ipv6) plan.mangle6 = restore_text(c.v6, facts.mangle6);
  return plan;
}
