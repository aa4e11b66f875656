// The protocol branches of the WAN start.  PPPoE writes its options file
// here; PPTP writes the secrets files (its options and the L2TP and dual-
// access sessions belong to the PPP session code).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "firewall/firewall.h"
#include "framework/daemon_control.h"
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

namespace {

// Longest part of a PPP credential that is used, in bytes; credential() cuts a longer stored value
// without a message.
constexpr size_t kCredentialMax = 79;

std::string credential(const char *key) { return std::string(nvram_safe_get(key)).substr(0, kCredentialMax); }

// Checks the whole stored values, before credential() cuts them. The secrets files hold one entry
// per line, so a line break inside a name or password would split the entry.
bool credentials_ok() {
  if (!has_control_chars(nvram_safe_get("ppp_username")) && !has_control_chars(nvram_safe_get("ppp_passwd")))
    return true;
  orvane_loginfo("wan", "the PPP user name or password holds control characters: not dialling");
  return false;
}

// <base>.000<vid>, created when missing.
std::string ensure_vlan(const std::string &base, int vid) {
  char name[32];
  // Zero-pads the id to four digits: base eth0 and vid 7 give eth0.0007.
  std::snprintf(name, sizeof name, "%s.%04d", base.c_str(), vid);
  if (!ifexists(name)) {
    // DEV_PLUS_VID makes vconfig use that same padded form. Under another naming type the new
    // interface would not match name, and the ifconfig below would miss it.
    eval_va("vconfig", "set_name_type", "DEV_PLUS_VID");
    eval_va("vconfig", "add", base, std::to_string(vid));
    ifconfig(name, IFUP, nullptr, nullptr);
  }
  return name;
}

// The VDSL VLANs; returns the interface PPPoE runs on.
std::string pppoe_interface(const WanStart &w) {
  // A port whose name starts with "vlan" is itself a VLAN, so the tagged interfaces are built on
  // eth0 instead: vlan2 gives eth0.0007, while eth1 gives eth1.0007.
  std::string base = w.port.rfind("vlan", 0) == 0 ? std::string("eth0") : w.port;
  if (!nvram_matchi("wan_vdsl", 1)) {
    // With VDSL off, VLANs left from an earlier VDSL start are removed, and PPPoE runs on the port
    // itself, not on base.
    for (const char *suffix : {".0007", ".0008"})
      if (ifexists((base + suffix).c_str())) eval_va("vconfig", "rem", base + suffix);
    return w.port;
  }
  // IPTV on VLAN 8 gets its own DHCP client. Its own pidfile and script keep it apart from the
  // main WAN client, which is the one started with null for both.
  if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("dtag_bng", 0)) {
    std::string tv = ensure_vlan(base, 8);
    nvram_set("tvnicfrom", tv.c_str());
    symlink_force("/sbin/rc", "/tmp/dhcpc_tv");
    start_dhcpc(tv.c_str(), "/var/run/udhcpc_tv.pid", "/tmp/dhcpc_tv");
  }
  return ensure_vlan(base, 7);
}

// Has to run before pppd starts: pppd reports the link through ip-up and ip-down, and both names
// lead to /sbin/rc. Files left by the previous session are removed here too.
void link_ppp_hooks() {
  symlink_force("/sbin/rc", PPP_DIR "/ip-up");
  symlink_force("/sbin/rc", PPP_DIR "/ip-down");
  for (const char *f : {PPP_DIR "/log", PPP_DIR "/connect-log", PPP_DIR "/set-pppoepid"}) unlink(f);
}

// Up to attempts tries, one second apart; perror(ifname) on all but the last.
bool read_address(const char *ifname, bool peer, char *out, size_t size) {
  for (int i = 0; i < 4; i++) {
    bool ok = peer ? get_peer_addr(ifname, out, size) != nullptr
                   : getifaddr(out, size, ifname, AF_INET, 0) != nullptr;
    if (ok) return true;
    if (i < 3) {
      perror(ifname);
      sleep(1);
    }
  }
  return false;
}

// Carries on after six failed tries to raise ppp0, and wan_done runs in every case. An address
// that cannot be read leaves the key's previous value in place.
void complete_on_demand() {
  for (int i = 0; i < 6 && ifconfig("ppp0", IFUP, nullptr, nullptr) != 0; i++) sleep(1);
  char ip[64];
  if (read_address("ppp0", false, ip, sizeof ip)) nvram_set("wan_ipaddr", ip);
  nvram_set("wan_netmask", "255.255.255.255");
  if (read_address("ppp0", true, ip, sizeof ip)) nvram_set("wan_gateway", ip);
  wan_done("ppp0");
  // When the start was asked for by action_service, the link is dialled now instead of waiting for
  // traffic. The key is cleared so that the next start does not dial again.
  if (nvram_match("action_service", "start_pppoe")) {
    sleep(3);
    start_force_to_dial();
    nvram_unset("action_service");
  }
}

// Notes are logged even when rendering fails. A failure with an empty why returns false silently
// and leaves the existing options file alone.
bool write_pppoe_options(const std::string &nic) {
  std::string text, why;
  std::vector<std::string> notes;
  bool ok = render_pppoe_options(store_lookup(), nic, text, why, &notes);
  for (const std::string &n : notes) orvane_loginfo("wan", "%s", n.c_str());
  if (!ok) {
    if (!why.empty()) orvane_loginfo("wan", "%s: PPPoE not started", why.c_str());
    if (!why.empty()) unlink(PPPOE_OPTIONS);  // no stale file for a later dial
    return false;
  }
  if (write_file_atomic(PPPOE_OPTIONS, text, 0600) != 0) {
    perror(PPPOE_OPTIONS);
    return false;
  }
  return true;
}

