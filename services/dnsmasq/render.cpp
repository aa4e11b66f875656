// /tmp/dnsmasq.conf from the configuration store.
//
// Order of the file: where to listen, the upstream resolver file, IPv6
// router advertisements and DHCPv6, the domain, the DHCP section (lease
// file, lease limit, router options, DNS servers handed out, ranges of the
// LAN and of the extra DHCP servers of "mdhcpd", static leases), fixed
// options, the cache limits, the locally answered names, and last the
// administrator's own "dnsmasq_options", written as it stands.
//
// Values that come from the network (the WAN's domain, DNS servers) or that
// name interfaces, addresses and hosts are checked before they reach a line:
// a newline in one would add a directive of its own.  A range end that would
// leave the subnet is clamped to its last address, since dnsmasq refuses the
// whole file otherwise.
#include <arpa/inet.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "services/dnsmasq/dnsmasq.h"

extern const char embedded_windows_telemetry_hosts_txt[];
extern const char embedded_dns_canary_txt[];

namespace {

const char kTag[] = "dnsmasq";

// Items of one line, joined by commas.
struct Items {
  std::vector<std::string> list;
  void add(const std::string &item) { list.push_back(item); }
  std::string joined() const {
    std::string out;
    for (const std::string &item : list) out += (out.empty() ? "" : ",") + item;
    return out;
  }
};

bool parse_ip(const char *text, uint32_t &out) {
  in_addr addr{};
  if (!text || !sv_valid_ipaddr(text) || inet_pton(AF_INET, text, &addr) != 1) return false;
  out = ntohl(addr.s_addr);
  return true;
}

std::string ip_text(uint32_t value) {
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xff) + "." +
         std::to_string((value >> 8) & 0xff) + "." + std::to_string(value & 0xff);
}

// start + count - 1, with the carry into the higher octets, but never past
// the last host address of the subnet of start.
uint32_t range_end(uint32_t start, long long count, uint32_t mask, const char *what) {
  long long end = static_cast<long long>(start) + count - 1;
  uint32_t last = (start & mask) | (~mask & 0xffffffffu);
  if (~mask & 0xfffffffeu) last -= 1;  // the broadcast address is no host
  if (end > static_cast<long long>(last)) {
    orvane_loginfo(kTag, "%s: range end %s is outside the subnet, using %s", what,
                   ip_text(static_cast<uint32_t>(end & 0xffffffff)).c_str(),
                   ip_text(last).c_str());
    end = last;
  }
  if (end < 0) end = 0;
  return static_cast<uint32_t>(end);
}

std::vector<std::string> words_of(const char *list) { return split_words(list, " "); }

// An "mdhcpd" entry that takes part: "On" (or, where noted, anything but
// "Off") with an interface that has an address and a netmask.
struct ExtraServer {
  std::string ifname, ipaddr, netmask, first, count, lease;
  bool on;
};

std::vector<ExtraServer> extra_servers() {
  std::vector<ExtraServer> servers;
  if (!nvram_exists("mdhcpd_count")) return servers;
  int count = nvram_geti("mdhcpd_count");
  for (int i = 0; i < count; ++i) {
    char field[128];
    ExtraServer s;
    s.ifname = mdhcpd_field(0, i, field, sizeof field);
    std::string state = mdhcpd_field(1, i, field, sizeof field);
    if (state == "Off" || s.ifname.empty()) continue;
    s.on = state == "On";
    s.ipaddr = nvram_nget("%s_ipaddr", s.ifname.c_str());
    s.netmask = nvram_nget("%s_netmask", s.ifname.c_str());
    if (s.ipaddr.empty() || s.netmask.empty()) continue;
    s.first = mdhcpd_field(2, i, field, sizeof field);
    s.count = mdhcpd_field(3, i, field, sizeof field);
    s.lease = mdhcpd_field(4, i, field, sizeof field);
    if (!sv_valid_ifname(s.ifname) || !sv_valid_ipaddr(s.ipaddr) || !sv_valid_netmask(s.netmask)) {
      orvane_loginfo(kTag, "mdhcpd entry %d has an invalid interface or address, skipped", i);
      continue;
    }
    servers.push_back(s);
  }
  return servers;
}

