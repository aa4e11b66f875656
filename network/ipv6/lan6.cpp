// IPv6 on the LAN: router advertisements (radvd, /tmp/radvd.conf) and the
// DHCPv6 server (dhcp6s, /tmp/dhcp6s.conf).  The prefix comes from
// ipv6_prefix (set by the user, or by the DHCPv6 client's event from the
// delegated prefix), the DNS servers from the WAN's lists.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "network/common/wanquery.h"
#include "network/ipv6/ipv6.h"
#include "network/ipv6/ipv6_internal.h"

namespace {

// IPv6 links carry at least 1280 bytes; radvd refuses to advertise less.
constexpr int kMinLinkMtu = 1280;

// The advertised link MTU: ipv6_mtu, else the WAN's MTU less the 20 bytes of
// a tunnel's IPv4 header (not for a native connection).
int link_mtu(const ConfigView &config, Rendered &out) {
  // The fallback -1 lies outside the accepted range, so an unusable value can be told apart from a
  // stored 0. A stored 0 is accepted here and then raised by the floor below.
  long mtu = config.get_int("ipv6_mtu", 0, 65535, -1);
  if (config.empty("ipv6_mtu") || mtu < 0) {
    if (!config.empty("ipv6_mtu")) out.skip("ipv6_mtu is not a number: the WAN's MTU is used");
    // With wan_mtu 1500 a tunnelled connection advertises 1480 and a native one 1500. With wan_mtu
    // 1280 a tunnel would get 1260, which the floor lifts to 1280.
    mtu = config.get_int("wan_mtu", 576, 9000, 1500);
    if (!config.match("ipv6_typ", "ipv6native")) mtu -= 20;
  }
  if (mtu < kMinLinkMtu) {
    out.skip("link MTU " + std::to_string(mtu) + " is below IPv6's minimum: 1280 advertised");
    mtu = kMinLinkMtu;
  }
  return static_cast<int>(mtu);
}

// The /64 the LAN is numbered from: the stored prefix, or "::" (radvd then
// advertises the prefixes the interface has).
std::string lan_prefix(const ConfigView &config, Rendered &out) {
  // Only the subnet number matters here: radvd fills in the leading 48 bits from the WAN's IPv4
  // address, through the Base6to4Interface line that render_radvd_conf adds for the same type. A
  // stored ipv6_prefix is ignored.
  if (config.match("ipv6_typ", "ipv6to4")) return "0:0:0:1::";
  const char *stored = config.get("ipv6_prefix");
  if (!*stored) return "::";
  // The host bits are cleared, so a stored 2001:db8:1:2::1 is advertised as 2001:db8:1:2::.
  std::string prefix = ipv6_network_of(stored, 64);
  if (prefix.empty()) {
    out.skip("ipv6_prefix is not an IPv6 prefix: \"::\" advertised");
    return "::";
  }
  return prefix;
}

// Whether hosts get their addresses from dhcp6s: the server must be enabled and have something to
// hand out, a pool or host statements. Otherwise hosts form their own addresses from the
// advertised prefix.
bool managed(const ConfigView &config) {
  return config.on("dhcp6s_enable") && (config.on("dhcp6s_seq_ips") || !config.empty("dhcp6s_hosts"));
}

// The pool's ends: prefix::1000 and prefix::ffff in the prefix's /64.
bool pool_range(const ConfigView &config, std::string *first, std::string *last) {
  // On false, first and last are left untouched, so the caller must test the result before using
  // them.
  auto prefix = Ipv6::parse(ipv6_network_of(config.get("ipv6_prefix"), 64));
  if (!prefix) return false;
  Ipv6 a = *prefix, b = *prefix;
  // Bytes 14 and 15 form the last group of the address. Byte 15 is already 0 from the masking, so
  // 0x10 in byte 14 reads as 1000. The range holds 61440 addresses.
  a.bytes[14] = 0x10;
  b.bytes[14] = b.bytes[15] = 0xff;
  *first = a.text(), *last = b.text();
  return true;
}

// With dnsmasq on, clients are pointed at the router's own LAN address; otherwise they get the
// IPv6 entries of the WAN's list directly.
void dns_line(Rendered &out, const ConfigView &config, const Lan6Facts &facts) {
  std::vector<std::string> servers;
  if (config.on("dnsmasq_enable")) {
    if (sv_valid_ip6addr(facts.lan_ipv6)) servers.push_back(facts.lan_ipv6);
  } else {
    // IPv4 servers cannot go into a DHCPv6 option (dhcp6s refuses the file).
    for (const std::string &s : facts.dns_servers)
      if (sv_valid_ip6addr(s)) servers.push_back(s);
  }
  if (servers.empty()) {
    out.skip("no DNS server to offer: no domain-name-servers option");
    return;
  }
  out.line("option domain-name-servers " + join(servers, " ") + ";");
}

// The old file goes first, so a mac that yields no DUID leaves no file behind instead of one made
// from an earlier address.
void write_duid(const char *path, const char *mac) {
  unlink(path);
  std::string duid = duid_file_bytes(mac);
  if (!duid.empty()) write_file_atomic(path, duid, 0644);
}

// The custom text when custom_key is 1 and text_key exists, else the
// rendered one; false when nothing could be written.
bool write_conf(const char *path, const char *custom_key, const char *text_key,
                Rendered (*render)(const ConfigView &, const Lan6Facts &), const char *tag) {
  // Custom text is written unrendered and unchecked, and the running system is not queried for it.
  const ConfigView &config = store_view();
  if (config.on(custom_key)) {
    if (!config.exists(text_key)) return false;
    return write_file_if_changed(path, config.get(text_key), 0644) >= 0;
  }
  Lan6Facts facts;
  char face[32] = "";
  facts.wan_face = safe_get_wan_face(face);
  char address[64];
  const char *lan = nvram_safe_get("lan_ifname");
  if (sv_valid_ifname(lan) && getifaddr_any(lan, AF_INET6, address)) facts.lan_ipv6 = address;
  // Each address becomes a std::string of its own before the list it came from is freed.
  for (int selector : {1, 2}) {
    dns_lists *list = get_dns_list(selector);
    for (int i = 0; i < list->num_servers; i++)
      (selector == 1 ? facts.dns_servers : facts.dns6_servers).push_back(list->dns_server[i].ip);
    free_dns_list(list);
  }
  // Skips are logged before the text is tested, so a refused configuration still leaves its reason
  // in the log.
  Rendered conf = render(config, facts);
  log_skips(tag, conf);
  return !conf.text.empty() && write_file_if_changed(path, conf.text, 0644) >= 0;
}

}  // namespace

