// /tmp/dnsmasq.conf from the configuration.
//
// Order of the file: where to listen, the upstream resolver file, IPv6
// router advertisements and DHCPv6, the domain, the DHCP section (lease
// file, lease limit, router options, DNS servers handed out, ranges of the
// LAN and of the extra DHCP servers of "mdhcpd", static leases), fixed
// options, the cache limits, the locally answered names, and last the
// administrator's own "dnsmasq_options", written as it stands.
//
// dnsmasq refuses its whole file over one bad line, and then the LAN has
// neither DNS nor DHCP; so every value is parsed before it reaches a line.
// Numbers are read with their range and take their default otherwise;
// records ("mdhcpd", "static_leases") are parsed through field tables, a bad
// one left out, and never more are read than are stored whatever their count
// says; a static lease whose address is already taken is left out; a range
// that would leave its subnet ends at its last address, and a range start
// outside the LAN (the LAN moved to another subnet) keeps its host part in
// the LAN's subnet.  Values that come from the network (the WAN's domain, DNS
// servers) or that name interfaces, addresses and hosts are checked too: a
// newline in one would add a directive of its own.  Whatever is left out is
// reported in the result's skips, which the caller logs.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/validate.h"
#include "services/dnsmasq/dnsmasq.h"

extern const char embedded_windows_telemetry_hosts_txt[];
extern const char embedded_dns_canary_txt[];

