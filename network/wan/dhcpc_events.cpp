// What the DHCP client's events do.  The lease is parsed and checked first
// (parse_lease: wrong values are logged and left out); it then goes into
// the store, and only a lease that differs from the stored one reconfigures
// the interface and completes the connection.  New DNS servers alone are
// put in force without the rest.
#include "network/wan/dhcpc_events.h"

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
#include "network/common/wanquery.h"
#include "network/common/wanstate.h"
#include "network/wan/wan.h"

namespace {

bool differs(const char *key, const std::string &value) { return !nvram_match(key, value.c_str()); }

Lease read_lease() {
  Lease lease = parse_lease(env_view());
  for (const std::string &why : lease.skipped) orvane_loginfo("udhcpc", "%s", why.c_str());
  return lease;
}

void complete_lease(const char *ifname) {
  const WanProtocol &p = current_wan_protocol();
  bool own_lease = p.lease && (!*p.underlay_dhcp_key || wan_lease_is_underlay(p));
  if (own_lease)
    p.lease(ifname);
  else
    wan_done(ifname);
}

struct Stored {
  bool changed = false;      // address, mask, gateway or domain
  bool dns_changed = false;  // the DNS servers
};

// Stores the lease.  For an underlay only the gateway and domain count as a
// change (its address and mask are the underlay's, not the WAN's).
Stored store_lease(const Lease &lease, bool underlay) {
  Stored s;
  auto store = [&s](const char *key, const std::string &value, bool counts) {
    if (counts && differs(key, value)) s.changed = true;
    nvram_set(key, value.c_str());
  };
  if (lease.ip) store("wan_ipaddr", lease.ip->text(), !underlay);
  if (lease.subnet) store("wan_netmask", lease.subnet->text(), !underlay);
  if (lease.router) store("wan_gateway", lease.router->text(), true);
  if (lease.dns) {
    s.dns_changed = differs("wan_get_dns", *lease.dns);
    nvram_set("wan_get_dns", lease.dns->c_str());
  }
  if (lease.domain) store("wan_get_domain", *lease.domain, true);
  if (lease.seconds) {
    nvram_set("wan_lease", std::to_string(*lease.seconds).c_str());
    write_lease_expiry(*lease.seconds);
  }
  return s;
}

}  // namespace

void write_lease_expiry(unsigned long long lease) {
  std::string text = lease_expiry_text(system_uptime(), lease);
  if (write_file_atomic(DHCPC_EXPIRES, text, 0644) != 0) perror(DHCPC_EXPIRES);
}

int dhcpc_deconfig() {
  Lease lease = read_lease();
  if (!lease.interface.empty()) {
    ip_addr_flush(lease.interface.c_str(), AF_INET);
    ifconfig(lease.interface.c_str(), IFUP, nullptr, nullptr);
  }
  withdraw_lease_routes(DHCPC_ROUTES);
  write_lease_expiry(0);
  for (const char *key : {"wan_ipaddr", "wan_netmask", "wan_gateway"}) nvram_set(key, "0.0.0.0");
  nvram_set("wan_get_dns", "");
  nvram_set("wan_lease", "0");
  unlink("/tmp/get_lease_time");
  unlink("/tmp/lease_time");
  return 0;
}

int dhcpc_bound() {
  nvram_unset("dhcpc_done");
  Lease lease = read_lease();
  if (lease.interface_present && lease.interface.empty()) return 0;  // not a name: nothing is touched
  const char *ifname = lease.interface.c_str();
  if (nvram_match("wan_proto", "iphone")) stop_process("ipheth-loop", "IPhone Pairing Daemon");
  eval_va("/etc/cidrroute.sh", DHCPC_ROUTES);
  bool underlay = wan_lease_is_underlay(current_wan_protocol());
  Stored stored = store_lease(lease, underlay);
  if (!stored.changed) {
    // A renewal that only brings other DNS servers: the resolver files are
    // rewritten (the DNS server re-reads its list), nothing is restarted.
    if (stored.dns_changed) dns_to_resolv();
    return 0;
  }
  stop_firewall();
  std::string ip = underlay && lease.ip ? lease.ip->text() : std::string(nvram_safe_get("wan_ipaddr"));
  std::string mask = underlay && lease.subnet ? lease.subnet->text() : std::string(nvram_safe_get("wan_netmask"));
  if (*ifname) ifconfig(ifname, IFUP, ip.c_str(), mask.c_str());
  complete_lease(ifname);
  nvram_set("dhcpc_done", "1");
  return 0;
}

int dhcpc_update() {
  Lease lease = read_lease();
  int changes = 0;
  auto store = [&changes](const char *key, const std::string &value) {
    if (differs(key, value)) nvram_set(key, value.c_str()), changes++;
  };
  if (lease.ip) store("wan_ipaddr", lease.ip->text());
  if (lease.subnet) store("wan_netmask", lease.subnet->text());
  if (lease.domain) store("wan_get_domain", *lease.domain);
  if (lease.seconds) store("wan_lease", std::to_string(*lease.seconds));
  if (lease.router) store("wan_gateway", lease.router->text());
  bool dns_changed = lease.dns && differs("wan_get_dns", *lease.dns);
  if (lease.dns) store("wan_get_dns", *lease.dns);
  if (lease.seconds) write_lease_expiry(*lease.seconds);
  if (changes) set_host_domain_name();
  if (dns_changed) dns_to_resolv();
  return 0;
}

int dhcpc_tv_configure() {
  Lease lease = read_lease();
  if (lease.interface.empty() || !lease.ip || !lease.subnet) {
    orvane_loginfo("udhcpc", "IPTV lease without a usable interface, address or mask: ignored");
    return 0;
  }
  std::string ip = lease.ip->text(), mask = lease.subnet->text();
  nvram_set("tvnicaddr", ip.c_str());
  ifconfig(lease.interface.c_str(), IFUP, ip.c_str(), mask.c_str());
  eval_va("/etc/cidrroute.sh", DHCPC_TV_ROUTES);
  return 0;
}
