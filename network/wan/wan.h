// The WAN: start per protocol, completion, teardown, the DHCP client and its
// events.  The pure pieces (file texts, argument vectors, lease checks) take
// a key lookup so that tests can feed them a table instead of the store.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using KeyLookup = std::function<std::string(const char *key)>;
KeyLookup store_lookup();  // the configuration store

// ---------------------------------------------------------------------------
// PPP sessions: built with the PPP session code; stand-ins until then
// (start_l2tp is declared with the services).
void write_pptp_options(const char *server, const char *username);
void start_pppoe_dual(int redial);

// ---------------------------------------------------------------------------
// /tmp/ppp and the PPPoE options.
#define PPP_DIR "/tmp/ppp"
#define PPPOE_OPTIONS PPP_DIR "/options.pppoe"

// Makes /tmp/ppp a root-owned directory not writable by others.  false (and
// logged) when a link or a directory of another owner sits there.
bool ensure_ppp_dir();

// A word for pppd's option and secrets reader, inside quote characters:
// backslash and the quote are escaped with a backslash.
std::string ppp_escape(std::string_view value, char quote);
// One line of pap-secrets / chap-secrets for user and password.
std::string ppp_secrets_line(std::string_view user, std::string_view password);

// The text of options.pppoe for the PPPoE interface nic.  false, with the
// reason in why, when a value cannot be written safely (the file must then
// not be written); values that are only left out are reported in notes.
bool render_pppoe_options(const KeyLookup &get, const std::string &nic, std::string &text,
                          std::string &why, std::vector<std::string> *notes = nullptr);

// ---------------------------------------------------------------------------
// MTU clamping of the stored WAN MTU.
struct MtuClamp {
  bool set_enable = false;  // mtu_enable becomes "1"
  bool set_mtu = false;     // wan_mtu becomes mtu
  int mtu = 0;
};
MtuClamp clamp_wan_mtu(const std::string &proto, int mtu_enable, int wan_mtu);
// The MTU the link interface gets: the configured standard MTU, or the
// clamped wan_mtu for protocols without a PPP layer when it is not 1500.
int link_mtu(const std::string &proto, int standard_mtu, int clamped_wan_mtu);

// ---------------------------------------------------------------------------
// The DHCP client.
#define DHCPC_SCRIPT "/tmp/dhcpc"
#define DHCPC_PIDFILE "/var/run/udhcpc.pid"
#define DHCPC_EXPIRES "/tmp/udhcpc.expires"
#define DHCPC_ROUTES "/tmp/udhcpstaticroutes"
#define DHCPC_TV_ROUTES "/tmp/tvrouting"

// The client's argument vector.  pidfile/script null: the main WAN client.
// Options whose values cannot be passed safely are left out and reported in
// notes.
std::vector<std::string> dhcpc_argv(const KeyLookup &get, const char *ifname, const char *pidfile,
                                    const char *script, std::vector<std::string> *notes = nullptr);

// Lease values from the server, checked before use.
bool lease_address_ok(std::string_view value);  // ip, router: a dotted address
bool lease_netmask_ok(std::string_view value);
bool lease_seconds_ok(std::string_view value);  // lease: decimal seconds
bool lease_domain_ok(std::string_view value);   // domain: one name or several
// The valid addresses of a blank-separated server list, blank-separated;
// bad words are counted in dropped.  A list with a control character is
// dropped whole.
std::string lease_dns_list(std::string_view value, int *dropped = nullptr);
// Expiry text: uptime + lease, computed wide.
std::string lease_expiry_text(unsigned long long uptime, unsigned long long lease);

// Classless static routes as the client passes them ("dest/prefix gw ...");
// the list ends at the first pair that is not a route (the rest goes to
// rejected).
struct LeaseRoute {
  std::string destination;  // network address/prefix, host bits cleared
  std::string gateway;
};
std::vector<LeaseRoute> parse_lease_routes(std::string_view value,
                                           std::vector<std::string> *rejected = nullptr);
// One "DEST/PREFIX GATEWAY" line a route (the format set_routes reads too).
std::string route_file_text(const std::vector<LeaseRoute> &routes);

// Called by the hook entry before the event reaches the service: saves the
// lease's classless routes for service "dhcpc" or "dhcpc_tv".
void save_lease_routes(const char *service, const char *event);
// The route applier (/etc/cidrroute.sh FILE): applies each checked line.
int cidrroute_main(int argc, char **argv);

// ---------------------------------------------------------------------------
// Small helpers shared by the WAN files.
void clear_routes(const char *ifname);  // route_del until it fails

// Operations and routines the rest of the program calls.
void start_wan(int redial);
void wan_done(const char *ifname);
void start_wan_service();
void stop_wan();
void stop_dhcpc();
int dhcpc_main(int argc, char **argv);
int dhcpc_tv_main(int argc, char **argv);
void start_dhcpc(const char *ifname, const char *pidfile, const char *script);
