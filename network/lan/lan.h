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

// Appends "address<TAB>entry" to /tmp/hosts, where the entry is name, or
// name.lan_domain when with_domain is set, "lan_domain" is not empty and the
// name is not "localhost".  Nothing happens when the entry already occurs as
// a word of the file, or when the name or address is not valid.
void add_host(const char *name, const char *address, bool with_domain);

// Policy rules: action "add" (an identical rule is deleted first) or "del"
// for every record of list, in the "pbr_rule" format.
void apply_policy_rules(const char *action, const char *list);

// Pure pieces of the route code, for the tests.
// The words after "ip rule <action>" of one "pbr_rule" record; empty when the
// record gives none or a field is not acceptable.
std::vector<std::string> policy_rule_options(const char *record);
// One "static_route" record as the "ip" command that adds it.  default_gw is
// set when the record also replaces the default route.  false when the
// record is skipped.
struct StaticRoute {
  std::string default_gw;
  std::vector<std::string> argv;  // "ip" "route" "add" "to" ...; may be empty
};
bool parse_static_route(const char *record, StaticRoute &out);
// One line "DEST/PREFIX GATEWAY" of a route file left by the DHCP client;
// false when it is not exactly that (host bits of DEST must be zero).
bool parse_route_line(const std::string &line, std::string &destination, std::string &gateway);

// Operations and routines the rest of the program calls.
void start_lan();
void stop_lan();
void start_set_routes();
void set_routes();
void write_hosts_file();
void add_host_entry(const char *ip, const char *name);  // one line of /tmp/hosts
char *get_wan_mac(char *buffer);     // 18 bytes
char *get_router_mac(char *buffer);  // 18 bytes
