// The routing suite's files from the configuration: zebra.conf, ospfd.conf,
// ospf6d.conf, bgpd.conf and ripd.conf.
//
// The daemons read their whole file and go on past a line they refuse, so a
// bad value costs its line, not the file; but a value with a line end in it
// would add a command of its own, an empty one leaves an incomplete command,
// and a mask that is not one would announce a network the user never meant.
// So every value is read as what it must be (an interface name, an address,
// a mask, a number) before it reaches a line, and what is left out is
// reported.  The network lines carry the interface's own address with the
// prefix length, not the network address: the daemons accept both.
// Interface and network lines are written once, however many of the
// interface lists name the interface.
#include <algorithm>
#include <climits>
#include <optional>
#include <set>
#include <string>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "services/routing/routing.h"
#include "services/routing/routing_internal.h"

namespace {

const char kZebraLog[] = "log file /var/log/zebra.log\n";

// Reads values of the configuration as what they must be, reporting each
// refused value once.
class Reader {
 public:
  Reader(const ConfigView &config, Rendered &out) : c(config), out_(out) {}

  // The address under key when it is usable: neither "" nor "0.0.0.0"
  // (both silently nothing); a value that is no address is reported.
  std::optional<Ipv4> address(const std::string &key) {
    const char *v = c.get(key.c_str());
    if (!*v || std::string_view(v) == "0.0.0.0") return std::nullopt;
    std::optional<Ipv4> a = Ipv4::parse(v);
    if (!a) report(key + ": " + shown(v) + " is not an IPv4 address, left out");
    return a;
  }
  // The prefix length of the dotted netmask under key.
  std::optional<int> prefix(const std::string &key) {
    const char *v = c.get(key.c_str());
    std::optional<Ipv4> mask = Ipv4::parse(v);
    if (mask && mask->mask_length() >= 0) return mask->mask_length();
    report(key + ": " + shown(v) + " is not a netmask, its network is left out");
    return std::nullopt;
  }
  // The interface name under key, or null (reported).
  std::optional<std::string> ifname(const std::string &key) {
    const char *v = c.get(key.c_str());
    if (sv_valid_ifname(v)) return std::string(v);
    report(key + ": " + shown(v) + " is not an interface name, left out");
    return std::nullopt;
  }
  // A whole number from low to high under key; 0 for "" and for a value
  // that is none (reported).
  long number(const std::string &key, long low, long high) {
    if (c.empty(key.c_str())) return 0;
    long n = c.get_int(key.c_str(), low, high, LONG_MIN);
    if (n != LONG_MIN) return n;
    report(key + ": " + shown(c.get(key.c_str())) + " is not a number from " + std::to_string(low) +
           " to " + std::to_string(high) + ", left out");
    return 0;
  }
  void report(const std::string &why) {
    if (reported_.insert(why).second) out_.skip(why);
  }

  const ConfigView &c;

 private:
  Rendered &out_;
  std::set<std::string> reported_;
};

// Lines that are written once, however often they come.
class Once {
 public:
  explicit Once(Rendered &out) : out_(out) {}
  void line(const std::string &l) {
    if (seen_.insert(l).second) out_.line(l);
  }

