// The pure pieces of the IPv6 services: the files of the DHCPv6 client and
// server and of radvd, the DUID file, the values the DHCPv6 client learned,
// the tunnel commands.  Each is a function of the configuration (a
// ConfigView: the store, a table in tests, the hook's environment) and of
// facts the caller gathered; the service operations (stack.cpp, dhcp6c.cpp,
// lan6.cpp, tunnel.cpp) log the skips, write the files and run the programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"

#define DHCP6C_CONF "/tmp/dhcp6c.conf"
#define DHCP6S_CONF "/tmp/dhcp6s.conf"
#define RADVD_CONF "/tmp/radvd.conf"
#define DHCP6C_DUID "/var/dhcp6c_duid"
#define DHCP6S_DUID "/var/dhcp6s_duid"
#define DHCP6C_SCRIPT "/sbin/dhcp6c-state"
#define IPV6IN4_TUNNEL "ip6tun"

// ipv6_pf_len from 1 to 128; 64 when it is 0, unset or not a number.
int ipv6_prefix_length(const ConfigView &config);

// The bytes of a DUID file: the length 10 as a 16-bit number in the
// machine's byte order, then the link-layer DUID (type 3, hardware type 1,
// big-endian) with the six bytes of mac.  "" when mac is not a MAC address.
std::string duid_file_bytes(std::string_view mac);

// The DHCPv6 client's configuration for the WAN face.  An empty text means
// refused (the face is not an interface name).
Rendered render_dhcp6c_conf(const ConfigView &config, const std::string &wan_face);

// What the DHCPv6 client's event reported (its environment as a view),
// checked: DNS and SIP servers are IPv6 addresses, domain and SIP names
// domain names; a value with a control character is dropped whole, a bad word
// is left out.  An absent variable is nullopt (its key is removed).
struct Learned6 {
  std::optional<std::string> dns, domain, sip_name, sip_servers;
  std::vector<std::string> skipped;
};
Learned6 parse_learned6(const ConfigView &env);
// The network of address with the given prefix length (the bits after it
// cleared), as text; "" when address is not an IPv6 address.
std::string ipv6_network_of(std::string_view address, int length);

// What the LAN-side files need from the running system.
struct Lan6Facts {
  std::string wan_face;                   // safe_get_wan_face
  std::string lan_ipv6;                   // an IPv6 address of lan_ifname, "" when none
  std::vector<std::string> dns_servers;   // get_dns_list(1)
  std::vector<std::string> dns6_servers;  // get_dns_list(2)
};
// /tmp/dhcp6s.conf and /tmp/radvd.conf (generated forms).  An empty text
// means refused (lan_ifname is not an interface name).
Rendered render_dhcp6s_conf(const ConfigView &config, const Lan6Facts &facts);
Rendered render_radvd_conf(const ConfigView &config, const Lan6Facts &facts);

// Program runs, in order, and what was left out.
struct Commands {
  std::vector<std::vector<std::string>> argv;
  std::vector<std::string> skipped;
};
// Removing the tunnel of ipv6_typ on the WAN interface ifname (is_sit: it
// is a sit tunnel device).
Commands ipv6_tunnel_stop_commands(const ConfigView &config, const std::string &ifname, bool is_sit);
// Setting up the 6in4 tunnel from the WAN address wan_addr.
Commands ipv6in4_commands(const ConfigView &config, const std::string &wan_addr);