Rendered render_dhcp6s_conf(const ConfigView &config, const Lan6Facts &facts) {
  Rendered out;
  std::string lan = config.get("lan_ifname");
  if (!sv_valid_ifname(lan)) {
    out.skip("lan_ifname is not an interface name: no server configuration");
    return out;
  }
  out.line("option refreshtime 900;");
  dns_line(out, config, facts);
  // One domain name: the first of the learned list.
  std::vector<std::string> domains = split_words(config.get("ipv6_get_domain"), " ");
  std::string domain = domains.empty() ? "" : domains[0];
  if (sv_valid_domain(domain))
    out.line("option domain-name \"" + domain + "\";");
  else if (!config.empty("ipv6_get_domain"))
    out.skip("ipv6_get_domain is not a domain name: no domain-name option");
  out.line("");
  out.line("interface " + lan + " {");
  std::string first, last;
  // One flag governs both the address-pool line inside the interface block and the pool1 block
  // after it, so neither appears without the other. Without a usable prefix the server is still
  // configured, just without a pool.
  bool pool = config.on("dhcp6s_seq_ips") && pool_range(config, &first, &last);
  if (config.on("dhcp6s_seq_ips") && !pool) out.skip("ipv6_prefix is not an IPv6 prefix: no address pool");
  out.line("\tallow rapid-commit;");
  if (pool) out.line("\taddress-pool pool1 30 86400;");
  out.line("};");
  if (pool) {
    out.line("pool pool1 {");
    out.line(" \t range " + first + " to " + last + ";");
    out.line("};");
  }
  // The administrator's own host statements, as they stand.
  if (!config.empty("dhcp6s_hosts")) out.text += "\n" + std::string(config.get("dhcp6s_hosts")) + "\n";
  return out;
}

