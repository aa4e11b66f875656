// The LAN: bridge br0 and its members, static routes and policy rules, the
// host-name file /tmp/hosts: the operations and the routines that other
// services call.
#pragma once

#include <string>
#include <vector>

// Puts one member into its bridge, or, when "<name>_bridged" is 0, gives it
// its own address.
void attach_lan_port(const char *name);
// Decides "lan_hwaddr" and applies it to bridge.
void set_lan_hwaddr(const char *bridge);

// A name for /tmp/hosts: "address<TAB>name", or name.lan_domain when
// with_domain is set, "lan_domain" is not empty and the name is not
// "localhost".
struct HostName {
  std::string name, address;
  bool with_domain = false;
};
// Writes /tmp/hosts with the router's own names and extra (a name that is
// not valid is left out and logged, one already in the file left out).  The file is
// left alone when it already holds that text: 1 then, 0 when written, -1 on
// error.
int write_hosts(const std::vector<HostName> &extra);
// Appends one name to /tmp/hosts, unless its entry already occurs as a word
// of the file or the name or address is not valid.
void add_host(const char *name, const char *address, bool with_domain);

// Policy rules: action "add" (an identical rule is deleted first) or "del"
// for every record of list, in the "pbr_rule" format.
void apply_policy_rules(const char *action, const char *list);

// One line "DEST/PREFIX GATEWAY" of a route file left by the DHCP client;
// false when it is not exactly that (host bits of DEST must be zero).
bool parse_route_line(const std::string &line, std::string &destination, std::string &gateway);

// Operations and routines the rest of the program calls.
void start_lan();
void stop_lan();
void start_set_routes();
void set_routes();
void write_hosts_file();  // write_hosts({})
char *get_wan_mac(char *buffer);     // 18 bytes
char *get_router_mac(char *buffer);  // 18 bytes