namespace {

const long kMaxHosts = 16777214;    // the hosts of a /8
const long kMaxMinutes = 71582788;  // a lease in seconds still fits 32 bits

// Items of one line, joined by commas.
struct Items {
  std::vector<std::string> list;
  void add(const std::string &item) { list.push_back(item); }
  std::string joined() const { return join(list, ","); }
};

// A number from the store: its value when it lies in [low, high], else def;
// a value that is set but out of range is reported.
long number(const ConfigView &config, const char *key, long low, long high, long def,
            Rendered &out) {
  long n = config.get_int(key, low, high, LONG_MIN);
  if (n != LONG_MIN) return n;
  if (!config.empty(key)) {
    std::string value = std::string(config.get(key)).substr(0, 24);
    out.skip(std::string(key) + ": \"" + value + "\" is not a number from " + std::to_string(low) +
             " to " + std::to_string(high) + ", using " + std::to_string(def));
  }
  return def;
}

// start + count - 1, with the carry into the higher octets, but never past
// the last host address of net.
Ipv4 range_end(Ipv4 start, long count, const Prefix4 &net, const std::string &what,
               Rendered &out) {
  long long end = static_cast<long long>(start.value) + count - 1;
  long long last = net.broadcast().value;
  if (net.length < 31) last -= 1;  // the broadcast address is no host
  if (end > last) {
    out.skip(what + ": range end " + Ipv4{static_cast<uint32_t>(end & 0xffffffff)}.text() +
             " is outside the subnet, using " + Ipv4{static_cast<uint32_t>(last)}.text());
    end = last;
  }
  return Ipv4{static_cast<uint32_t>(end)};
}

// An address and netmask of the store as a subnet, or null.
std::optional<Prefix4> subnet_of(const char *address, const char *netmask) {
  std::optional<Ipv4> a = Ipv4::parse(address), m = Ipv4::parse(netmask);
  if (!a || !m) return std::nullopt;
  return Prefix4::from_netmask(*a, *m);
}

bool dns_on_lan(const ConfigView &config) {
  return config.match("dhcpfwd_enable", "0") || config.on("dns_crypt");
}

bool lan_dhcp(const ConfigView &config, const DnsmasqFacts &facts) {
  return !facts.client_bridge && config.match("lan_proto", "dhcp") &&
         config.match("dhcpfwd_enable", "0");
}

// ---------------------------------------------------------------------------
// "mdhcpd": interface>On|Off>first host number>number of addresses>lease.

struct ExtraServer {
  std::string ifname, state;
  long first = 0, count = 0, lease = 3660;
  Prefix4 net;  // the interface's address and netmask
  bool on() const { return state == "On"; }
};

bool ifname_field(std::string_view s, ExtraServer &r) {
  if (!sv_valid_ifname(s)) return false;
  r.ifname = std::string(s);
  return true;
}

const Field<ExtraServer> kExtraFields[] = {
    {"interface", 0, ifname_field},
    {"state", 1, text_field<&ExtraServer::state>},
    {"first host", 2, int_field<&ExtraServer::first, 0, 255>},
    {"count", 3, int_field<&ExtraServer::count, 1, kMaxHosts>},
    {"lease time", 4, int_field<&ExtraServer::lease, 0, kMaxMinutes>, true},
};

// The entries below "mdhcpd_count" that are not "Off" and whose interface
// has an address and a netmask.
std::vector<ExtraServer> extra_servers(const ConfigView &config, Rendered &out) {
  std::vector<ExtraServer> servers;
  if (!config.exists("mdhcpd_count")) return servers;
  long count = number(config, "mdhcpd_count", 0, INT_MAX, 0, out);
  for (ExtraServer &s : parse_records(config.get("mdhcpd"), " ", ">", kExtraFields, "mdhcpd", out,
                                      static_cast<size_t>(count))) {
    const char *ip = config.nget("%s_ipaddr", s.ifname.c_str());
    const char *mask = config.nget("%s_netmask", s.ifname.c_str());
    if (s.state == "Off" || !*ip || !*mask) continue;
    std::optional<Prefix4> net = subnet_of(ip, mask);
    if (!net) {
      out.skip("mdhcpd: " + s.ifname + " has an invalid address or netmask, skipped");
      continue;
    }
    s.net = *net;
    servers.push_back(s);
  }
  return servers;
}

// ---------------------------------------------------------------------------
// "static_leases": MAC=host name=address=lease time in minutes (may be empty).

bool mac_field(std::string_view s, StaticLease &r) {
  if (!sv_valid_hwaddr(s)) return false;
  r.mac = std::string(s);
  return true;
}
bool name_field(std::string_view s, StaticLease &r) {
  if (!sv_valid_hostname(s)) return false;
  r.name = std::string(s);
  return true;
}
bool minutes_field(std::string_view s, StaticLease &r) {
  return s.empty() || parse_int_in(s, 0, kMaxMinutes, &r.minutes);
}

const Field<StaticLease> kLeaseFields[] = {
    {"MAC", 0, mac_field},
    {"host name", 1, name_field},
    {"address", 2, ipv4_field<&StaticLease::address>},
    {"lease time", 3, minutes_field, true},
};

size_t stored_words(const char *list) { return split_words(list, " ").size(); }

// The first "static_leasenum" entries, each address given once.
std::vector<StaticLease> static_leases(const ConfigView &config, Rendered &out) {
  long count = number(config, "static_leasenum", 0, INT_MAX, 0, out);
  std::vector<StaticLease> leases;
  for (StaticLease &l : parse_records(config.get("static_leases"), " ", "=", kLeaseFields,
                                      "static_leases", out, static_cast<size_t>(count))) {
    bool taken = false;
    for (const StaticLease &earlier : leases) taken = taken || earlier.address == l.address;
    if (taken) {
      out.skip("static_leases: " + l.address.text() + " is already given, lease of " + l.mac +
               " skipped");
      continue;
    }
    leases.push_back(l);
  }
  return leases;
}

// ---------------------------------------------------------------------------

std::string ipv6_of(const ConfigView &config, const DnsmasqFacts &facts,
                    const std::string &ifname) {
  if (!config.on("ipv6_enable")) return "";
  auto it = facts.ipv6.find(ifname);
  return it != facts.ipv6.end() && sv_valid_ip6addr(it->second) ? it->second : "";
}

// Items from a configuration value naming interfaces or addresses, each
// checked; the value may list several separated by commas or blanks.
void add_checked_list(Items &items, const ConfigView &config, const char *key,
                      bool (*valid)(std::string_view), Rendered &out) {
  for (const std::string &item : split_words(config.get(key), ", ")) {
    if (valid(item))
      items.add(item);
    else
      out.skip(std::string(key) + ": \"" + (has_control_chars(item) ? "?" : item) + "\" left out");
  }
}

// Other interfaces with an address of their own.
std::vector<std::string> addressed_interfaces(const ConfigView &config,
                                              const DnsmasqFacts &facts) {
  std::vector<std::string> names;
  const char *lan = config.get("lan_ifname");
  for (const std::string &name : facts.interfaces) {
    if (name == facts.wan_face || name == lan || !sv_valid_ifname(name)) continue;
    const char *ip = config.nget("%s_ipaddr", name.c_str());
    if (*ip && strcmp(ip, "0.0.0.0")) names.push_back(name);
  }
  return names;
}

void listen_line(Rendered &out, const ConfigView &config, const DnsmasqFacts &facts,
                 const std::vector<ExtraServer> &extra) {
  const char *lan = config.get("lan_ifname");
  bool lan_ok = sv_valid_ifname(lan);
  Items items;
  bool by_address = false;
  if (config.on("chilli_enable") || config.on("hotss_enable")) {
    const char *hs = config.get(config.on("hotss_enable") ? "hotss_interface" : "chilli_interface");
    if (sv_valid_ifname(hs)) items.add(hs);
    if (dns_on_lan(config) && strcmp(hs, lan) && lan_ok) items.add(lan);
  } else if (config.on("pptpd_enable")) {
    by_address = true;
    items.add("127.0.0.1");
    if (dns_on_lan(config)) {
      const char *lan_ip = config.get("lan_ipaddr");
      if (sv_valid_ipaddr(lan_ip)) items.add(lan_ip);
      std::string v6 = lan_ok ? ipv6_of(config, facts, lan) : "";
      if (!v6.empty()) items.add(v6);
    }
    for (const std::string &name : addressed_interfaces(config, facts)) {
      const char *ip = config.nget("%s_ipaddr", name.c_str());
      if (sv_valid_ipaddr(ip)) items.add(ip);
    }
    if (config.exists("dnsmasq_addlisten"))
      add_checked_list(items, config, "dnsmasq_addlisten", sv_valid_ipaddr, out);
  } else {
    if (dns_on_lan(config) && lan_ok) items.add(lan);
    for (const std::string &name : addressed_interfaces(config, facts)) items.add(name);
    if (config.exists("dnsmasq_addif"))
      add_checked_list(items, config, "dnsmasq_addif", sv_valid_ifname, out);
    if (config.exists("dnsmasq_addifvpn"))
      add_checked_list(items, config, "dnsmasq_addifvpn", sv_valid_ifname, out);
  }
  for (const ExtraServer &s : extra) {
    if (!by_address) {
      items.add(s.ifname);
      continue;
    }
    items.add(s.net.address.text());
    std::string v6 = ipv6_of(config, facts, s.ifname);
    if (!v6.empty()) items.add(v6);
  }
  out.line(std::string(by_address ? "listen-address=" : "interface=") + items.joined());
}

bool ipv6_suffix(const char *s) {
  if (!*s || strlen(s) > 39) return false;
  for (; *s; ++s)
    if (!isxdigit(static_cast<unsigned char>(*s)) && *s != ':') return false;
  return true;
}

void ipv6_section(Rendered &out, const ConfigView &config) {
  if (!config.on("ipv6_enable") || !config.on("dnsipv6_enable")) return;
  const char *mode =
      number(config, "dnsipv6_rastate", -999999999, 999999999, 0, out) ? "slaac" : "ra-stateless";
  long lease_minutes = number(config, "dnsipv6_leasetime", 0, kMaxMinutes, 1440, out);
  long lifetime = number(config, "dnsipv6_ralifetime", 0, 9000, 1800, out);
  const char *first = config.get("dnsipv6_range_start");
  const char *last = config.get("dnsipv6_range_end");
  std::string lease = lease_minutes == 0 ? "infinite" : std::to_string(lease_minutes) + "m";
  bool range_ok = ipv6_suffix(first) && ipv6_suffix(last);
  if (!range_ok) out.skip("IPv6 range invalid: no DHCPv6 range");
  for (const std::string &word : split_words(config.get("dnsipv6_interfaces"), " ")) {
    std::string ifname = word.substr(0, 31);
    if (!range_ok || !sv_valid_ifname(ifname)) continue;
    out.line("dhcp-range=::" + std::string(first) + ",::" + last + ",constructor:" + ifname +
             ",ra-names," + mode + "," + lease);
    out.line("ra-param=" + ifname + ",10," + std::to_string(lifetime));
  }
  out.line("enable-ra");
  out.line("quiet-dhcp6");
  out.line("quiet-ra");
}

void domain_line(Rendered &out, const ConfigView &config) {
  const char *key = "lan_domain";
  if (config.match("dhcp_domain", "wan")) key = config.empty("wan_domain") ? "wan_get_domain" : "wan_domain";
  const char *domain = config.get(key);
  if (!*domain) return;
  if (sv_valid_domain(domain))
    out.line(std::string("domain=") + domain);
  else
    out.skip(std::string(key) + " is not a valid domain name, no domain line");
}

void dns_servers_lines(Rendered &out, const ConfigView &config, const DnsmasqFacts &facts) {
  out.line("port=0");
  if (facts.dns_servers.empty()) return;
  std::string v4, v6;
  for (const std::string &server : facts.dns_servers) {
    bool is6 = server.find(':') != std::string::npos;
    if (is6 ? !sv_valid_ip6addr(server) : !sv_valid_ipaddr(server)) continue;
    std::string item = is6 ? ",[" + server + "]" : "," + server;
    std::string &collection = is6 ? v6 : v4;
    if (collection.size() + item.size() < 256) collection += item;
  }
  if (config.on("ipv6_enable") && config.on("dnsipv6_enable"))
    out.line("dhcp-option=option6:dns-server" + v6);
  out.line("dhcp-option=option:dns-server" + v4);
}

// The LAN's range.  A start outside the LAN's subnet (the LAN was moved)
// keeps its host part in the current subnet.
void lan_range_line(Rendered &out, const ConfigView &config) {
  const char *lan = config.get("lan_ifname");
  std::optional<Prefix4> net = subnet_of(config.get("lan_ipaddr"), config.get("lan_netmask"));
  std::optional<Ipv4> start = Ipv4::parse(config.get("dhcp_start"));
  if (!sv_valid_ifname(lan) || !net || !start) {
    out.skip("LAN DHCP range settings invalid, no LAN range");
    return;
  }
  if (!net->contains(*start)) {
    Ipv4 moved{net->network().value | (start->value & ~net->netmask().value)};
    out.skip("dhcp_start " + start->text() + " is outside the LAN " + net->network().text() + "/" +
             std::to_string(net->length) + ", using " + moved.text());
    start = moved;
  }
  long count = number(config, "dhcp_num", 1, kMaxHosts, 50, out);
  long lease = number(config, "dhcp_lease", 0, kMaxMinutes, 1440, out);
  Ipv4 end = range_end(*start, count, *net, lan, out);
  out.line("dhcp-range=" + std::string(lan) + "," + start->text() + "," + end.text() + "," +
           net->netmask().text() + "," + std::to_string(lease) + "m");
}

void extra_range_line(Rendered &out, const ExtraServer &s) {
  Ipv4 start{(s.net.network().value & 0xffffff00u) + static_cast<uint32_t>(s.first)};
  Ipv4 end = range_end(start, s.count, s.net, s.ifname, out);
  out.line("dhcp-range=" + s.ifname + "," + start.text() + "," + end.text() + "," +
           s.net.netmask().text() + "," + std::to_string(s.lease) + "m");
}

void static_lease_lines(Rendered &out, const std::vector<StaticLease> &leases) {
  for (const StaticLease &l : leases)
    out.line("dhcp-host=" + l.mac + "," + l.name + "," + l.address.text() + "," +
             (l.minutes < 0 ? std::string("infinite") : std::to_string(l.minutes) + "m"));
}

void dhcp_section(Rendered &out, const ConfigView &config, const DnsmasqFacts &facts,
                  const std::vector<ExtraServer> &extra, std::vector<StaticLease> *accepted) {
  bool lan = lan_dhcp(config, facts);
  bool extra_on = config.exists("mdhcpd_count") && config.get_int("mdhcpd_count", 1, INT_MAX, 0) > 0;
  if (!lan && !extra_on) return;
  if (config.on("dhcpd_usenvram")) {
    out.line("leasefile-ro");
    out.line("dhcp-script=/etc/lease_update.sh");
  } else {
    out.line(facts.jffs_leases ? "dhcp-leasefile=/jffs/dnsmasq.leases"
                               : "dhcp-leasefile=/tmp/dnsmasq.leases");
  }
  std::vector<StaticLease> leases = static_leases(config, out);
  long long lease_max = 0;
  if (lan) {
    long stored = static_cast<long>(stored_words(config.get("static_leases")));
    lease_max = config.get_int("dhcp_num", 1, kMaxHosts, 50) +
                std::min(config.get_int("static_leasenum", 0, INT_MAX, 0), stored);
  }
  for (const ExtraServer &s : extra)
    if (s.on()) lease_max += s.count;
  out.line("dhcp-lease-max=" + std::to_string(std::min<long long>(lease_max, INT_MAX)));
  const char *lan_if = config.get("lan_ifname");
  const char *lan_ip = config.get("lan_ipaddr");
  if (lan && sv_valid_ifname(lan_if) && sv_valid_ipaddr(lan_ip))
    out.line("dhcp-option=" + std::string(lan_if) + ",3," + lan_ip);
  for (const ExtraServer &s : extra)
    if (s.on()) out.line("dhcp-option=" + s.ifname + ",3," + s.net.address.text());
  const char *wins = config.get("wan_wins");
  if (*wins && strcmp(wins, "0.0.0.0") && sv_valid_ipaddr(wins))
    out.line("dhcp-option=44," + std::string(wins));
  if (config.match("dns_dnsmasq", "0")) dns_servers_lines(out, config, facts);
  if (config.on("auth_dnsmasq")) out.line("dhcp-authoritative");
  if (lan) lan_range_line(out, config);
  for (const ExtraServer &s : extra)
    if (s.on()) extra_range_line(out, s);
  static_lease_lines(out, leases);
  if (accepted) *accepted = leases;
}

void name_lists(Rendered &out, const ConfigView &config) {
  if (config.on("dnsmasq_ms_telemetry")) {
    for (const std::string &host : split_words(embedded_windows_telemetry_hosts_txt, "\n"))
      if (host[0] != '#' && sv_valid_hostname(host)) out.line("server=/" + host + "/");
  }
  // No list of the other vendor's trace hosts ships with the system, so
  // "dnsmasq_ubnt_telemetry" adds nothing.
  if (config.on("dns_redirectdot")) {
    std::string line = "address=";
    for (const std::string &host : split_words(embedded_dns_canary_txt, "\n"))
      if (host[0] != '#' && sv_valid_hostname(host)) line += "/" + host;
    out.line(line + "/");
  }
}

}  // namespace

