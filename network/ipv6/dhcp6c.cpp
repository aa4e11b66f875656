// The DHCPv6 client (ipv6_typ ipv6pd): asks the ISP for a delegated prefix
// on the WAN face and numbers the LAN bridge from it; its event script
// /sbin/dhcp6c-state (a link to this program) lands in dhcp6c_state_main.
//
// The client's file is written to /tmp/dhcp6c.conf, the file it is started
// with, generated or copied from dhcp6c_custom/dhcp6c_conf.  What the
// client learned from the ISP is checked here, before it reaches the store
// (and through it dhcp6s.conf, radvd.conf and the resolver files).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "network/common/fwquery.h"
#include "network/common/wanquery.h"
#include "network/ipv6/ipv6.h"
#include "network/ipv6/ipv6_internal.h"
#include "network/lan/lan.h"
#include "network/wan/wan.h"

namespace {

const char kTag[] = "dhcp6c";

// "send raw-option N " with a hex value taken two characters at a time.
void hex_option(Rendered &out, const ConfigView &config, const char *key, int code) {
  const char *value = config.get(key);
  if (!*value) return;
  if (!sv_valid_hex(value)) {
    out.skip(std::string(key) + " is not an even number of hex digits: option " +
             std::to_string(code) + " left out");
    return;
  }
  std::string line = "send raw-option " + std::to_string(code) + " ";
  // Reading in pairs relies on the check above having refused an odd digit count. With code 1,
  // "0a1b" becomes "send raw-option 1 0a:1b;".
  for (size_t i = 0; value[i]; i += 2) {
    if (i) line += ':';
    line.append(value + i, 2);
  }
  out.line(line + ";");
}

// "send raw-option N" with a prefix, the value's length and its bytes.
void bytes_option(Rendered &out, const ConfigView &config, const char *key, const char *head) {
  std::string_view value = config.get(key);
  if (value.empty()) return;
  // The length is written as two bytes, so 65535 is the largest value that fits.
  if (value.size() > 0xffff) {
    out.skip(std::string(key) + " is too long: left out");
    return;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02X:%02X", static_cast<unsigned>(value.size() >> 8),
                static_cast<unsigned>(value.size() & 0xff));
  std::string line = std::string(head) + text;
  // The bytes go out as hex, so quotes or line ends in the value cannot alter the configuration's
  // syntax. "AB" gives 00:02:41:42, the length first. The loop variable is unsigned because a
  // negative char would print as FFFFFFxx.
  for (unsigned char c : value) {
    std::snprintf(text, sizeof text, ":%02X", c);
    line += text;
  }
  out.line(line + ";");
}

// The interfaces that get a /64 of the delegated prefix: br0, or with
// dhcp6c_custom 1 the DNS server's IPv6 interfaces.
std::vector<std::string> prefix_interfaces(const ConfigView &config, Rendered &out) {
  // In custom mode br0 is not added by itself: an empty list, or one without a valid name, yields
  // no prefix-interface block at all.
  if (!config.on("dhcp6c_custom")) return {"br0"};
  std::vector<std::string> names;
  std::string list = std::string(config.get("dnsipv6_interfaces")).substr(0, 127);
  for (const std::string &word : split_words(list, " ")) {
    std::string name = word.substr(0, 31);
    if (sv_valid_ifname(name))
      names.push_back(name);
    else
      out.skip("dnsipv6_interfaces: a word that is not an interface name left out");
  }
  return names;
}

// A list of checked words: addresses (v6) or domain names.
std::optional<std::string> checked_list(const ConfigView &env, const char *var, bool addresses,
                                        std::vector<std::string> &skipped) {
  // An unset variable stays distinct from one whose content was dropped: the first gives nullopt,
  // which store_learned passes on as null, the second an empty string.
  if (!env.exists(var)) return std::nullopt;
  std::string_view value = env.get(var);
  if (has_control_chars(value)) {
    skipped.push_back(std::string(var) + " holds a control character: dropped");
    return std::string();
  }
  std::vector<std::string> kept;
  for (const std::string &word : split_words(value, " ")) {
    std::optional<Ipv6> a = addresses ? Ipv6::parse(word) : std::nullopt;
    // An address is kept in the text form Ipv6 produces, not as the server spelled it; a domain
    // name is kept as received. One bad word does not discard the others.
    if (addresses ? a && !a->any() : sv_valid_domain(word))
      kept.push_back(addresses ? a->text() : word);
    else
      skipped.push_back(std::string(var) + ": a word that is not " +
                        (addresses ? "an IPv6 address" : "a domain name") + " left out");
  }
  return join(kept, " ");
}

// The LAN's address and prefix, then the learned values: whether any
// changed.
bool store_learned(const Learned6 &learned) {
  bool changed = false;
  const char *lan = nvram_safe_get("lan_ifname");
  char address[INET6_ADDRSTRLEN] = "";
  const char *found =
      sv_valid_ifname(lan) ? getifaddr(address, sizeof address, lan, AF_INET6, 0) : nullptr;
  changed |= nvram_set_if_changed("ipv6_rtr_addr", found) != 0;
  // Reads back the router address stored just above, so the two steps cannot be swapped: the
  // prefix would otherwise come from the previous address.
  std::string prefix = ipv6_network_of(nvram_safe_get("ipv6_rtr_addr"), ipv6_prefix_length(store_view()));
  if (!prefix.empty()) changed |= nvram_set_if_changed("ipv6_prefix", prefix.c_str()) != 0;
  auto set = [&](const char *key, const std::optional<std::string> &value) {
    // The |= always evaluates its right side, so each key is stored even when an earlier one has
    // already changed. A short-circuiting || would skip the remaining stores.
    changed |= nvram_set_if_changed(key, value ? value->c_str() : nullptr) != 0;
  };
  set("ipv6_get_dns", learned.dns);
  set("ipv6_get_domain", learned.domain);
  set("ipv6_get_sip_name", learned.sip_name);
  set("ipv6_get_sip_servers", learned.sip_servers);
  return changed;
}

}  // namespace

