// Network interfaces, addresses, bridges and routes, through the kernel's own
// interfaces (ioctl and rtnetlink); no program is run.  Also the small WAN and
// address queries that many services share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Flags for ifconfig(): 0 takes the interface down.
enum : int {
  IFUP = 0x1 | 0x40 | 0x2 | 0x1000,  // IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST
};

// Sets flags, then (when given and not "") the address and netmask.
// 0 on success, -1 on error (logged).
int ifconfig(const char *name, int flags, const char *address, const char *netmask);
bool ifexists(const char *name);
int ifindex_of(const char *name);  // 0 when missing
// "AA:BB:CC:DD:EE:FF" into buffer (at least 18 bytes); null when unknown.
char *get_hwaddr(const char *name, char *buffer);
int set_hwaddr(const char *name, const char *mac);
int set_mtu(const char *name, int mtu);
int get_mtu(const char *name);
int set_txqueuelen(const char *name, int len);
// Blank-separated names of the interfaces whose name starts with prefix
// (every interface for ""), sorted; returns buffer.
char *getIfList(char *buffer, size_t size, const char *prefix);
std::vector<std::string> interface_names(const char *prefix = "");

// Addresses.
// The interface's first IPv4 address (family AF_INET) or its global or link-
// local IPv6 address (AF_INET6, linklocal 1) into buffer; null when none.
char *getifaddr(char *buffer, size_t size, const char *ifname, int family, int linklocal);
// Broadcast address of ip/netmask into out (16 bytes); returns out.
char *get_broadcast(const char *ip, const char *netmask, char *out);
int getmask(const char *netmask);  // prefix length of a dotted netmask
int ip_addr_add(const char *ifname, const char *cidr);  // "a.b.c.d/n" or IPv6
int ip_addr_flush(const char *ifname, int family);

// Bridges.
int br_add_bridge(const char *bridge);
int br_del_bridge(const char *bridge);
int br_add_interface(const char *bridge, const char *port);
int br_del_interface(const char *bridge, const char *port);
int br_set_stp_state(const char *bridge, int on);
int br_set_bridge_forward_delay(const char *bridge, int seconds);
int br_set_bridge_prio(const char *bridge, int prio);
int br_set_port_prio(const char *bridge, const char *port, int prio);
int br_set_path_cost(const char *bridge, const char *port, int cost);
int br_set_port_hairpin(const char *bridge, const char *port, int on);
bool isbridge(const char *name);
// Bridge that port belongs to, or "" when none.
std::string getbridge(const char *port);
std::vector<std::string> bridge_ports(const char *bridge);

// Routes.  metric counts from 0 as the platform does (the kernel gets
// metric+1 as in route(8)); destination and netmask dotted; gateway may be
// "0.0.0.0" or "" for a link route.  0 on success, -1 on error.
int route_add(const char *interface, int metric, const char *destination, const char *gateway,
              const char *netmask);
int route_del(const char *interface, int metric, const char *destination, const char *gateway,
              const char *netmask);

// WAN queries.
// The interface that carries the WAN address, into buffer; returns buffer.
char *safe_get_wan_face(char *buffer);
const char *get_wan_ipaddr();  // "0.0.0.0" when unknown