bool dns_on_lan() { return dns_on_lan(store_view()); }

char *mdhcpd_field(int field, int index, char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = 0;
  std::vector<std::string> entries = split_words(nvram_safe_get("mdhcpd"), " ");
  if (index < 0 || index >= static_cast<int>(entries.size()) || field < 0 || field > 4)
    return buffer;
  std::string entry = entries[index].substr(0, 127);
  if (!getentrybyidx_d(buffer, size, entry.c_str(), field, ">") && field == 4)
    orvane_snprintf(buffer, size, "3660");
  return buffer;
}

Rendered render_dnsmasq_conf(const ConfigView &config, const DnsmasqFacts &facts,
                             std::vector<StaticLease> *leases) {
  Rendered out;
  std::vector<ExtraServer> extra = extra_servers(config, out);
  listen_line(out, config, facts, extra);
  out.line("resolv-file=/tmp/resolv.dnsmasq");
  if (config.on("dnsmasq_strict")) out.line("strict-order");
  ipv6_section(out, config);
  domain_line(out, config);
  dhcp_section(out, config, facts, extra, leases);
  out.line("bogus-priv");
  out.line("conf-file=/etc/rfc6761.conf");
  out.line("clear-on-reload");
  if (config.on("dnssec_proxy")) out.line("proxy-dnssec");
  if (config.on("dnsmasq_rc")) out.line("dhcp-rapid-commit");
  if (config.on("dnsmasq_no_dns_rebind")) out.line("stop-dns-rebind");
  if (config.on("dnsmasq_add_mac")) out.line("add-mac");
  out.line("dhcp-option=252,\"\\n\"");
  const char *options = config.get("dnsmasq_options");
  if (!strstr(options, "cache-size="))
    out.line("cache-size=" + std::to_string(number(config, "dnsmasq_cachesize", 0, 10000, 1500, out)));
  if (!strstr(options, "dns-forward-max="))
    out.line("dns-forward-max=" +
             std::to_string(number(config, "dnsmasq_forward_max", 1, 10000, 150, out)));
  name_lists(out, config);
  out.text += options;
  return out;
}