bool dhcp_on(const DnsmasqFacts &facts) {
  return !facts.client_bridge && nvram_match("lan_proto", "dhcp") &&
         nvram_matchi("dhcpfwd_enable", 0);
}

std::string ipv6_of(const DnsmasqFacts &facts, const std::string &ifname) {
  if (!facts.ipv6_of || !nvram_matchi("ipv6_enable", 1)) return "";
  std::string address = facts.ipv6_of(ifname);
  return sv_valid_ip6addr(address) ? address : "";
}

// Items from a configuration value naming interfaces or addresses, each
// checked; the value may list several separated by commas or blanks.
void add_checked_list(Items &items, const char *key, bool (*valid)(std::string_view)) {
  for (const std::string &item : split_words(nvram_safe_get(key), ", ")) {
    if (valid(item))
      items.add(item);
    else
      orvane_loginfo(kTag, "%s: \"%s\" left out", key, has_control_chars(item) ? "?" : item.c_str());
  }
}

// Other interfaces with an address of their own.
std::vector<std::string> addressed_interfaces(const DnsmasqFacts &facts) {
  std::vector<std::string> names;
  const char *lan = nvram_safe_get("lan_ifname");
  for (const std::string &name : facts.interfaces) {
    if (name == facts.wan_face || name == lan || !sv_valid_ifname(name)) continue;
    const char *ip = nvram_nget("%s_ipaddr", name.c_str());
    if (*ip && strcmp(ip, "0.0.0.0")) names.push_back(name);
  }
  return names;
}

std::string listen_line(const DnsmasqFacts &facts, const std::vector<ExtraServer> &extra) {
  const char *lan = nvram_safe_get("lan_ifname");
  bool lan_ok = sv_valid_ifname(lan);
  Items items;
  bool by_address = false;
  if (nvram_matchi("chilli_enable", 1) || nvram_matchi("hotss_enable", 1)) {
    const char *hs = nvram_safe_get(nvram_matchi("hotss_enable", 1) ? "hotss_interface"
                                                                     : "chilli_interface");
    if (sv_valid_ifname(hs)) items.add(hs);
    if (dns_on_lan() && strcmp(hs, lan) && lan_ok) items.add(lan);
  } else if (nvram_matchi("pptpd_enable", 1)) {
    by_address = true;
    items.add("127.0.0.1");
    if (dns_on_lan()) {
      const char *lan_ip = nvram_safe_get("lan_ipaddr");
      if (sv_valid_ipaddr(lan_ip)) items.add(lan_ip);
      std::string v6 = lan_ok ? ipv6_of(facts, lan) : "";
      if (!v6.empty()) items.add(v6);
    }
    for (const std::string &name : addressed_interfaces(facts)) {
      const char *ip = nvram_nget("%s_ipaddr", name.c_str());
      if (sv_valid_ipaddr(ip)) items.add(ip);
    }
    if (nvram_exists("dnsmasq_addlisten")) add_checked_list(items, "dnsmasq_addlisten", sv_valid_ipaddr);
  } else {
    if (dns_on_lan() && lan_ok) items.add(lan);
    for (const std::string &name : addressed_interfaces(facts)) items.add(name);
    if (nvram_exists("dnsmasq_addif")) add_checked_list(items, "dnsmasq_addif", sv_valid_ifname);
    if (nvram_exists("dnsmasq_addifvpn"))
      add_checked_list(items, "dnsmasq_addifvpn", sv_valid_ifname);
  }
  for (const ExtraServer &s : extra) {
    if (!by_address) {
      items.add(s.ifname);
      continue;
    }
    items.add(s.ipaddr);
    std::string v6 = ipv6_of(facts, s.ifname);
    if (!v6.empty()) items.add(v6);
  }
  return std::string(by_address ? "listen-address=" : "interface=") + items.joined() + "\n";
}

