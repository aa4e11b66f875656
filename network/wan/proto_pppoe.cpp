// The PPPoE family: PPPoE (options file, VDSL VLANs, dial on demand) and
// dual-access PPPoE (a PPPoE session over a separately addressed underlay;
// the session itself belongs to the PPP session code).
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
#include "framework/service_ops.h"
#include "network/common/wanquery.h"
#include "network/common/wanstate.h"
#include "network/wan/wan.h"
#include "network/wan/wan_internal.h"

namespace {

// <base>.000<vid>, created when missing.
std::string ensure_vlan(const std::string &base, int vid) {
  char name[32];
  std::snprintf(name, sizeof name, "%s.%04d", base.c_str(), vid);
  if (!ifexists(name)) {
    eval_va("vconfig", "set_name_type", "DEV_PLUS_VID");
    eval_va("vconfig", "add", base, std::to_string(vid));
    ifconfig(name, IFUP, nullptr, nullptr);
  }
  return name;
}

// The VDSL VLANs; returns the interface PPPoE runs on.
std::string pppoe_interface(const WanStart &w) {
  std::string base = w.port.rfind("vlan", 0) == 0 ? std::string("eth0") : w.port;
  if (!nvram_matchi("wan_vdsl", 1)) {
    for (const char *suffix : {".0007", ".0008"})
      if (ifexists((base + suffix).c_str())) eval_va("vconfig", "rem", base + suffix);
    return w.port;
  }
  if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("dtag_bng", 0)) {
    std::string tv = ensure_vlan(base, 8);
    nvram_set("tvnicfrom", tv.c_str());
    symlink_force("/sbin/rc", "/tmp/dhcpc_tv");
    start_dhcpc(tv.c_str(), "/var/run/udhcpc_tv.pid", "/tmp/dhcpc_tv");
  }
  return ensure_vlan(base, 7);
}

void link_ppp_hooks() {
  symlink_force("/sbin/rc", PPP_DIR "/ip-up");
  symlink_force("/sbin/rc", PPP_DIR "/ip-down");
  for (const char *f : {PPP_DIR "/log", PPP_DIR "/connect-log", PPP_DIR "/set-pppoepid"}) unlink(f);
}

// The interface's own (or its peer's) address: four tries one second apart,
// perror(ifname) after each failure but the last.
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

void complete_on_demand() {
  for (int i = 0; i < 6 && ifconfig("ppp0", IFUP, nullptr, nullptr) != 0; i++) sleep(1);
  char ip[64];
  if (read_address("ppp0", false, ip, sizeof ip)) nvram_set("wan_ipaddr", ip);
  nvram_set("wan_netmask", "255.255.255.255");
  if (read_address("ppp0", true, ip, sizeof ip)) nvram_set("wan_gateway", ip);
  wan_done("ppp0");
  if (nvram_match("action_service", "start_pppoe")) {
    sleep(3);
    start_force_to_dial();
    nvram_unset("action_service");
  }
}

bool write_pppoe_options(const WanStart &w, const std::string &nic) {
  Rendered r = render_pppoe_options(store_view(), PppoeFacts{nic, w.session_mtu});
  log_skips("wan", r);
  if (r.text.empty()) {
    orvane_loginfo("wan", "PPPoE not started");
    unlink(PPPOE_OPTIONS);  // no stale file for a later dial
    return false;
  }
  if (write_file_atomic(PPPOE_OPTIONS, r.text, 0600) != 0) {
    perror(PPPOE_OPTIONS);
    return false;
  }
  return true;
}

}  // namespace

void wan_start_pppoe(WanStart &w, int redial) {
  std::string nic = pppoe_interface(w);
  if (!ensure_ppp_dir()) return;
  bool written = write_pppoe_options(w, nic);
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
  if (start_dhcp_underlay(w)) return;
  std::string ifname = !w.station.empty() ? w.station : std::string(nvram_safe_get("wan_iface"));
  std::string gw = nvram_safe_get("pptp_wan_gateway_static");
  ifconfig(ifname.c_str(), IFUP, nvram_safe_get("wan_ipaddr_static"), nvram_safe_get("wan_netmask_static"));
  dns_to_resolv();
  dns_host_routes(ifname.c_str(), gw.c_str(), true);
  route_del(ifname.c_str(), 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
  start_firewall();
  start_pppoe_dual(redial);
}

void wan_lease_pppoe_dual_underlay(const char *) {
  dns_to_resolv();
  start_firewall();
  start_pppoe_dual(0);
}
