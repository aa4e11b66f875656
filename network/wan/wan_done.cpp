// WAN completion and teardown.
//
// wan_done(ifname) runs every time the WAN interface gets its address
// (static start, DHCP bound with a new lease, pppd's ip-up, dial on demand):
// default route, tunnel host routes, resolver files, IPv6, static routes,
// then every service that depends on the WAN address, the firewall last but
// one and the WAN services (process monitor, dynamic DNS) last.  wanup=1 and
// /tmp/.wanuptime are the signs that the WAN is up; stop_wan clears them
// first thing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "firewall/firewall.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "framework/user_scripts.h"
#include "network/common/lanquery.h"
#include "network/common/wan_protocols.h"
#include "network/common/wanquery.h"
#include "network/common/wanstate.h"
#include "network/ipv6/ipv6.h"
#include "network/lan/lan.h"
#include "network/wan/duallink.h"
#include "network/wan/igmprt.h"
#include "network/wan/ppp.h"
#include "network/wan/wan.h"
#include "network/wan/wan_internal.h"
#include "services/ddns/ddns.h"
#include "services/dhcpfwd/dhcpfwd.h"
#include "services/dnsmasq/dnsmasq.h"
#include "services/openvpn/openvpn.h"
#include "services/routing/routing.h"
#include "services/small_daemons.h"
#include "wireless/radio_services.h"

