// The OpenVPN client (service openvpn, its files under /tmp/openvpncl) and
// server (services openvpnserver, openvpnserverwan, openvpnserversys, its
// files under /tmp/openvpn).  Every file is rendered from the configuration
// by a pure function (client_render.cpp, server_render.cpp) and written and
// started by the service operations (client.cpp, server.cpp).
#pragma once

#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"

// ---------------------------------------------------------------------------
// Policy lines ("openvpncl_route", one rule a line).

// One line of the policy list, checked word by word.
struct PolicyRule {
  std::string text;  // the rule as read ("from " added), for the log
  // The selector words of `ip rule add <words> table 10`; empty when the
  // line holds no rule (a comment, blanks).
  std::vector<std::string> words;
  // What the DNS redirection and the WAN escape match for this line, as
  // iptables words: {"-s", "192.168.1.0/24"}, {"-i", "br1"}, or for the WAN
  // escape only, a port ({"--dport", "80"}).  Empty when the line is
  // another kind of rule; port lines are flagged.
  std::vector<std::string> match;
  bool port = false;
  std::string error;  // why the line was refused ("" when it was not)
};

// Parses one line: a "#" starts a comment (a line starting with one is
// skipped whole), a line starting with a digit is a source ("from "
// added).  Every word must be a selector ip(8) knows with a valid value.
PolicyRule parse_policy_line(const std::string &line);
std::vector<PolicyRule> parse_policy_list(const char *list);

// ---------------------------------------------------------------------------
// The client.

// What the client's files need from the running system.
struct ClientFacts {
  std::string wan_face;  // safe_get_wan_face
};

// The files of /tmp/openvpncl that are rendered (the key files are copied).
Rendered render_client_conf(const ConfigView &config);
Rendered render_client_route_up(const ConfigView &config, const ClientFacts &facts);
Rendered render_client_route_down(const ConfigView &config, const ClientFacts &facts);
// The device: "openvpncl_tuntap" ("tun" or "tap") followed by 1.
std::string client_device(const ConfigView &config);

void start_openvpn();
void stop_openvpn();
void stop_openvpn_wandone();
// Empties routing table 10 and removes every rule that points to it.
void flush_vpn_policy_table();

// ---------------------------------------------------------------------------
// The server.

struct ServerFacts {
  std::string wan_face;  // safe_get_wan_face
  bool jffs = false;     // the persistent file system is mounted
};

Rendered render_server_conf(const ConfigView &config, const ServerFacts &facts);
Rendered render_server_route_up(const ConfigView &config, const ServerFacts &facts);
Rendered render_server_route_down(const ConfigView &config, const ServerFacts &facts);
// /tmp/openvpn/openvpn-auth: "user password" lines of the first
// "openvpn_userpassnum" pairs of "openvpn_userpass".
Rendered render_server_auth(const ConfigView &config);
// /tmp/openvpn/quickAuth.sh, the daemon's check of a user name and password.
std::string server_quick_auth();

void start_openvpnserver();
void stop_openvpnserver();
void start_openvpnserverwan();
void stop_openvpnserverwan();
void start_openvpnserversys();
void stop_openvpnserversys();

// ---------------------------------------------------------------------------
// Shared by both.

// Starts program on /tmp/<name>/openvpn.conf as a daemon (with the crypto
// device engine when "use_crypto" is 1).
void start_openvpn_daemon(const char *program, const char *name);
