// Queries many services share about the WAN, the wireless client interfaces
// and the DNS servers, answered from the configuration store and the kernel.
#pragma once

#include <cstddef>
#include <string>

// The interface that carries the WAN address, into buffer (at least 16
// bytes; "" when none); returns buffer.
char *safe_get_wan_face(char *buffer);
const char *get_wan_ipaddr();  // "0.0.0.0" when unknown

// Blank-separated names of every network interface but loopback, sorted, cut
// to size; returns buffer.
char *getIfLists(char *buffer, size_t size);

// The radio interface ("wlan<N>") that works as a wireless client of an
// upstream network (modes "sta", "apsta", "infra"), or null when none.
// getWET: the one in client-bridge mode ("wet", "apstawet"), or null.  Both
// read "wlan<N>_mode" of every radio present; a radio whose "wlan<N>_net_mode"
// is "disabled" is skipped.  The text stays valid until the next call.
const char *getSTA();
const char *getWET();
// The same for a given number of radios (what getSTA and getWET use).
const char *wireless_client_ifname(int radios, bool client_bridge);

// DNS servers.  Always returns a list (free it with free_dns_list), possibly
// with no server.  Selector: 0 = IPv4 servers only, 1 = IPv4 then IPv6,
// 2 = IPv6 only.  IPv4 servers: the static "wan_dns" first, then those
// learned from the WAN ("wan_get_dns", then "wan_get_dns_1" of a second
// session).  IPv6 servers, only when "ipv6_enable" is 1: "ipv6_dns", then the
// learned "ipv6_get_dns".  Every word is validated ("0.0.0.0" and "::"
// dropped) and duplicates are dropped, the first one kept.
enum { DNS_LIST_MAX = 16 };
struct dns_entry {
  char ip[46];  // INET6_ADDRSTRLEN
};
struct dns_lists {
  int num_servers;
  dns_entry dns_server[DNS_LIST_MAX];
};
dns_lists *get_dns_list(int v6);
void free_dns_list(dns_lists *list);

// Rewrites the resolver files from the current DNS servers:
//  - "/tmp/resolv.dnsmasq", the DNS server's upstream list: "nameserver %s"
//    for every server of get_dns_list(1);
//  - "/tmp/resolv.conf", the router's own resolver: "search" with the WAN's
//    domains ("wan_domain", "wan_get_domain", and "ipv6_get_domain" with IPv6
//    on) when there are any, then "nameserver 127.0.0.1" when the local DNS
//    server answers ("dnsmasq_enable" 1 and "dns_dnsmasq" not 0), otherwise
//    the servers of get_dns_list(1).
// Every domain passes sv_valid_domain: no value can add a line of its own.
// Both files are replaced atomically (mode 0644), and only when their text
// changes.  0 on success, -1 when a
// file could not be written.
int dns_to_resolv();
// The text of the two files, as dns_to_resolv writes them.
struct resolv_files {
  std::string dnsmasq;  // /tmp/resolv.dnsmasq
  std::string conf;     // /tmp/resolv.conf
};
resolv_files render_resolv();