bool ipv6_suffix(const char *s) {
  if (!*s || strlen(s) > 39) return false;
  for (; *s; ++s)
    if (!isxdigit(static_cast<unsigned char>(*s)) && *s != ':') return false;
  return true;
}

std::string ipv6_section() {
  if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("dnsipv6_enable", 1)) return "";
  const char *mode = atoi(nvram_safe_get("dnsipv6_rastate")) ? "slaac" : "ra-stateless";
  const char *lease_key = nvram_safe_get("dnsipv6_leasetime");
  const char *first = nvram_safe_get("dnsipv6_range_start");
  const char *last = nvram_safe_get("dnsipv6_range_end");
  const char *lifetime = nvram_safe_get("dnsipv6_ralifetime");
  std::string lease = !strcmp(lease_key, "0") ? "infinite" : std::string(lease_key) + "m";
  std::string out;
  bool values_ok = ipv6_suffix(first) && ipv6_suffix(last) && sv_valid_uint(lease_key) &&
                   (!*lifetime || sv_valid_uint(lifetime));
  if (!values_ok) orvane_loginfo(kTag, "IPv6 range, lease or lifetime invalid: no DHCPv6 range");
  for (const std::string &word : words_of(nvram_safe_get("dnsipv6_interfaces"))) {
    std::string ifname = word.substr(0, 31);
    if (!values_ok || !sv_valid_ifname(ifname)) continue;
    out += "dhcp-range=::" + std::string(first) + ",::" + last + ",constructor:" + ifname +
           ",ra-names," + mode + "," + lease + "\n";
    out += "ra-param=" + ifname + ",10," + lifetime + "\n";
  }
  return out + "enable-ra\nquiet-dhcp6\nquiet-ra\n";
}

std::string domain_line() {
  const char *domain = "";
  const char *key = "lan_domain";
  if (nvram_match("dhcp_domain", "wan")) {
    key = *nvram_safe_get("wan_domain") ? "wan_domain" : "wan_get_domain";
  }
  domain = nvram_safe_get(key);
  if (!*domain) return "";
  if (!sv_valid_domain(domain)) {
    orvane_loginfo(kTag, "%s is not a valid domain name, no domain line", key);
    return "";
  }
  return std::string("domain=") + domain + "\n";
}

std::string dns_servers_lines(const DnsmasqFacts &facts) {
  std::string out = "port=0\n";
  if (facts.dns_servers.empty()) return out;
  std::string v4, v6;
  for (const std::string &server : facts.dns_servers) {
    bool is6 = server.find(':') != std::string::npos;
    if (is6 ? !sv_valid_ip6addr(server) : !sv_valid_ipaddr(server)) continue;
    std::string item = is6 ? ",[" + server + "]" : "," + server;
    std::string &collection = is6 ? v6 : v4;
    if (collection.size() + item.size() < 256) collection += item;
  }
  if (nvram_matchi("ipv6_enable", 1) && nvram_matchi("dnsipv6_enable", 1))
    out += "dhcp-option=option6:dns-server" + v6 + "\n";
  return out + "dhcp-option=option:dns-server" + v4 + "\n";
}

std::string lan_range_line() {
  const char *lan = nvram_safe_get("lan_ifname");
  const char *mask_text = nvram_safe_get("lan_netmask");
  const char *lease = nvram_safe_get("dhcp_lease");
  uint32_t start = 0, mask = 0;
  if (!sv_valid_ifname(lan) || !parse_ip(nvram_safe_get("dhcp_start"), start) ||
      !parse_ip(mask_text, mask) || !sv_valid_netmask(mask_text) ||
      !sv_valid_uint(nvram_safe_get("dhcp_num")) || !sv_valid_uint(lease)) {
    orvane_loginfo(kTag, "LAN DHCP range settings invalid, no LAN range");
    return "";
  }
  uint32_t end = range_end(start, atoll(nvram_safe_get("dhcp_num")), mask, lan);
  return "dhcp-range=" + std::string(lan) + "," + ip_text(start) + "," + ip_text(end) + "," +
         mask_text + "," + lease + "m\n";
}

