#include "network/common/wan_protocols.h"

#include "framework/platform/store/nvram.h"

namespace {

using L = WanLink;
using M = WanMtu;

// The order is the order the start has always tested the names in; the
// last row is the static address every other name falls back to.
constexpr WanProtocol kProtocols[] = {
    // name        ppp    link     mtu         demand  address        gateway        underlay DHCP    port   start                 lease
    {"disabled",   false, L::Face, M::Ethernet, false, "wan_ipaddr",  "wan_gateway", "",              false, nullptr,              nullptr},
    {"pppoe",      true,  L::Port, M::Pppoe,    true,  "wan_ipaddr",  "wan_gateway", "",              false, wan_start_pppoe,      nullptr},
    {"pppoe_dual", true,  L::Port, M::Pppoe,    true,  "wan_ipaddr",  "wan_gateway", "pptp_use_dhcp", false, wan_start_pppoe_dual, wan_lease_pppoe_dual_underlay},
    {"dhcp",       false, L::Face, M::Ethernet, false, "wan_ipaddr",  "wan_gateway", "",              false, wan_start_dhcp,       nullptr},
    {"dhcp_auth",  false, L::Face, M::Ethernet, false, "wan_ipaddr",  "wan_gateway", "",              false, wan_start_dhcp,       nullptr},
    {"pptp",       true,  L::Port, M::Tunnel,   false, "pptp_get_ip", "pptp_get_ip", "pptp_use_dhcp", true,  wan_start_pptp,       wan_lease_pptp_underlay},
    {"l2tp",       true,  L::Port, M::Tunnel,   false, "l2tp_get_ip", "wan_gateway", "l2tp_use_dhcp", false, wan_start_l2tp,       wan_lease_l2tp_underlay},
    {"heartbeat",  false, L::Face, M::Ethernet, false, "wan_ipaddr",  "wan_gateway", "",              false, wan_start_dhcp,       wan_lease_heartbeat},
    // PPP over ATM has no start of its own here, but a demand link of its
    // own takes the default route late like PPPoE's.
    {"pppoa",      false, L::Face, M::Ethernet, true,  "wan_ipaddr",  "wan_gateway", "",              false, wan_start_static,     nullptr},
    // Mobile links: the modem's PPP link or network interface carries the
    // address; the start gives them the static treatment.
    {"3g",         true,  L::Face, M::Ethernet, false, "wan_ipaddr",  "wan_gateway", "",              false, wan_start_static,     nullptr},
    {"iphone",     false, L::Face, M::Ethernet, false, "wan_ipaddr",  "wan_gateway", "",              false, wan_start_static,     nullptr},
    {"android",    false, L::Face, M::Ethernet, false, "wan_ipaddr",  "wan_gateway", "",              false, wan_start_static,     nullptr},
    {"static",     false, L::Face, M::Ethernet, false, "wan_ipaddr",  "wan_gateway", "",              false, wan_start_static,     nullptr},
};

}  // namespace

const WanProtocol &wan_protocol(std::string_view name) {
  for (const WanProtocol &p : kProtocols)
    if (name == p.name) return p;
  return kProtocols[sizeof kProtocols / sizeof kProtocols[0] - 1];
}

const WanProtocol &current_wan_protocol() { return wan_protocol(nvram_safe_get("wan_proto")); }

bool wan_lease_is_underlay(const WanProtocol &p) {
  return *p.underlay_dhcp_key && nvram_matchi(p.underlay_dhcp_key, 1);
}
