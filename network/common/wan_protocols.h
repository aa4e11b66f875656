// The WAN protocols: one constant table, in a fixed order, that every piece
// of code asking "what kind of connection is wan_proto?" reads, instead of
// its own list of names.  A row says whether the address sits on a PPP
// interface, which interface carries the MAC and MTU, how the stored MTU is
// clamped, which keys hold the WAN address and the default gateway, and
// which functions start the protocol and complete a DHCP lease for it.
//
// The start and lease functions belong to the WAN (network/wan/proto_*.cpp,
// one file per protocol family); the table is here so that other services
// (the firewall) can read the rest of a row without reaching into the WAN.
#pragma once

#include <string_view>

struct WanStart;  // network/wan/wan_internal.h

// The interface that gets the WAN MAC address and MTU: the WAN port itself
// when a PPP layer runs over it, else the WAN face.
enum class WanLink { Port, Face };

// How the stored MTU (wan_mtu) is clamped at start.
enum class WanMtu {
  Ethernet,  // manual: at least 576; automatic: 1500
  Pppoe,     // 576 to 1492; automatic: 1492 (PPPoE's 8-byte header)
  Tunnel,    // 1200 to 1460 (PPTP and L2TP over IP)
};

struct WanProtocol {
  const char *name;
  // The WAN address is on the PPP interface pppd reports (pppd_pppifname,
  // "ppp0" until the link is up), so that interface is the WAN face.
  bool ppp;
  WanLink link;
  WanMtu mtu;
  // Dial on demand (ppp_demand 1) brings the link up only on traffic: the
  // default route is retried until the demand interface takes it.
  bool demand_retry;
  const char *address_key;  // the key holding the WAN address
  const char *gateway_key;  // the key holding the default route's gateway
  // The key that puts a DHCP client on the port as the underlay ("" none).
  const char *underlay_dhcp_key;
  // Until address_key is set (the tunnel is not up yet), the firewall's
  // view of the WAN face is the port that carries the tunnel.
  bool port_until_address;
  // Starts whatever obtains the address; null: nothing is started (the WAN
  // is completed at once).
  void (*start)(WanStart &w, int redial);
  // Completes a DHCP lease for this protocol (an underlay's lease when
  // underlay_dhcp_key is set and on); null: wan_done on the interface.
  void (*lease)(const char *ifname);
};

// The row of wan_proto name; any name not in the table gets the static row
// (a static address is what an unknown value has always meant).
const WanProtocol &wan_protocol(std::string_view name);
// The row of the stored wan_proto.
const WanProtocol &current_wan_protocol();
// Whether a DHCP lease on this protocol is its underlay's (the key is on).
bool wan_lease_is_underlay(const WanProtocol &p);

// The start and lease functions of the rows (network/wan/proto_*.cpp).
void wan_start_pppoe(WanStart &w, int redial);
void wan_start_pppoe_dual(WanStart &w, int redial);
void wan_start_dhcp(WanStart &w, int redial);
void wan_start_pptp(WanStart &w, int redial);
void wan_start_l2tp(WanStart &w, int redial);
void wan_start_static(WanStart &w, int redial);
void wan_lease_heartbeat(const char *ifname);
void wan_lease_pptp_underlay(const char *ifname);
void wan_lease_l2tp_underlay(const char *ifname);
void wan_lease_pppoe_dual_underlay(const char *ifname);