namespace {

bool proto_is(const char *p) { return nvram_match("wan_proto", p); }

void clear_old_routes(const char *ifname) {
  if (proto_is("l2tp")) clear_routes(nvram_safe_get("wan_ifname"));
  clear_routes(ifname);
  if ((proto_is("pppoe") || proto_is("pppoe_dual")) && check_wan_link(1))
    clear_routes(nvram_safe_get("wan_ifname_1"));
}

// A gateway outside the WAN's own network (a /32 address, as ISPs hand
// out) is reached on the link: the kernel refuses a route via it until a
// host route to it exists.  PPP links reach their peer already.
void on_link_route(const WanProtocol &p, const char *ifname, Ipv4 gateway) {
  if (p.ppp) return;
  auto address = Ipv4::parse(nvram_safe_get(p.address_key));
  auto netmask = Ipv4::parse(nvram_safe_get("wan_netmask"));
  if (!address || !netmask) return;
  auto own = Prefix4::from_netmask(*address, *netmask);
  // "replace": a completion that runs again finds the route in place.
  if (own && !own->contains(gateway) && sv_valid_ifname(ifname))
    eval_va("ip", "route", "replace", gateway.text(), "dev", ifname);
}

// The default route via the protocol's gateway.  false when one was due
// and could not be added: the WAN is then not reported up.
bool default_route(const char *ifname) {
  if (proto_is("disabled")) return true;
  const WanProtocol &p = current_wan_protocol();
  const char *gateway = nvram_safe_get(p.gateway_key);
  if (!std::strcmp(gateway, "0.0.0.0")) return true;
  if (auto gw = Ipv4::parse(gateway)) on_link_route(p, ifname, *gw);
  int attempts = p.demand_retry && nvram_matchi("ppp_demand", 1) ? 6 : 1;
  for (int i = 0; i < attempts; i++) {
    if (route_add(ifname, 0, "0.0.0.0", gateway, "0.0.0.0") == 0) return true;
    if (i + 1 < attempts) sleep(1);
  }
  return false;
}

void tunnel_host_routes() {
  const char *via = nvram_safe_get("wan_iface");
  const char *host = "255.255.255.255";
  if (proto_is("pptp")) {
    route_del(via, 0, nvram_safe_get("wan_gateway"), nullptr, host);
    route_del(via, 0, nvram_safe_get("pptp_server_ip"), nullptr, host);
    route_add(via, 0, nvram_safe_get("pptp_get_ip"), nullptr, host);
  } else if (proto_is("l2tp")) {
    route_del(via, 0, nvram_safe_get("wan_gateway"), nullptr, host);
    route_add(via, 0, nvram_safe_get("l2tp_get_ip"), nullptr, host);
    if (nvram_matchi("l2tp_use_dhcp", 1))
      route_add(nvram_safe_get("wan_ifname"), 0, nvram_safe_get("l2tp_server_ip"),
                nvram_safe_get("wan_gateway_buf"), host);
  }
}

// The LAN's native IPv6 address: ipv6_addr, else the prefix ending in ::1.
std::string native_lan_address() {
  const char *given = nvram_safe_get("ipv6_addr");
  if (*given) {
    auto addr = Ipv6::parse(given);
    return addr ? addr->text() : std::string();
  }
  auto prefix = Ipv6::parse(nvram_safe_get("ipv6_prefix"));
  if (!prefix) return std::string();
  prefix->bytes[14] = 0;
  prefix->bytes[15] = 1;
  return prefix->text();
}

void accept_ra(const char *ifname) {
  if (!sv_valid_ifname(ifname)) return;
  writeprocsysnet((std::string("ipv6/conf/") + ifname + "/accept_ra").c_str(), "2");
}

void ipv6_default_route(const char *ifname) {
  if (sv_valid_ifname(ifname)) eval_va("ip", "-6", "route", "add", "::/0", "dev", ifname, "metric", "2048");
}

void wan_ipv6(const char *ifname) {
  if (nvram_geti("ipv6_enable") == 0) return;
  eval_va("ip", "-6", "addr", "flush", "scope", "global");
  const char *lan = nvram_safe_get("lan_ifname");
  const char *wan_if = proto_is("disabled") ? lan : ifname;
  if (nvram_match("ipv6_typ", "ipv6native")) {
    accept_ra(wan_if);
    std::string address = native_lan_address();
    int len = nvram_geti("ipv6_pf_len");
    if (!address.empty() && sv_valid_ifname(lan)) {
      char cidr[64];
      std::snprintf(cidr, sizeof cidr, "%s/%d", address.c_str(), len ? len : 64);
      eval_va("ip", "-6", "addr", "add", cidr, "dev", lan);
    }
    ipv6_default_route(wan_if);
  } else if (nvram_match("ipv6_typ", "ipv6pd")) {
    accept_ra(ifname);
    eval_va("stopservice", "dhcp6c", "-f");
    eval_va("startservice", "dhcp6c", "-f");
    ipv6_default_route(ifname);
  } else if (nvram_match("ipv6_typ", "ipv6in4")) {
    stop_ipv6_tunnel(ifname);
    start_ipv6in4_tunnel(ifname);
  }
  eval_va("stopservice", "dhcp6s", "-f");
  eval_va("startservice", "dhcp6s", "-f");
}

void pptp_custom_ipup() {
  if (!proto_is("pptp") || nvram_empty("pptp_customipup")) return;
  const char *path = "/tmp/ppp/sh_pptp_customipup";
  if (!ensure_ppp_dir()) return;
  if (write_file_atomic(path, nvram_safe_get("pptp_customipup"), 0744) != 0) return;
  eval_va("/bin/sh", path);
}

// A netmask, or the host mask when the key holds none.
Ipv4 netmask_or_host(const char *key) {
  auto mask = Ipv4::parse(nvram_safe_get(key));
  return mask ? *mask : Ipv4::mask(32);
}

void address_conflict() {
  if (proto_is("disabled")) return;
  auto wan = Ipv4::parse(get_wan_ipaddr());
  auto lan = Ipv4::parse(nvram_safe_get("lan_ipaddr"));
  if (!wan || wan->any() || !lan) return;
  auto same_net = [&](Ipv4 mask) { return (wan->value & mask.value) == (lan->value & mask.value); };
  if (same_net(netmask_or_host("wan_netmask")) || same_net(netmask_or_host("lan_netmask"))) eval_va("ledtool", "5");
}

void connection_led() {
  led_control(4, 1);
  if (proto_is("disabled")) return;
  led_control(4, 0);
  orvane_loginfo("wan", "WAN is up. IP: %s", get_wan_ipaddr());
  if (proto_is("3g")) {
    stop_redial();
    start_redial();
  }
}

void write_uptime() {
  char text[32];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(system_uptime()));
  if (write_file_atomic("/tmp/.wanuptime", text, 0644) != 0) perror("/tmp/.wanuptime");
}

// The IGMP proxy is stopped unless an IPTV VLAN of the ISP keeps it; it is
// started in every case.
void stop_igmprt_unless_iptv() {
  if ((!nvram_matchi("dtag_vlan8", 1) && !nvram_matchi("dtag_bng", 1)) || nvram_geti("wan_vdsl") == 0)
    stop_igmprt();
}