Rendered render_dhcp6c_conf(const ConfigView &config, const std::string &wan_face) {
  Rendered out;
  // Returning without any line leaves the text empty, which start_dhcp6c takes as the sign not to
  // launch the client.
  if (!sv_valid_ifname(wan_face)) {
    out.skip("the WAN face is not an interface name: no client configuration");
    return out;
  }
  out.line("interface " + wan_face + " {");
  out.line(" send ia-pd 0;");
  out.line(" send rapid-commit;");
  out.line(" request domain-name-servers;");
  out.line(" script \"" DHCP6C_SCRIPT "\";");
  if (config.match("wan_proto", "dhcp_auth")) out.line("send raw-option 6 00:0b:00:11:00:17:00:18;");
  hex_option(out, config, "dhcp6c_authentication", 11);
  hex_option(out, config, "dhcp6c_clientid", 1);
  // The two heads end differently because the length follows directly: this one already holds
  // option bytes and needs the closing colon, while the user class starts with the length and
  // needs a blank.
  bytes_option(out, config, "dhcp6c_vendorclass", "send raw-option 16 00:00:04:0e:");
  bytes_option(out, config, "dhcp6c_userclass", "send raw-option 15 ");
  int length = ipv6_prefix_length(config);
  out.line("};");
  out.line("id-assoc pd 0 {");
  out.line("prefix ::/" + std::to_string(length) + " infinity;");
  int sla_id = 0;
  for (const std::string &name : prefix_interfaces(config, out)) {
    out.line(" prefix-interface " + name + " {");
    // Each interface gets the next number from 0, in list order, so reordering dnsipv6_interfaces
    // also moves the subnets between interfaces.
    out.line("  sla-id " + std::to_string(sla_id++) + ";");
    // The number of bits between the delegated prefix and a /64: a /56 gives 8, a /48 gives 16, a
    // /64 gives 0. Anything longer than 64 is held at 0, since the difference would be negative.
    out.line("  sla-len " + std::to_string(length > 64 ? 0 : 64 - length) + ";");
    out.line(" };");
  }
  out.line("};");
  out.line("id-assoc na 0 { };");
  return out;
}

Learned6 parse_learned6(const ConfigView &env) {
  Learned6 l;
  l.dns = checked_list(env, "new_domain_name_servers", true, l.skipped);
  l.domain = checked_list(env, "new_domain_name", false, l.skipped);
  l.sip_name = checked_list(env, "new_sip_name", false, l.skipped);
  l.sip_servers = checked_list(env, "new_sip_servers", true, l.skipped);
  return l;
}

void start_dhcp6c() {
  if (!nvram_matchi("ipv6_enable", 1) || !nvram_match("ipv6_typ", "ipv6pd")) return;
  // With these keys cleared, the first address or server list that arrives counts as a change in
  // store_learned, so dhcp6c_state_main goes on to restart the LAN services.
  for (const char *key : {"ipv6_prefix", "ipv6_rtr_addr", "ipv6_get_dns"}) nvram_unset(key);
  char mac[32] = "";
  get_router_mac(mac);
  // The size of 18 fits "AA:BB:CC:DD:EE:FF" and its terminator; longer text is cut.
  if (!*mac) orvane_snprintf(mac, 18, "%s", nvram_safe_get("et0macaddr_safe"));
  // The old file goes first, so when no valid MAC is found the client starts without one instead
  // of with an identity from an earlier address.
  unlink(DHCP6C_DUID);
  std::string duid = duid_file_bytes(mac);
  if (!duid.empty()) write_file_atomic(DHCP6C_DUID, duid, 0644);

  char face[32] = "";
  safe_get_wan_face(face);
  const ConfigView &config = store_view();
  if (config.on("dhcp6c_custom") && config.exists("dhcp6c_conf")) {
    // The custom text is written as stored, without the checks of render_dhcp6c_conf. Only a
    // negative result stops the start; an unchanged file still leads to a launch.
    if (write_file_if_changed(DHCP6C_CONF, config.get("dhcp6c_conf"), 0644) < 0) return;
  } else {
    Rendered conf = render_dhcp6c_conf(config, face);
    log_skips(kTag, conf);
    if (conf.text.empty() || write_file_if_changed(DHCP6C_CONF, conf.text, 0644) < 0) return;
  }
  // Needed for the custom branch, which has not looked at the face yet; the generated one has
  // already returned on a bad name.
  if (!sv_valid_ifname(face)) return;
  if (nvram_match("wan_priority", "1") && isvlan(face)) vlan_priority(face);
  bool norelease = nvram_match("dhcp6c_norelease", "1");
  log_eval_va("dhcp6c", norelease ? "-n" : nullptr, "-c", DHCP6C_CONF, "-T", "LL", face);
}

void stop_dhcp6c() { stop_process("dhcp6c", "daemon"); }

int dhcp6c_state_main(int, char **) {
  Learned6 learned = parse_learned6(env_view());
  for (const std::string &why : learned.skipped) orvane_loginfo(kTag, "%s", why.c_str());
  // An event that brings nothing new ends here, so a renewal with the same data does not interrupt
  // radvd and dhcp6s.
  if (!store_learned(learned)) return 0;
  // Runs only after store_learned, because the resolver files are rendered from the keys it has
  // just written. The two daemons are then stopped and started to pick up the new values.
  dns_to_resolv();
  stop_radvd();
  start_radvd();
  stop_dhcp6s();
  start_dhcp6s();
  return 0;
}