std::string extra_range_line(const ExtraServer &s) {
  uint32_t ip = 0, mask = 0;
  parse_ip(s.ipaddr.c_str(), ip);
  parse_ip(s.netmask.c_str(), mask);
  if (!sv_valid_uint(s.first) || atol(s.first.c_str()) > 255 || !sv_valid_uint(s.count) ||
      !sv_valid_uint(s.lease)) {
    orvane_loginfo(kTag, "mdhcpd entry of %s has an invalid range, skipped", s.ifname.c_str());
    return "";
  }
  uint32_t prefix = ip & mask & 0xffffff00u;
  uint32_t start = prefix + static_cast<uint32_t>(atol(s.first.c_str()));
  uint32_t end = range_end(start, atoll(s.count.c_str()), mask, s.ifname.c_str());
  return "dhcp-range=" + s.ifname + "," + ip_text(start) + "," + ip_text(end) + "," + s.netmask +
         "," + s.lease + "m\n";
}

std::string static_lease_lines(std::vector<StaticLease> *accepted) {
  int count = nvram_geti("static_leasenum");
  if (count <= 0) return "";
  std::string out;
  std::vector<std::string> entries = words_of(nvram_safe_get("static_leases"));
  for (int i = 0; i < count && i < static_cast<int>(entries.size()); ++i) {
    std::vector<std::string> parts;
    std::string rest = entries[i];
    for (int f = 0; f < 3; ++f) {
      size_t eq = rest.find('=');
      if (eq == std::string::npos) break;
      parts.push_back(rest.substr(0, eq));
      rest.erase(0, eq + 1);
    }
    if (parts.size() < 3) {  // the address is the last field when no lease time follows
      if (parts.size() == 2 && !rest.empty()) {
        parts.push_back(rest);
        rest.clear();
      } else {
        continue;
      }
    }
    const std::string &mac = parts[0], &name = parts[1], &address = parts[2];
    if (mac.empty() || name.empty() || address.empty()) continue;
    if (!sv_valid_hwaddr(mac) || !sv_valid_hostname(name) || !sv_valid_ipaddr(address) ||
        (!rest.empty() && !sv_valid_uint(rest))) {
      orvane_loginfo(kTag, "static lease %d has an invalid field, skipped", i + 1);
      continue;
    }
    out += "dhcp-host=" + mac + "," + name + "," + address + "," +
           (rest.empty() ? std::string("infinite") : rest + "m") + "\n";
    if (accepted) accepted->push_back({mac, name, address});
  }
  return out;
}

std::string dhcp_section(const DnsmasqFacts &facts, const std::vector<ExtraServer> &extra,
                         std::vector<StaticLease> *leases) {
  bool lan_dhcp = dhcp_on(facts);
  if (!lan_dhcp && !(nvram_exists("mdhcpd_count") && nvram_geti("mdhcpd_count") > 0)) return "";
  std::string out;
  if (nvram_matchi("dhcpd_usenvram", 1))
    out += "leasefile-ro\ndhcp-script=/etc/lease_update.sh\n";
  else
    out += facts.jffs_leases ? "dhcp-leasefile=/jffs/dnsmasq.leases\n"
                             : "dhcp-leasefile=/tmp/dnsmasq.leases\n";
  long long lease_max = lan_dhcp ? nvram_geti("dhcp_num") + nvram_geti("static_leasenum") : 0;
  for (const ExtraServer &s : extra)
    if (s.on) lease_max += atoi(s.count.c_str());
  out += "dhcp-lease-max=" + std::to_string(lease_max) + "\n";
  const char *lan = nvram_safe_get("lan_ifname");
  const char *lan_ip = nvram_safe_get("lan_ipaddr");
  if (lan_dhcp && sv_valid_ifname(lan) && sv_valid_ipaddr(lan_ip))
    out += "dhcp-option=" + std::string(lan) + ",3," + lan_ip + "\n";
  for (const ExtraServer &s : extra)
    if (s.on) out += "dhcp-option=" + s.ifname + ",3," + s.ipaddr + "\n";
  const char *wins = nvram_safe_get("wan_wins");
  if (*wins && strcmp(wins, "0.0.0.0") && sv_valid_ipaddr(wins))
    out += "dhcp-option=44," + std::string(wins) + "\n";
  if (nvram_matchi("dns_dnsmasq", 0)) out += dns_servers_lines(facts);
  if (nvram_matchi("auth_dnsmasq", 1)) out += "dhcp-authoritative\n";
  if (lan_dhcp) out += lan_range_line();
  for (const ExtraServer &s : extra)
    if (s.on) out += extra_range_line(s);
  return out + static_lease_lines(leases);
}

