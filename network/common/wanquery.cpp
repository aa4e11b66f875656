// WAN, wireless-client and DNS queries.
//
// The WAN face is the interface that carries the WAN address:
//  - "br0" when the WAN is disabled (the router has no WAN device then);
//  - for the protocols whose address is on a PPP link (the ppp column of
//    wan_protocols.h) the PPP interface pppd reported ("pppd_pppifname"),
//    "ppp0" before the link is up;
//  - otherwise the wireless client interface when the router is a client of
//    an upstream network (getSTA), else "wan_ifname".
// The WAN address is read from the key that the protocol's row names
// ("pptp_get_ip" for pptp, "l2tp_get_ip" for l2tp, "wan_ipaddr" otherwise).
//
// Every value read from the store is checked before it is handed on: a name
// that is not an interface name or an address that is not an address is
// treated as missing.
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/platform/board/board.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/wan_protocols.h"
#include "network/common/wanquery.h"

namespace {

// The valid interface name under key, or "".
const char *ifname_key(const char *key) {
  const char *v = nvram_safe_get(key);
  return sv_valid_ifname(v) ? v : "";
}

}  // namespace

char *safe_get_wan_face(char *buffer) {
  if (!buffer) return buffer;
  const char *proto = nvram_safe_get("wan_proto");
  const char *face;
  if (std::strcmp(proto, "disabled") == 0) {
    face = "br0";
  } else if (wan_protocol(proto).ppp) {
    face = ifname_key("pppd_pppifname");
    if (!*face) face = "ppp0";
  } else {
    const char *sta = getSTA();
    face = sta ? sta : ifname_key("wan_ifname");
  }
  std::snprintf(buffer, IFNAMSIZ, "%s", face);
  return buffer;
}

const char *get_wan_ipaddr() {
  static char address[INET_ADDRSTRLEN];
  const char *proto = nvram_safe_get("wan_proto");
  const char *v = nvram_safe_get(wan_protocol(proto).address_key);
  bool usable = std::strcmp(proto, "disabled") != 0 && sv_valid_ipaddr(v);
  std::snprintf(address, sizeof address, "%s", usable ? v : "0.0.0.0");
  return address;
}

char *getIfLists(char *buffer, size_t size) {
  return getIfListB(buffer, size, "", 0, 0, 1);
}

const char *wireless_client_ifname(int radios, bool client_bridge) {
  static char name[IFNAMSIZ];
  for (int n = 0; n < radios && n < 64; ++n) {
    if (nvram_nmatch("disabled", "wlan%d_net_mode", n)) continue;
    const char *mode = nvram_nget("wlan%d_mode", n);
    bool match = client_bridge ? one_of(mode, {"wet", "apstawet"})
                               : one_of(mode, {"sta", "apsta", "infra"});
    if (!match) continue;
    std::snprintf(name, sizeof name, "wlan%d", n);
    return name;
  }
  return nullptr;
}

const char *getSTA() { return wireless_client_ifname(getdevicecount(), false); }
const char *getWET() { return wireless_client_ifname(getdevicecount(), true); }

// ---------------------------------------------------------------------------
// DNS servers.

namespace {

// A value with a control byte is dropped whole: its words could not be told
// apart from what a hostile DHCP or PPP peer slipped in.
void add_servers(dns_lists *list, const char *key, bool v6) {
  const char *value = nvram_safe_get(key);
  if (has_control_chars(value)) {
    orvane_loginfo("dns", "%s: ignoring a value with control characters", key);
    return;
  }
  for (const std::string &word : split_words(value, " ")) {
    bool ok = v6 ? sv_valid_ip6addr(word) && word != "::" : sv_valid_ipaddr(word) && word != "0.0.0.0";
    if (!ok) {
      if (!word.empty()) orvane_loginfo("dns", "%s: ignoring an invalid server address", key);
      continue;
    }
    bool seen = false;
    for (int i = 0; i < list->num_servers; ++i)
      seen = seen || word == list->dns_server[i].ip;
    if (seen || list->num_servers >= DNS_LIST_MAX) continue;
    std::snprintf(list->dns_server[list->num_servers++].ip, sizeof list->dns_server[0].ip, "%s",
                  word.c_str());
  }
}

}  // namespace

dns_lists *get_dns_list(int v6) {
  dns_lists *list = static_cast<dns_lists *>(orvane_malloc(sizeof(dns_lists)));
  std::memset(list, 0, sizeof *list);
  if (v6 != 2) {
    add_servers(list, "wan_dns", false);
    add_servers(list, "wan_get_dns", false);
    add_servers(list, "wan_get_dns_1", false);
  }
  if (v6 != 0 && nvram_matchi("ipv6_enable", 1)) {
    add_servers(list, "ipv6_dns", true);
    add_servers(list, "ipv6_get_dns", true);
  }
  return list;
}

void free_dns_list(dns_lists *list) { std::free(list); }

// ---------------------------------------------------------------------------
// Resolver files.

namespace {

// Domains follow the same rule as servers.
void add_domains(std::vector<std::string> *domains, const char *key) {
  const char *value = nvram_safe_get(key);
  if (has_control_chars(value)) {
    orvane_loginfo("dns", "%s: ignoring a value with control characters", key);
    return;
  }
  for (const std::string &word : split_words(value, " ")) {
    if (!sv_valid_domain(word)) {
      if (!word.empty()) orvane_loginfo("dns", "%s: ignoring an invalid domain name", key);
      continue;
    }
    bool seen = false;
    for (const std::string &d : *domains) seen = seen || d == word;
    if (!seen && domains->size() < 6) domains->push_back(word);  // resolv.conf takes six
  }
}

}  // namespace

resolv_files render_resolv() {
  resolv_files out;
  dns_lists *list = get_dns_list(1);
  std::string servers;
  for (int i = 0; i < list->num_servers; ++i)
    servers += std::string("nameserver ") + list->dns_server[i].ip + "\n";
  free_dns_list(list);
  out.dnsmasq = servers;

  std::vector<std::string> domains;
  add_domains(&domains, "wan_domain");
  add_domains(&domains, "wan_get_domain");
  if (nvram_matchi("ipv6_enable", 1)) add_domains(&domains, "ipv6_get_domain");
  if (!domains.empty()) {
    out.conf = "search";
    for (const std::string &d : domains) out.conf += " " + d;
    out.conf += "\n";
  }
  bool local = nvram_matchi("dnsmasq_enable", 1) && !nvram_match("dns_dnsmasq", "0");
  out.conf += local ? std::string("nameserver 127.0.0.1\n") : servers;
  return out;
}

int dns_to_resolv() {
  resolv_files files = render_resolv();
  int r = 0;
  // The DNS server re-reads its upstream list whenever the file changes.
  if (write_file_if_changed("/tmp/resolv.dnsmasq", files.dnsmasq) < 0) r = -1;
  if (write_file_if_changed("/tmp/resolv.conf", files.conf) < 0) r = -1;
  return r;
}
