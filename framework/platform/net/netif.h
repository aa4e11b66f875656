// Network interfaces, addresses, bridges and routes, through the kernel's own
// interfaces (ioctl and rtnetlink); no program is run.  Also the small WAN and
// address queries that many services share.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>
#include <vector>

// Flags for ifconfig(): 0 takes the interface down.
enum : int {
  IFUP = 0x1 | 0x40 | 0x2 | 0x1000,  // IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST
};

// Sets flags as given, then (when given and not "") the address and netmask;
// address "0.0.0.0" removes the address.  Address and netmask are checked
// before anything changes.  0 on success, -1 on error (logged).
int ifconfig(const char *name, int flags, const char *address, const char *netmask);
bool ifexists(const char *name);
int ifindex_of(const char *name);  // 0 when missing
// "AA:BB:CC:DD:EE:FF" into buffer (at least 18 bytes); null when unknown.
char *get_hwaddr(const char *name, char *buffer);
// Six address bytes as "AA:BB:CC:DD:EE:FF" into text (18 bytes).
char *ether_etoa(const unsigned char *bytes, char *text);
int set_hwaddr(const char *name, const char *mac);
int set_mtu(const char *name, int mtu);
int get_mtu(const char *name);
int set_txqueuelen(const char *name, int len);
// Blank-separated names of the interfaces whose name starts with prefix
// (every interface for ""), sorted; returns buffer.
char *getIfList(char *buffer, size_t size, const char *prefix);
template <size_t N>
char *getIfList(char (&buffer)[N], const char *prefix) {
  return getIfList(buffer, N, prefix);
}
std::vector<std::string> interface_names(const char *prefix = "");
// A second kind of list: the interfaces whose name starts with prefix (null
// or "": any), only bridges when bridges is 1, in the kernel's order (by
// index) when kernel_order is 1, else sorted; loopback left out when
// no_loopback is 1.  Blank-separated, whole names that fit into size bytes.
char *getIfListB(char *buffer, size_t size, const char *prefix, int bridges, int kernel_order,
                 int no_loopback);
template <size_t N>
char *getIfListB(char (&buffer)[N], const char *prefix, int bridges, int kernel_order,
                 int no_loopback) {
  return getIfListB(buffer, N, prefix, bridges, kernel_order, no_loopback);
}
// The interface exists and is administratively up (IFF_UP).
bool ifisup(const char *name);

// Addresses.
// The interface's first IPv4 address (family AF_INET) or its global or link-
// local IPv6 address (AF_INET6, linklocal 1) into buffer; null when none.
char *getifaddr(char *buffer, size_t size, const char *ifname, int family, int linklocal);
// Any address of the family (AF_INET6 prefers a global one, then link-local)
// into buffer (at least 46 bytes); null when none.
char *getifaddr_any(const char *ifname, int family, char *buffer);
// The interface's first IPv4 address as "a.b.c.d/prefix" into buffer (at
// least 19 bytes; "" when it has none); returns buffer.
char *get_ipfrominterface(const char *ifname, char *buffer);
// The interface's first IPv4 address into *address: 0, or -1 when it has none.
int osl_ifaddr(const char *ifname, struct in_addr *address);
// Every IPv4 or IPv6 address of the interface as "address/prefix", in the
// kernel's order.
std::vector<std::string> interface_addresses(const char *ifname, int family);
// Broadcast address of ip/netmask into out (16 bytes); returns out.
char *get_broadcast(const char *ip, const char *netmask, char *out);
// The same in place: buf (size bytes) holds the address and is rewritten to
// the broadcast address ("" when address or netmask is invalid).
char *get_broadcast(char *buf, size_t size, const char *netmask);
// Prefix length of a dotted netmask; 0 for anything that is not a valid,
// contiguous mask.
int getmask(const char *netmask);
int ip_addr_add(const char *ifname, const char *cidr);  // "a.b.c.d/n" or IPv6
int ip_addr_del(const char *ifname, const char *cidr);
// Removes every address of the family (AF_INET, AF_INET6, or 0 for both).
int ip_addr_flush(const char *ifname, int family);

// Bridges.
int br_add_bridge(const char *bridge);
int br_del_bridge(const char *bridge);
int br_add_interface(const char *bridge, const char *port);
int br_del_interface(const char *bridge, const char *port);
int br_set_stp_state(const char *bridge, int on);
int br_set_bridge_forward_delay(const char *bridge, int seconds);
int br_set_bridge_max_age(const char *bridge, int seconds);
int br_set_bridge_prio(const char *bridge, int prio);
int br_set_port_prio(const char *bridge, const char *port, int prio);
int br_set_path_cost(const char *bridge, const char *port, int cost);
int br_set_port_hairpin(const char *bridge, const char *port, int on);
// A Linux bridge keeps every port in the spanning tree: on 1 is that (0),
// on 0 is refused (-1, logged).
int br_set_port_stp(const char *bridge, const char *port, int on);
bool isbridge(const char *name);
// Bridge that port belongs to, or "" when none.
std::string getbridge(const char *port);
std::vector<std::string> bridge_ports(const char *bridge);

// Routes (IPv4, main table).  The kernel gets the metric as given: 0 makes a
// route that `ip route` shows without a metric.  destination and netmask are
// dotted ("0.0.0.0"/"0.0.0.0" is the default route; destination null or ""
// also means the default route, and is refused with any other netmask;
// netmask null or "" is the host mask, or the default mask for 0.0.0.0); gateway "0.0.0.0", "" or null makes a link route; interface
// null, "" or "any" leaves the device to the kernel.  route_del removes the
// first route that matches what is given: no interface or gateway matches
// any, and metric 0 matches any metric.  0 on success, -1 on error (logged).
int route_add(const char *interface, int metric, const char *destination, const char *gateway,
              const char *netmask);
int route_del(const char *interface, int metric, const char *destination, const char *gateway,
              const char *netmask);
