// IPv6 on top of the IPv4 WAN: the kernel's IPv6 stack, the 6in4 tunnel to a
// tunnel broker, the DHCPv6 client that asks the ISP for a delegated prefix
// (and its event hook), and the LAN side: router advertisements (radvd) and
// the DHCPv6 server (dhcp6s).  See network/ipv6/README.md.
#pragma once

// Service ipv6: with ipv6_enable 0 the kernel's IPv6 is switched off,
// otherwise the modules are loaded and IPv6 switched on, router
// advertisements accepted on the WAN face (the LAN bridge without a WAN).
void start_ipv6();
void stop_ipv6();

// Service dhcp6c: the DHCPv6 client on the WAN face, for ipv6_typ ipv6pd.
void start_dhcp6c();
void stop_dhcp6c();
// Service dhcp6c_state: the client's event script (/sbin/dhcp6c-state) with
// the learned values in its environment.  Stores the LAN's new address and
// prefix and the learned DNS servers, domain and SIP values; restarts radvd
// and dhcp6s only when one of them changed.  Returns 0.
int dhcp6c_state_main(int argc, char **argv);

// Service dhcp6s: the LAN's DHCPv6 server (ipv6_enable and dhcp6s_enable 1).
void start_dhcp6s();
void stop_dhcp6s();

// Service radvd: router advertisements on the LAN (ipv6_enable and
// radvd_enable 1; otherwise a start is a stop).  A running daemon reloads.
void start_radvd();
void stop_radvd();
void restart_radvd();

// The tunnels over the IPv4 WAN, called with the WAN interface by the WAN
// completion and teardown: the 6rd/6to4 tunnel or the 6in4 tunnel ip6tun
// removed; the 6in4 tunnel to ipv6_tun_end_ipv4 set up.
void stop_ipv6_tunnel(const char *ifname);
void start_ipv6in4_tunnel(const char *ifname);