 private:
  Rendered &out_;
  std::set<std::string> seen_;
};

bool bridged_off(const ConfigView &c, const std::string &ifname) {
  return c.nmatch("0", "%s_bridged", ifname.c_str());
}

// ---------------------------------------------------------------------------
// ospfd

void ospfd_interfaces(Reader &rd, const RoutingFacts &f, Once &once) {
  const std::string &wan = f.wan_face;
  bool wan_ip = rd.address("wan_ipaddr").has_value();
  for (const std::string &w : f.interfaces) {
    if (w == "etherip0") continue;
    bool own = bridged_off(rd.c, w) && rd.address(w + "_ipaddr");
    if (own || (w == wan && wan_ip)) once.line("interface " + w);
  }
  for (const std::string &w : f.bridges) {
    bool on = w == "br0" ? rd.address("lan_ipaddr").has_value()
                         : rd.address(w + "_ipaddr") || (w == wan && wan_ip);
    if (on) once.line("interface " + w);
  }
}

void ospfd_network(Reader &rd, Once &once, const std::string &address_key,
                   const std::string &mask_key) {
  std::optional<Ipv4> a = rd.address(address_key);
  if (!a) return;
  if (std::optional<int> len = rd.prefix(mask_key))
    once.line(" network " + a->text() + "/" + std::to_string(*len) + " area 0.0.0.0");
}

void ospfd_networks(Reader &rd, const RoutingFacts &f, Once &once) {
  const std::string &wan = f.wan_face;
  for (const std::string &w : f.interfaces) {
    if (w == wan)
      ospfd_network(rd, once, "wan_ipaddr", "wan_netmask");
    else if (bridged_off(rd.c, w))
      ospfd_network(rd, once, w + "_ipaddr", w + "_netmask");
  }
  for (const std::string &w : f.bridges) {
    if (wan != "br0" && w == wan)
      ospfd_network(rd, once, "wan_ipaddr", "wan_netmask");
    else if (w == "br0")
      ospfd_network(rd, once, "lan_ipaddr", "lan_netmask");
    else
      ospfd_network(rd, once, w + "_ipaddr", w + "_netmask");
  }
}

void ospfd_conf(Reader &rd, const RoutingFacts &f, Rendered &r) {
  const ConfigView &c = rd.c;
  Once once(r);
  ospfd_interfaces(rd, f, once);
  r.line("router ospf");
  r.line(" passive-interface lo");
  r.line(" passive-interface br0:0");
  if (std::optional<Ipv4> id = rd.address("lan_ipaddr"))
    r.line(" ospf router-id " + id->text());
  else
    rd.report("lan_ipaddr: no address, the router id is left to ospfd");
  r.line(" redistribute kernel metric-type 1");
  r.line(" redistribute connected metric-type 1");
  r.line(" redistribute static metric-type 1");
  ospfd_networks(rd, f, once);
  r.line(c.match("ospfd_default_route", "1") ? " default-information originate"
                                             : " no default-information originate");
  const char *name = c.get("router_name");
  if (sv_valid_hostname(name))
    r.line(std::string("hostname ") + name);
  else if (*name)
    rd.report("router_name: " + shown(name) + " is not a host name, left out");
  if (c.on("zebra_log")) r.text += "!\nlog file /var/log/ospf.log\n";
  r.text += "!\nline vty\n!\n";
}

// ---------------------------------------------------------------------------
// ospf6d

void ospf6d_wds_links(Reader &rd, int radio, Rendered &r) {
  const ConfigView &c = rd.c;
  for (int link = 1; link <= 10; ++link) {
    if (!c.nmatch("1", "wlan%d_wds%d_enable", radio, link)) continue;
    std::string key = "wlan" + std::to_string(radio) + "_wds" + std::to_string(link);
    const char *desc = c.get((key + "_desc").c_str());
    if (has_control_chars(desc)) {
      rd.report(key + "_desc: control characters, the description is left out");
      desc = "";
    }
    r.text += std::string("!\n! WDS: ") + desc + "\n";
    std::optional<std::string> ifn = rd.ifname(key + "_if");
    if (!ifn) continue;
    r.line("interface " + *ifn);
    long cost = rd.number(key + "_ospf", -65535, 65535);
    if (cost > 0) r.line(" ip ospf cost " + std::to_string(cost));
  }
}

void ospf6d_conf(Reader &rd, const RoutingFacts &f, Rendered &r) {
  const ConfigView &c = rd.c;
  r.text += "!\n!\n!\n!\n";
  if (std::optional<std::string> lan = rd.ifname("lan_ifname"))
    r.text += "interface " + *lan + "\n!\n";
  if (!f.wan_face.empty()) r.line("interface " + f.wan_face);
  for (int radio = 0; radio < f.radios; ++radio) {
    if (c.nmatch("1", "wlan%d_br1_enable", radio))
      r.text += "!\n! 'Subnet' WDS bridge\ninterface br1\n";
    if (c.nmatch("ap", "wlan%d_mode", radio)) ospf6d_wds_links(rd, radio, r);
    r.line("!");
  }
  r.line("router ospf6");
  r.line(" redistribute kernel");
  r.line(" redistribute connected");
  r.line(" redistribute static");
  for (int link = 1; link <= 10; ++link) {
    std::string key = "wl_wds" + std::to_string(link);
    if (rd.number(key + "_ospf", -65535, 65535) >= 0) continue;
    if (std::optional<std::string> ifn = rd.ifname(key + "_if"))
      r.line(" passive-interface " + *ifn);
  }
  if (c.on("zebra_log")) r.text += "!\nlog file /var/log/ospf6.log\n";
  r.text += "!\nline vty\n!\n";
}

// ---------------------------------------------------------------------------
// bgpd

bool as_number(std::string_view s) { return sv_valid_uint(s) && s != "0" && s[0] != '0'; }

void bgpd_conf(Reader &rd, const RoutingFacts &f, Rendered &r) {
  const ConfigView &c = rd.c;
  const char *as = c.get("routing_bgp_as");
  if (!as_number(as)) {
    rd.report("routing_bgp_as: " + shown(as) + " is not an AS number, bgpd gets no router section");
  } else {
    r.line(std::string("router bgp ") + as);
    std::optional<Ipv4> lan = rd.address("lan_ipaddr");
    std::optional<int> lan_len = lan ? rd.prefix("lan_netmask") : std::nullopt;
    if (lan_len) r.line("  network " + lan->text() + "/" + std::to_string(*lan_len));
    if (!f.wan_face.empty() && f.wan_ipaddr != "0.0.0.0") {
      // Written with the prefix length: bgpd refuses a dotted mask after the slash.
      if (std::optional<int> len = rd.prefix("wan_netmask"))
        r.line("  network " + f.wan_ipaddr + "/" + std::to_string(*len));
    }
    // The interfaces' local-as lines name peers that have no remote-as and
    // carry the router's own AS number: bgpd refuses both.
    rd.report("neighbor <interface> local-as lines left out: bgpd refuses them");
    const char *peer = c.get("routing_bgp_neighbor_ip"),
               *peer_as = c.get("routing_bgp_neighbor_as");
    if ((sv_valid_ipaddr(peer) || sv_valid_ip6addr(peer)) && as_number(peer_as))
      r.line(std::string("neighbor ") + peer + " remote-as " + peer_as);
    else
      rd.report("routing_bgp_neighbor_ip " + shown(peer) + ", routing_bgp_neighbor_as " +
                shown(peer_as) + ": not an address and an AS number, no neighbour");
  }
  r.line("access-list all permit any");
}

// ---------------------------------------------------------------------------
// ripd

// "ip rip send|receive version": "1", "2" or "1 2"; "0" (off) and "" (the
// daemon's default) write nothing.
void rip_version(Reader &rd, const char *key, const char *direction, Rendered &r) {
  const char *v = rd.c.get(key);
  if (!*v || std::string_view(v) == "0") return;
  if (one_of(v, {"1", "2", "1 2"}))
    r.line(std::string("  ip rip ") + direction + " version " + v);
  else
    rd.report(std::string(key) + ": " + shown(v) + " is not a RIP version, left out");
}

struct RipSide {
  std::string ifname;
  const char *tx, *rx;
};

void ripd_conf(Reader &rd, const RoutingFacts &f, Rendered &r) {
  std::vector<RipSide> sides;
  if (std::optional<std::string> lan = rd.ifname("lan_ifname"))
    sides.push_back({*lan, "dr_lan_tx", "dr_lan_rx"});
  if (!f.wan_face.empty()) sides.push_back({f.wan_face, "dr_wan_tx", "dr_wan_rx"});
  r.line("router rip");
  for (const RipSide &s : sides) r.line("  network " + s.ifname);
  r.line("redistribute connected");
  for (const RipSide &s : sides) {
    r.line("interface " + s.ifname);
    rip_version(rd, s.tx, "send", r);
    rip_version(rd, s.rx, "receive", r);
  }
  r.line("router rip");
  for (const RipSide &s : sides) {
    if (rd.c.match(s.tx, "0")) r.line("  distribute-list private out " + s.ifname);
    if (rd.c.match(s.rx, "0")) r.line("  distribute-list private in  " + s.ifname);
  }
  r.line("access-list private deny any");
}

}  // namespace

