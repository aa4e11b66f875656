// Queries the firewall build makes about the router's role and the WAN,
// answered from the configuration store and the kernel.
#pragma once

#include <string>

// The device translates addresses for the LAN: "wk_mode" is "gateway"
// (an unset mode counts as the factory one, gateway).
bool has_gateway();
// The WAN is up with a usable address: the protocol is not "disabled" and
// address is a valid IPv4 address other than 0.0.0.0.
bool wanactive(const char *address);
// name is an 802.1Q VLAN interface (the kernel lists it in /proc/net/vlan).
bool isvlan(const char *name);
// The end address of a range given as a start address and an end that is
// either a full address or the last octet only ("192.168.1.10", "20" ->
// "192.168.1.20").  "" when neither parses.
std::string get_complete_ip(const char *start, const char *end);
// Number of downstream networks that multicast is routed to: the LAN when
// "block_multicast" is 0, and each interface of the system that is
// unbridged or a bridge with "<if>_multicast" 1.
int doMultiCast();
