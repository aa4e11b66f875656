// The tunnel family: PPTP (secrets, forwarding, the server reached over a
// static or DHCP underlay) and L2TP, and the underlay helpers dual-access
// PPPoE shares.  The sessions themselves (the PPTP options file, xl2tpd)
// belong to the PPP session code.
#include <unistd.h>

#include <cstring>

#include "firewall/firewall.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "network/common/wanquery.h"
#include "network/common/wanstate.h"
#include "network/wan/wan.h"
#include "network/wan/wan_internal.h"
#include "wireless/radio_services.h"

namespace {

constexpr size_t kCredentialMax = 79;
constexpr char kHostMask[] = "255.255.255.255";

std::string credential(const char *key) { return std::string(nvram_safe_get(key)).substr(0, kCredentialMax); }

bool credentials_ok() {
  if (!has_control_chars(nvram_safe_get("ppp_username")) && !has_control_chars(nvram_safe_get("ppp_passwd")))
    return true;
  orvane_loginfo("wan", "the PPP user name or password holds control characters: not dialling");
  return false;
}

bool write_secrets(const std::string &user, const std::string &pass) {
  std::string line = ppp_secrets_line(user, pass);
  for (const char *path : {PPP_DIR "/pap-secrets", PPP_DIR "/chap-secrets"}) {
    if (write_file_atomic(path, line, 0600) != 0) {
      perror(path);
      return false;
    }
  }
  return true;
}

// The static underlay of PPTP: the server's name is resolved through a
// temporary default route via the underlay gateway.
void pptp_static_underlay(const WanStart &w) {
  const char *port = w.port.c_str();
  std::string gw = nvram_safe_get("pptp_wan_gateway");
  ifconfig(port, IFUP, nvram_safe_get("wan_ipaddr"), nvram_safe_get("wan_netmask"));
  dns_to_resolv();
  dns_host_routes(port, gw.c_str(), true);
  route_add(port, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
  char server[64];
  getIPFromName(nvram_safe_get("pptp_server_name"), server, sizeof server);
  route_del(port, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
  dns_host_routes(port, gw.c_str(), false);
  nvram_set("pptp_server_ip", server);
  if (gw != "0.0.0.0") route_add(port, 0, server, gw.c_str(), kHostMask);
}

void pptp_dhcp_underlay(const WanStart &w, const std::string &user) {
  nvram_unset("dhcpc_done");
  start_dhcp_underlay(w);
  for (int i = 0; i < 60 && !nvram_matchi("dhcpc_done", 1); i++) sleep(1);
  stop_dhcpc();
  write_pptp_options(nvram_safe_get("pptp_server_ip"), user.c_str());
}

// The network of address under mask: the kernel refuses a route whose
// destination has host bits.
std::string network_under(const char *address, const char *mask) {
  auto a = Ipv4::parse(address);
  auto m = Ipv4::parse(mask);
  if (!a || !m) return address;
  return Ipv4{a->value & m->value}.text();
}

}  // namespace

void dns_host_routes(const char *ifname, const char *gateway, bool add) {
  dns_lists *list = get_dns_list(0);
  for (int i = 0; i < list->num_servers; i++) {
    if (add)
      route_add(ifname, 0, list->dns_server[i].ip, gateway, kHostMask);
    else
      route_del(ifname, 0, list->dns_server[i].ip, gateway, kHostMask);
  }
  free_dns_list(list);
}

void keep_gateway_copy() {
  if (nvram_exists("wan_gateway"))
    nvram_set("wan_gateway_buf", nvram_safe_get("wan_gateway"));
  else
    nvram_unset("wan_gateway_buf");
}

void resolve_server(const char *name_key, const char *ip_key) {
  char ip[64];
  getIPFromName(nvram_safe_get(name_key), ip, sizeof ip);
  if (std::strcmp(ip, "0.0.0.0") != 0) nvram_set(ip_key, ip);
}

bool start_dhcp_underlay(const WanStart &w) {
  if (!wan_lease_is_underlay(*w.protocol)) return false;
  nvram_set("wan_get_dns", "");
  start_dhcpc(w.port.c_str(), nullptr, nullptr);
  return true;
}

void set_iptv_source() {
  if (nvram_matchi("pptp_iptv", 1))
    nvram_set("tvnicfrom", nvram_safe_get("wan_iface"));
  else
    nvram_unset("tvnicfrom");
}

void wan_start_pptp(WanStart &w, int redial) {
  set_iptv_source();
  stop_dhcpc();
  stop_pppoe();
  stop_vpn_modules();
  if (!credentials_ok()) return;
  std::string user = credential("ppp_username"), pass = credential("ppp_passwd");
  if (redial == 0) {
    start_pppmodules();
    insmod("gre pptp");
    write_pptp_options(nvram_safe_get("pptp_server_name"), user.c_str());
    if (!ensure_ppp_dir() || !write_secrets(user, pass)) return;
    if (writeprocsysnet("ipv4/ip_forward", "1") != 0) perror("/proc/sys/net/ipv4/ip_forward");
  }
  nvram_set("pptp_ifname", w.port.c_str());
  if (wan_lease_is_underlay(*w.protocol))
    pptp_dhcp_underlay(w, user);
  else
    pptp_static_underlay(w);
  pid_t pid = 0;
  const char *pppd[] = {"pppd", "file", PPP_DIR "/options.pptp", nullptr};
  _log_evalpid(pppd, nullptr, 0, &pid);
  if (nvram_matchi("ppp_demand", 1)) {
    if (nvram_match("action_service", "start_pptp") || nvram_match("action_service", "start_l2tp")) {
      start_force_to_dial();
      nvram_unset("action_service");
    } else if (sv_valid_ifname(nvram_safe_get("lan_ifname"))) {
      const char *listen[] = {"listen", nvram_safe_get("lan_ifname"), nullptr};
      _evalpid(listen, nullptr, 0, &pid);
    }
  }
  stop_wland();
  stop_firewall();
  start_firewall();
  start_wland();
}

void wan_start_l2tp(WanStart &w, int redial) {
  set_iptv_source();
  if (!start_dhcp_underlay(w)) start_l2tp(redial);
}

// The PPTP underlay's lease: DNS servers and the tunnel server routed via
// the lease's gateway; the session is started by the waiting WAN start.
void wan_lease_pptp_underlay(const char *ifname) {
  dns_to_resolv();
  std::string gateway = nvram_safe_get("wan_gateway");
  dns_host_routes(ifname, gateway.c_str(), true);
  route_add(ifname, 0, "0.0.0.0", gateway.c_str(), "0.0.0.0");
  keep_gateway_copy();
  resolve_server("pptp_server_name", "pptp_server_ip");
  const char *server = nvram_safe_get("pptp_server_ip");
  if (nvram_match("wan_gateway", "0.0.0.0") || nvram_match("wan_netmask", "0.0.0.0"))
    route_add(ifname, 0, server, nvram_safe_get("wan_gateway_buf"), kHostMask);
  else
    route_add(ifname, 0, network_under(server, nvram_safe_get("wan_netmask")).c_str(), gateway.c_str(),
              nvram_safe_get("wan_netmask"));
}

// The L2TP underlay's lease: no default route, the server via the gateway.
void wan_lease_l2tp_underlay(const char *ifname) {
  dns_to_resolv();
  std::string gateway = nvram_safe_get("wan_gateway");
  dns_host_routes(ifname, gateway.c_str(), true);
  keep_gateway_copy();
  resolve_server("l2tp_server_name", "l2tp_server_ip");
  route_del(ifname, 0, gateway.c_str(), nullptr, kHostMask);
  route_add(ifname, 0, nvram_safe_get("l2tp_server_ip"), nvram_safe_get("wan_gateway_buf"), kHostMask);
  start_firewall();
  start_l2tp_boot();
}
