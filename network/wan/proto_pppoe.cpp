// The PPPoE family: PPPoE (options file, VDSL VLANs, dial on demand) and
// the underlay of dual-access PPPoE (a PPPoE session over a separately
// addressed underlay; the session itself is in pppoe_sessions.cpp).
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
#include "network/wan/ppp.h"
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

// The VLANs of VDSL are made on eth0 when the port is a switch VLAN.
std::string vdsl_base(const std::string &port) {
  return port.rfind("vlan", 0) == 0 ? std::string("eth0") : port;
}

void remove_vdsl_vlans(const std::string &base) {
  for (const char *suffix : {".0007", ".0008"})
    if (ifexists((base + suffix).c_str())) eval_va("vconfig", "rem", base + suffix);
}

// The VDSL VLANs; returns the interface PPPoE runs on.
std::string pppoe_interface(const WanStart &w) {
  std::string base = vdsl_base(w.port);
  if (!nvram_matchi("wan_vdsl", 1)) {
    remove_vdsl_vlans(base);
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

// The hook links, and no log of an earlier session.
void prepare_ppp_dir() {
  link_ppp_hooks();
  for (const char *f : {PPP_DIR "/log", PPP_DIR "/connect-log", PPP_DIR "/set-pppoepid"}) unlink(f);
}

bool write_pppoe_options(const PppoeFacts &facts) {
  Rendered r = render_pppoe_options(store_view(), facts);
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

// Writes the options, links the hooks and starts pppd on them in place of
// any other session (the running pppd is stopped as description).  false
// when the options could not be written: nothing is started then.
bool run_pppoe_session(const PppoeFacts &facts, const char *description) {
  if (!ensure_ppp_dir()) return false;
  bool written = write_pppoe_options(facts);
  prepare_ppp_dir();
  if (!written) return false;
  stop_dhcpc();
  stop_pptp();
  stop_process("pppd", description);
  start_pppmodules();
  log_eval_va("pppd", "file", PPPOE_OPTIONS);
  return true;
}

}  // namespace

void wan_start_pppoe(WanStart &w, int redial) {
  std::string nic = pppoe_interface(w);
  if (!run_pppoe_session(PppoeFacts{nic, w.session_mtu}, "PPP daemon")) return;
  if (nvram_matchi("ppp_demand", 1)) {
    complete_demand_link("ppp0", "wan_ipaddr", "wan_netmask", "wan_gateway");
    if (nvram_match("action_service", "start_pppoe")) {
      sleep(3);
      start_force_to_dial();
      nvram_unset("action_service");
    }
  } else if (redial == 0) {
    start_redial();
  }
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

void start_pppoe_dual(int redial) {
  std::string link = ppp_link_interface();
  stop_pppoe();
  stop_pptp();
  stop_l2tp();
  stop_pppoe_dual();
  if (nvram_match("pptp_use_dhcp", "0") && !link.empty())
    ifconfig(link.c_str(), IFUP, nvram_safe_get("wan_ipaddr_static"), nvram_safe_get("wan_netmask_static"));
  // The session runs on wan_ifname itself: no VDSL VLANs here.
  std::string port = nvram_safe_get("wan_ifname");
  if (!sv_valid_ifname(port)) {
    orvane_loginfo("wan", "wan_ifname is not a valid interface name: PPPoE not started");
    return;
  }
  remove_vdsl_vlans(vdsl_base(port));
  int session_mtu = clamp_wan_mtu(WanMtu::Pppoe, nvram_geti("mtu_enable"), nvram_geti("wan_mtu")).session_mtu;
  if (!run_pppoe_session(PppoeFacts{port, session_mtu, true}, "daemon")) return;
  if (redial != 1) start_redial();
  // The underlay's routes and services now; pppd's ip-up completes the
  // session later.  Before the session's first ip-up there is no PPP
  // interface yet: the underlay's port stands in for it.
  const char *ppp = nvram_safe_get("pppoe_ifname");
  wan_done(sv_valid_ifname(ppp) ? ppp : link.c_str());
}

void stop_pppoe() {
  unlink(PPP_LINK_FILE);
  stop_process("pppd", "pppoe process");
  if (!nvram_matchi("wan_vdsl", 1)) return;
  const char *iface = nvram_safe_get("wan_iface");
  if (!sv_valid_ifname(iface)) return;
  ifconfig(iface, 0, nullptr, nullptr);
  eval_va("vconfig", "rem", iface);
}

void stop_pppoe_dual() {
  unlink(PPP_LINK_FILE);
  stop_process("pppd", "pppoe daemon");
}