Rendered render_radvd_conf(const ConfigView &config, const Lan6Facts &facts) {
  Rendered out;
  std::string lan = config.get("lan_ifname");
  if (!sv_valid_ifname(lan)) {
    out.skip("lan_ifname is not an interface name: no advertisement configuration");
    return out;
  }
  // This value sets AdvManagedFlag and, inverted, AdvAutonomous, so hosts are told to use either
  // DHCPv6 or self-made addresses, not both.
  bool m = managed(config);
  out.line("interface " + lan);
  out.line("{");
  for (const char *l : {" IgnoreIfMissing on;", " AdvSendAdvert on;", " MinRtrAdvInterval 3;",
                        " MaxRtrAdvInterval 10;", " AdvHomeAgentFlag off;"})
    out.line(l);
  out.line(std::string(" AdvManagedFlag ") + (m ? "on" : "off") + ";");
  out.line(" AdvOtherConfigFlag on;");
  out.line(" AdvLinkMTU " + std::to_string(link_mtu(config, out)) + ";");
  out.line(" prefix " + lan_prefix(config, out) + "/64 ");
  out.line(" {");
  out.line("  AdvOnLink on;");
  out.line(std::string("  AdvAutonomous ") + (m ? "off" : "on") + ";");
  // Advertisements come at most 10 seconds apart, so the lifetimes of 20 and 30 seconds are
  // renewed before they run out, and a prefix no longer advertised fades quickly.
  out.line("  AdvValidLifetime 30;");
  out.line("  AdvPreferredLifetime 20;");
  if (config.match("ipv6_typ", "ipv6to4")) {
    if (sv_valid_ifname(facts.wan_face))
      out.line("  Base6to4Interface " + facts.wan_face + ";");
    else
      out.skip("the WAN face is not an interface name: no Base6to4Interface");
  }
  out.line(" };");
  // These are the WAN's servers even when dnsmasq is on, unlike the DHCPv6 option built by
  // dns_line.
  std::vector<std::string> dns;
  for (const std::string &s : facts.dns6_servers)
    if (sv_valid_ip6addr(s)) dns.push_back(s);
  if (!dns.empty()) out.line(" RDNSS " + join(dns, " ") + "{};");
  out.line("};");
  return out;
}

void start_dhcp6s() {
  if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("dhcp6s_enable", 1)) return;
  // The DUID is derived from the LAN's MAC address and has to be in place before the server is
  // launched below.
  write_duid(DHCP6S_DUID, nvram_safe_get("lan_hwaddr"));
  if (!write_conf(DHCP6S_CONF, "dhcp6s_custom", "dhcp6s_conf", render_dhcp6s_conf, "dhcp6s")) return;
  const char *lan = nvram_safe_get("lan_ifname");
  // Custom text bypasses the renderer's check of lan_ifname, so the name is checked again before
  // it becomes an argument.
  if (sv_valid_ifname(lan)) log_eval_va("dhcp6s", "-c", DHCP6S_CONF, lan);
}

void stop_dhcp6s() { stop_process("dhcp6s", "daemon"); }

void start_radvd() {
  if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("radvd_enable", 1)) {
    stop_radvd();
    return;
  }
  // radvd expects a forwarding router. Forwarding also makes the kernel ignore advertisements
  // where accept_ra is 1, which is why start_ipv6 sets 2.
  writeprocsysnet("ipv6/conf/all/forwarding", "1");
  // If no configuration can be written, a daemon already running is left alone.
  if (!write_conf(RADVD_CONF, "radvd_custom", "radvd_conf", render_radvd_conf, "radvd")) return;
  // A new daemon is launched only when the reload did not succeed.
  if (reload_daemon("radvd") == 0) return;
  log_eval_va("radvd", "-C", RADVD_CONF);
}

void stop_radvd() {
  stop_process("radvd", "daemon");
  unlink("/var/run/radvd.pid");
}

// No stop is needed first: start_radvd reloads a running daemon, or stops it when the service is
// switched off.
void restart_radvd() { start_radvd(); }
