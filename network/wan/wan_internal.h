// Shared between the WAN start, its protocol families (proto_*.cpp) and the
// DHCP events.
#pragma once

#include <string>

#include "network/wan/wan.h"

struct WanStart {
  const WanProtocol *protocol = nullptr;  // the row of wan_proto
  std::string proto;     // wan_proto
  std::string face;      // interface that carries the WAN address
  std::string station;   // wireless client interface, "" when none
  std::string wireless;  // station, else the client-bridge interface
  std::string port;      // wan_ifname, or the station interface
  std::string link;      // the interface whose MAC and MTU are set
  int session_mtu = 0;   // PPPoE with an automatic MTU: the session's MTU
};

// Host routes (255.255.255.255) to every DNS server via gateway, added or
// removed.
void dns_host_routes(const char *ifname, const char *gateway, bool add);
// wan_gateway_buf: a copy of wan_gateway, removed when that key is unset.
void keep_gateway_copy();
// Resolves the tunnel server named under name_key and stores its address
// under ip_key, unless it does not resolve.
void resolve_server(const char *name_key, const char *ip_key);
// When the protocol's underlay gets its address by DHCP (its underlay key is
// on): starts the client on the port and returns true; the session then
// starts from the lease's event.
bool start_dhcp_underlay(const WanStart &w);
// tvnicfrom: the underlying interface as the IPTV source, when pptp_iptv.
void set_iptv_source();
