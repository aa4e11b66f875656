// WAN state helpers: the configuration-action guard that hooks respect,
// name resolution for tunnel servers, the WAN link test, host and domain
// names, uptime and the environment of client hooks.
#pragma once

#include <cstddef>
#include <string>

// Another configuration action (a save from the web interface, a restart of
// the network) is in progress when /tmp/action, a file of our own (see
// trusted.h), holds a number other than 0.  Returns that number, 0 when
// idle.
#define ACTION_FILE "/tmp/action"
int check_action();
// Waits up to seconds for check_action() to become 0, polling every 200 ms.
// Returns true when it became idle, false when the wait ran out.
bool wait_for_idle_action(int seconds);

// Resolves name (a host name or a dotted address) to its first IPv4 address,
// written into buffer; "0.0.0.0" when it cannot be resolved or the name is
// not a valid host name.  A DNS query of our own to the resolver file's
// servers (resolve.h), five seconds at most.  Returns buffer.
char *getIPFromName(const char *name, char *buffer, size_t size);

// Whether WAN link n is up: 0 the main link (wanup is 1 and the protocol is
// not disabled), n > 0 the extra session n (wan_ipaddr_<n> holds an address
// other than 0.0.0.0).
bool check_wan_link(int n);

// Host name (router_name, "orvane" when empty) and domain name (wan_domain,
// else the one the DHCP server gave, wan_get_domain) into the kernel; values
// that are not valid names are logged and left out.
void set_host_domain_name();

// Whole seconds since boot, wide enough for any lease arithmetic.
unsigned long long system_uptime();

// The text with its trailing line ends removed.
std::string chomp(std::string text);
// The environment variable name with its line end removed; "" when unset.
// present (when given) tells an unset variable from an empty one.
std::string getenv_chomped(const char *name, bool *present = nullptr);

// Peer (destination) address of a point-to-point interface into buffer
// (16 bytes or more); null when unknown.
char *get_peer_addr(const char *ifname, char *buffer, size_t size);

// True when interface requests can be made (an IPv4 raw socket opens).
bool can_configure_interfaces();