void set_iptv_source() {
  if (nvram_matchi("pptp_iptv", 1))
    nvram_set("tvnicfrom", nvram_safe_get("wan_iface"));
  else
    nvram_unset("tvnicfrom");
}

// The server list is fetched anew on each call, so a removal matches the earlier additions only
// while get_dns_list returns the same servers.
void dns_host_routes(const char *ifname, const char *gateway, bool add) {
  dns_lists *list = get_dns_list(0);
  for (int i = 0; i < list->num_servers; i++) {
    if (add)
      route_add(ifname, 0, list->dns_server[i].ip, gateway, "255.255.255.255");
    else
      route_del(ifname, 0, list->dns_server[i].ip, gateway, "255.255.255.255");
  }
  free_dns_list(list);
}

// PAP and CHAP get the same line, since the peer decides which of them is used. The first failed
// write ends the loop, so pap-secrets may already be new when chap-secrets fails.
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
  // The default route was needed only for the lookup. It goes before pppd starts, so that it does
  // not compete with the tunnel's own.
  route_del(port, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
  dns_host_routes(port, gw.c_str(), false);
  nvram_set("pptp_server_ip", server);
  // Keeps the tunnel's own packets on the underlay once the default route points into the tunnel.
  if (gw != "0.0.0.0") route_add(port, 0, server, gw.c_str(), "255.255.255.255");
}

void pptp_dhcp_underlay(const WanStart &w, const std::string &user) {
  nvram_set("wan_get_dns", "");
  // Cleared before the client starts; a 1 left from an earlier lease would end the wait below at
  // once.
  nvram_unset("dhcpc_done");
  start_dhcpc(w.port.c_str(), nullptr, nullptr);
  // Waits at most 60 seconds. After a timeout the start goes on just as it does with a lease.
  for (int i = 0; i < 60 && !nvram_matchi("dhcpc_done", 1); i++) sleep(1);
  stop_dhcpc();
  // Names the server by address, replacing the options that a first start wrote with the server's
  // name.
  write_pptp_options(nvram_safe_get("pptp_server_ip"), user.c_str());
}

}  // namespace

void wan_start_pppoe(WanStart &w, int redial) {
  std::string nic = pppoe_interface(w);
  if (!ensure_ppp_dir()) return;
  // The result is tested only after the hooks are linked. On failure the function returns before
  // the running sessions are stopped.
  bool written = write_pppoe_options(nic);
  link_ppp_hooks();
  if (!written) return;
  stop_dhcpc();
  stop_pptp();
  stop_process("pppd", "PPP daemon");
  start_pppmodules();
  log_eval_va("pppd", "file", PPPOE_OPTIONS);
  if (nvram_matchi("ppp_demand", 1))
    complete_on_demand();
  else if (redial == 0)
    start_redial();
}

void wan_start_pppoe_dual(WanStart &w, int redial) {
  set_iptv_source();
  // With DHCP only the client is started here; the session follows from the lease's event.
  if (nvram_matchi("pptp_use_dhcp", 1)) {
    nvram_set("wan_get_dns", "");
    start_dhcpc(w.port.c_str(), nullptr, nullptr);
    return;
  }
  std::string ifname = !w.station.empty() ? w.station : std::string(nvram_safe_get("wan_iface"));
  std::string gw = nvram_safe_get("pptp_wan_gateway_static");
  ifconfig(ifname.c_str(), IFUP, nvram_safe_get("wan_ipaddr_static"), nvram_safe_get("wan_netmask_static"));
  dns_to_resolv();
  dns_host_routes(ifname.c_str(), gw.c_str(), true);
  // The port keeps the DNS host routes but no default route through this gateway.
  route_del(ifname.c_str(), 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
  start_firewall();
  start_pppoe_dual(redial);
}

void wan_start_pptp(WanStart &w, int redial) {
  set_iptv_source();
  stop_dhcpc();
  stop_pppoe();
  stop_vpn_modules();
  // By now the DHCP client and PPPoE are stopped, so refused credentials leave them down.
  if (!credentials_ok()) return;
  std::string user = credential("ppp_username"), pass = credential("ppp_passwd");
  // A redial skips this block and relies on the modules, options and secrets that the first start
  // left.
  if (redial == 0) {
    start_pppmodules();
    insmod("gre pptp");
    write_pptp_options(nvram_safe_get("pptp_server_name"), user.c_str());
    if (!ensure_ppp_dir() || !write_secrets(user, pass)) return;
    if (writeprocsysnet("ipv4/ip_forward", "1") != 0) perror("/proc/sys/net/ipv4/ip_forward");
  }
  nvram_set("pptp_ifname", w.port.c_str());
  if (nvram_matchi("pptp_use_dhcp", 1))
    pptp_dhcp_underlay(w, user);
  else
    pptp_static_underlay(w);
  pid_t pid = 0;
  const char *pppd[] = {"pppd", "file", PPP_DIR "/options.pptp", nullptr};
  _log_evalpid(pppd, nullptr, 0, &pid);
  if (nvram_matchi("ppp_demand", 1)) {
    // Dials at once when a start was requested; otherwise the activity daemon watches the LAN,
    // provided its interface name is valid.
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
  if (nvram_matchi("l2tp_use_dhcp", 1)) {
    nvram_set("wan_get_dns", "");
    start_dhcpc(w.port.c_str(), nullptr, nullptr);
  } else {
    start_l2tp(redial);
  }
}

// No lease or ip-up event follows a static start, so wan_done is called directly, after the
// address is set because it reads and routes by it.
void wan_start_static(WanStart &w) {
  ifconfig(w.face.c_str(), IFUP, nvram_safe_get("wan_ipaddr"), nvram_safe_get("wan_netmask"));
  wan_done(w.face.c_str());
  log_eval_va("gratarp", w.face);
}