std::string name_lists() {
  std::string out;
  if (nvram_matchi("dnsmasq_ms_telemetry", 1)) {
    for (const std::string &host : split_words(embedded_windows_telemetry_hosts_txt, "\n"))
      if (host[0] != '#' && sv_valid_hostname(host)) out += "server=/" + host + "/\n";
  }
  // No list of the other vendor's trace hosts ships with the system, so
  // "dnsmasq_ubnt_telemetry" adds nothing.
  if (nvram_matchi("dns_redirectdot", 1)) {
    std::string line = "address=";
    for (const std::string &host : split_words(embedded_dns_canary_txt, "\n"))
      if (host[0] != '#' && sv_valid_hostname(host)) line += "/" + host;
    out += line + "/\n";
  }
  return out;
}

}  // namespace

bool dns_on_lan() { return nvram_matchi("dhcpfwd_enable", 0) || nvram_matchi("dns_crypt", 1); }

char *mdhcpd_field(int field, int index, char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = 0;
  std::vector<std::string> entries = words_of(nvram_safe_get("mdhcpd"));
  if (index < 0 || index >= static_cast<int>(entries.size()) || field < 0 || field > 4)
    return buffer;
  std::string entry = entries[index].substr(0, 127);
  if (!getentrybyidx_d(buffer, size, entry.c_str(), field, ">") && field == 4)
    orvane_snprintf(buffer, size, "3660");
  return buffer;
}

std::string render_dnsmasq_conf(const DnsmasqFacts &facts, std::vector<StaticLease> *leases) {
  std::vector<ExtraServer> extra = extra_servers();
  std::string out = listen_line(facts, extra);
  out += "resolv-file=/tmp/resolv.dnsmasq\n";
  if (nvram_matchi("dnsmasq_strict", 1)) out += "strict-order\n";
  out += ipv6_section();
  out += domain_line();
  out += dhcp_section(facts, extra, leases);
  out += "bogus-priv\nconf-file=/etc/rfc6761.conf\nclear-on-reload\n";
  if (nvram_matchi("dnssec_proxy", 1)) out += "proxy-dnssec\n";
  if (nvram_matchi("dnsmasq_rc", 1)) out += "dhcp-rapid-commit\n";
  if (nvram_matchi("dnsmasq_no_dns_rebind", 1)) out += "stop-dns-rebind\n";
  if (nvram_matchi("dnsmasq_add_mac", 1)) out += "add-mac\n";
  out += "dhcp-option=252,\"\\n\"\n";
  const char *options = nvram_safe_get("dnsmasq_options");
  if (!strstr(options, "cache-size="))
    out += "cache-size=" + std::to_string(nvram_default_geti("dnsmasq_cachesize", 1500)) + "\n";
  if (!strstr(options, "dns-forward-max="))
    out += "dns-forward-max=" +
           std::to_string(nvram_default_geti("dnsmasq_forward_max", 150)) + "\n";
  out += name_lists();
  return out + options;
}
