// The LAN's DNS forwarder and DHCP server, dnsmasq: its configuration file
// /tmp/dnsmasq.conf is rendered from the configuration by a pure function
// (render.cpp) and written, checked and started by the service operations
// (dnsmasq.cpp).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"

// True when the DNS server answers on the LAN: "dhcpfwd_enable" is 0 or
// "dns_crypt" is 1.
bool dns_on_lan();
// False in client-bridge mode; otherwise "lan_proto" is "dhcp" and
// "dhcpfwd_enable" is 0.
bool lan_dhcp_enabled();
// Field (0 to 4) of entry index of "mdhcpd" into buffer; "" when there is no
// such entry or field (field 4, the lease time, reads "3660" when missing).
char *mdhcpd_field(int field, int index, char *buffer, size_t size);

// What the renderer needs to know about the running system.
struct DnsmasqFacts {
  std::vector<std::string> interfaces;  // every interface (getIfLists)
  std::string wan_face;                 // safe_get_wan_face
  bool client_bridge = false;           // getWET names an interface
  bool jffs_leases = false;             // the lease file lives on /jffs
  std::map<std::string, std::string> ipv6;  // an IPv6 address of each interface that has one
  std::vector<std::string> dns_servers;     // get_dns_list(1), in its order
};

// A static lease accepted into the file; its name goes into /tmp/hosts.
struct StaticLease {
  std::string mac, name;
  Ipv4 address;
  long minutes = -1;  // -1: infinite
};

// The text of /tmp/dnsmasq.conf, and what was left out and why.  leases
// receives the static leases written (may be null).  Values that would not be
// a single valid item (interface names, addresses, domains, lease fields) are
// left out; numbers out of their range take their default.
Rendered render_dnsmasq_conf(const ConfigView &config, const DnsmasqFacts &facts,
                             std::vector<StaticLease> *leases = nullptr);
// The facts of this system.
DnsmasqFacts collect_dnsmasq_facts();

// Operations and routines the rest of the program calls.
void start_dns_clear_resolv();
void stop_dns_clear_resolv();
int restart_dns_main(int argc, char **argv);
void start_dnsmasq();
void stop_dnsmasq();
void restart_dnsmasq();
