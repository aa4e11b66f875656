// The DHCP family: dhcp, dhcp_auth and the heartbeat login start the DHCP
// client on the WAN face; its bound event completes the WAN (the lease
// handling is in dhcpc_events.cpp).  The heartbeat login runs once its
// lease is in place.
#include "firewall/firewall.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/store/nvram.h"
#include "framework/service_ops.h"
#include "network/common/wanquery.h"
#include "network/wan/wan.h"
#include "network/wan/wan_internal.h"
#include "wireless/radio_services.h"

void wan_start_dhcp(WanStart &w, int) { start_dhcpc(w.face.c_str(), nullptr, nullptr); }

void wan_lease_heartbeat(const char *ifname) {
  for (int failures = 0; failures < 11;)
    if (route_del(ifname, 0, nullptr, nullptr, nullptr) != 0) failures++;
  route_add(ifname, 0, "0.0.0.0", nvram_safe_get("wan_gateway"), "0.0.0.0");
  dns_to_resolv();
  start_firewall();
  stop_wland();
  start_wland();
  start_heartbeat_boot();
}
