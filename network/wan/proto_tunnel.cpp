// The tunnel family: PPTP (secrets, forwarding, the server reached over a
// static or DHCP underlay) and L2TP, and the underlay helpers dual-access
// PPPoE shares.  The sessions themselves (the PPTP options file, xl2tpd)
// are in pptp.cpp and l2tp.cpp.
#include <unistd.h>

#include <cstring>
#include <optional>

#include "firewall/firewall.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "network/common/wanquery.h"
#include "network/common/wanstate.h"
#include "network/wan/ppp.h"
#include "network/wan/wan.h"
#include "network/wan/wan_internal.h"
#include "wireless/radio_services.h"

namespace {

constexpr char kHostMask[] = "255.255.255.255";

// The credentials, or nothing (logged) when the session cannot use them; the
// files of an earlier start are removed then, so that a reconnect does not
// dial with them.
std::optional<PppCredentials> tunnel_credentials() {
  std::string why;
  auto cred = ppp_credentials(store_view(), "ppp_username", "ppp_passwd", &why);
  if (cred) return cred;
  orvane_loginfo("wan", "%s: not dialling", why.c_str());
  for (const char *f : {PPTP_OPTIONS, PAP_SECRETS, CHAP_SECRETS}) unlink(f);
  return std::nullopt;
}

// Obtains the underlay address by DHCP and waits for the lease for up to 60 one-second polls. A
// timeout isn't treated as an error: the options are written either way, and the caller then
// decides by the options file whether pppd runs.
void pptp_dhcp_underlay(const WanStart &w, const std::string &user) {
  // Cleared before the client starts, because a 1 left by an earlier lease would end the wait at
  // once.
  nvram_unset("dhcpc_done");
  start_dhcp_underlay(w);
  for (int i = 0; i < 60 && !nvram_matchi("dhcpc_done", 1); i++) sleep(1);
  stop_dhcpc();
  // The lease handler has stored the resolved server by now, so the options name the address in
  // place of the host name written on a first start. On a redial this is the only write of the
  // options.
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

// Puts the same line in both secrets files, readable by the owner only. It stops at the first
// failure, so false can mean that the PAP file is new and the CHAP file is not.
bool write_ppp_secrets(const PppCredentials &cred) {
  if (!ensure_ppp_dir()) return false;
  std::string line = ppp_secrets_line(cred.user, cred.password);
  for (const char *path : {PAP_SECRETS, CHAP_SECRETS}) {
    if (write_file_atomic(path, line, 0600) != 0) {
      perror(path);
      return false;
    }
  }
  return true;
}

void tunnel_static_underlay(const char *port, const char *gateway_key, const char *name_key,
                            const char *ip_key) {
  std::string gw = nvram_safe_get(gateway_key);
  ifconfig(port, IFUP, nvram_safe_get("wan_ipaddr"), nvram_safe_get("wan_netmask"));
  dns_to_resolv();
  dns_host_routes(port, gw.c_str(), true);
  // A temporary default route, there only for the name lookup. It and the DNS host routes go again
  // once the server is resolved, which leaves just the host route to the server.
  route_add(port, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
  char server[64];
  getIPFromName(nvram_safe_get(name_key), server, sizeof server);
  route_del(port, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
  dns_host_routes(port, gw.c_str(), false);
  nvram_set(ip_key, server);
  if (gw != "0.0.0.0") route_add(port, 0, server, gw.c_str(), kHostMask);
}

void dns_host_routes(const char *ifname, const char *gateway, bool add) {
  dns_lists *list = get_dns_list(0);
  for (int i = 0; i < list->num_servers; i++) {
    if (add)
      route_add(ifname, 0, list->dns_server[i].ip, gateway, kHostMask);
    else
      route_del(ifname, 0, list->dns_server[i].ip, gateway, kHostMask);
  }
  // The list belongs to this function, which must free it after the last route.
  free_dns_list(list);
}

void keep_gateway_copy() {
  // Without a gateway the copy is unset too, so the lease handlers can't route through an old one.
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

// Returns true when the DHCP client was started, and the lease handler then carries on. On false
// nothing was touched and the caller sets up the static underlay.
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
  auto cred = tunnel_credentials();
  if (!cred) return;
  // A redial skips this block and relies on the modules, secrets and forwarding of the first
  // start. The credentials are still checked every time.
  if (redial == 0) {
    start_pppmodules();
    insmod("gre pptp");
    write_pptp_options(nvram_safe_get("pptp_server_name"), cred->user.c_str());
    if (!write_ppp_secrets(*cred)) return;
    if (writeprocsysnet("ipv4/ip_forward", "1") != 0) perror("/proc/sys/net/ipv4/ip_forward");
  }
  nvram_set("pptp_ifname", w.port.c_str());
  if (wan_lease_is_underlay(*w.protocol))
    pptp_dhcp_underlay(w, cred->user);
  else
    tunnel_static_underlay(w.port.c_str(), "pptp_wan_gateway", "pptp_server_name", "pptp_server_ip");
  // write_pptp_options returns no result, but it removes the file when it refuses the settings, so
  // a missing file means there is nothing to dial with.
  if (!f_exists(PPTP_OPTIONS)) {
    orvane_loginfo("wan", "no %s: pppd not started", PPTP_OPTIONS);
    return;
  }
  pid_t pid = 0;
  const char *pppd[] = {"pppd", "file", PPTP_OPTIONS, nullptr};
  _log_evalpid(pppd, nullptr, 0, &pid);
  if (nvram_matchi("ppp_demand", 1)) {
    if (nvram_match("action_service", "start_pptp") || nvram_match("action_service", "start_l2tp")) {
      start_force_to_dial();
      // Cleared once used, so that a later start doesn't force a dial again.
      nvram_unset("action_service");
    } else {
      start_listen();
    }
  }
  stop_wland();
  stop_firewall();
  start_firewall();
  start_wland();
}

void wan_start_l2tp(WanStart &w, int redial) {
  set_iptv_source();
  // With a DHCP underlay the session isn't started here: wan_lease_l2tp_underlay does it when the
  // lease arrives.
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
  // Read only after resolve_server, which may have just replaced the stored address.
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
  // The host route keeps the tunnel's own packets on the underlay, so it has to be in place before
  // the session starts below.
  route_add(ifname, 0, nvram_safe_get("l2tp_server_ip"), nvram_safe_get("wan_gateway_buf"), kHostMask);
  start_firewall();
  start_l2tp_boot();
}