std::string shown(std::string_view value) {
  std::string out = "\"";
  for (char ch : value.substr(0, 40)) {
    unsigned char u = static_cast<unsigned char>(ch);
    out += u < 0x20 || u == 0x7f ? '?' : ch;
  }
  return out + (value.size() > 40 ? "...\"" : "\"");
}

const char *routing_daemon_name(RoutingDaemon d) {
  switch (d) {
    case RoutingDaemon::Ospfd:
      return "ospfd";
    case RoutingDaemon::Ospf6d:
      return "ospf6d";
    case RoutingDaemon::Bgpd:
      return "bgpd";
    case RoutingDaemon::Ripd:
      return "ripd";
  }
  return "";
}

Rendered render_zebra_conf(const ConfigView &config) {
  Rendered r;
  std::string_view stored = config.get("zebra_conf");
  if (config.on("zebra_copt") && config.on("zebra_log") && stored.rfind(kZebraLog, 0) != 0)
    r.text = kZebraLog;
  r.text.append(stored);
  return r;
}

Rendered render_routing_conf(RoutingDaemon daemon, const ConfigView &config,
                             const RoutingFacts &facts) {
  Rendered r;
  const char *name = routing_daemon_name(daemon);
  if (config.nmatch("1", "%s_copt", name)) {
    r.text = config.nget("%s_conf", name);
    return r;
  }
  Reader rd(config, r);
  switch (daemon) {
    case RoutingDaemon::Ospfd:
      ospfd_conf(rd, facts, r);
      break;
    case RoutingDaemon::Ospf6d:
      ospf6d_conf(rd, facts, r);
      break;
    case RoutingDaemon::Bgpd:
      bgpd_conf(rd, facts, r);
      break;
    case RoutingDaemon::Ripd:
      ripd_conf(rd, facts, r);
      break;
  }
  return r;
}

bool rip_gate_open(const ConfigView &config) {
  for (const char *key : {"dr_lan_tx", "dr_lan_rx", "dr_wan_tx", "dr_wan_rx"})
    if (!config.empty(key) && !config.match(key, "0")) return true;
  return config.on("zebra_copt");
}

std::vector<std::string> watchdog_argv(const std::vector<std::string> &daemons) {
  std::vector<std::string> argv = {"watchquagga", "-dz", "-r", "%s -d", "zebra"};
  for (const std::string &d : daemons)
    if (std::find(argv.begin() + 4, argv.end(), d) == argv.end()) argv.push_back(d);
  return argv;
}