// Every service whose behaviour depends on the WAN address, restarted in
// this order after each new address; the firewall last.
const ServiceStep kRestartAfterWanUp[] = {
    {"restart_dnsmasq", restart_dnsmasq},
    {"stop_openvpn_wandone", stop_openvpn_wandone},
    {"start_openvpn", start_openvpn},
    {"stop_openvpnserverwan", stop_openvpnserverwan},
    {"start_openvpnserverwan", start_openvpnserverwan},
    {"stop_dhcpfwd", stop_dhcpfwd},
    {"start_dhcpfwd", start_dhcpfwd},
    {"stop_radvd", stop_radvd},
    {"start_radvd", start_radvd},
    {"stop_igmprt unless IPTV", stop_igmprt_unless_iptv},
    {"start_igmprt", start_igmprt},
    {"start_duallink", start_duallink},
    {"start_firewall", start_firewall},
};

// What the teardown stops, in order, after it has cleared the WAN's signs
// and before it takes the face down (the IPv6 tunnel, which needs the face's
// name, is removed between the firewall and the sessions).
const ServiceStep kStopBeforeTunnel[] = {
    {"stop_openvpnserverwan", stop_openvpnserverwan},
    {"stop_openvpn_wandone", stop_openvpn_wandone},
    {"stop_dhcpfwd", stop_dhcpfwd},
    {"stop_firewall", stop_firewall},
};
const ServiceStep kStopAfterTunnel[] = {
    {"stop_pppoe", stop_pppoe},     {"stop_pppoe_dual", stop_pppoe_dual},
    {"stop_l2tp", stop_l2tp},       {"stop_dhcpc", stop_dhcpc},
    {"stop_heartbeat", stop_heartbeat}, {"stop_pptp", stop_pptp},
    {"stop_ntpc", stop_ntpc},       {"stop_redial", stop_redial},
};

void run(ServiceSteps steps) {
  for (const ServiceStep &step : steps) step.run();
}

void tunnel_broker_update(const char *ifname) {
  if (!nvram_matchi("ipv6_enable", 1) || !nvram_match("ipv6_typ", "ipv6in4")) return;
  const char *url = nvram_safe_get("ipv6_tun_upd_url");
  bool ok = (!std::strncmp(url, "http://", 7) || !std::strncmp(url, "https://", 8)) && !has_control_chars(url);
  if (ok)
    eval_va("wget", url, "-O", "/tmp/tunnelstat");
  else if (*url)
    orvane_loginfo("wan", "ipv6_tun_upd_url is not an http(s) address: not called");
  if (nvram_matchi("wshaper_enable", 1)) {
    stop_ipv6_tunnel(ifname);
    start_ipv6in4_tunnel(ifname);
  }
}

}  // namespace

ServiceSteps wan_restart_steps() { return steps_of(kRestartAfterWanUp); }
ServiceSteps wan_stop_steps_before_tunnel() { return steps_of(kStopBeforeTunnel); }
ServiceSteps wan_stop_steps_after_tunnel() { return steps_of(kStopAfterTunnel); }

void wan_done(const char *ifname) {
  if (nvram_matchi("wan_testmode", 1)) {
    std::fprintf(stderr, "[WAN IF] testmode: skipping wan_done\n");
    return;
  }
  if (!ifname) ifname = "";
  clear_old_routes(ifname);
  bool routed = default_route(ifname);
  tunnel_host_routes();
  dns_to_resolv();
  wan_ipv6(ifname);
  start_set_routes();
  stop_upnpd();
  stop_zebra();
  start_zebra();
  start_upnpd();
  stop_wland();
  start_wland();
  pptp_custom_ipup();
  const char *lan = nvram_safe_get("lan_ifname");
  if (sv_valid_ifname(lan)) br_set_stp_state(lan, getBridgeSTP(lan));
  address_conflict();
  run_user_scripts(".ipup");
  connection_led();
  write_uptime();
  nvram_set("wan_iface", nvram_safe_get("wan_ifname"));
  run(wan_restart_steps());
  tunnel_broker_update(ifname);
  start_wan_service();
  if (!routed) {
    orvane_loginfo("wan", "no default route via %s: the WAN is not up", ifname);
    nvram_set("wanup", "0");
    return;
  }
  nvram_set("wanup", "1");
}

void stop_wan() {
  char face[32] = "";
  safe_get_wan_face(face);
  nvram_set("wanup", "0");
  led_control(4, 1);
  unlink("/tmp/.wanuptime");
  run(wan_stop_steps_before_tunnel());
  stop_ipv6_tunnel(face);
  run(wan_stop_steps_after_tunnel());
  nvram_set("wan_get_dns", "");
  nvram_set("pppd_pppifname", "");
  if (*face) ifconfig(face, 0, nullptr, nullptr);
}

void start_wan_service() {
  stop_process_monitor();
  stop_ddns();
  start_process_monitor();
  start_ddns();
}
