// The WAN: start per protocol, completion, teardown, the DHCP client and its
// events.  The pure pieces (the options file, the client's argument vector,
// the lease) are functions of a ConfigView returning their result and what
// they left out; the callers log the skips, write the files and run the
// programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"
#include "network/common/wan_protocols.h"

// The PPP sessions, their files and link events: network/wan/ppp.h.

// ---------------------------------------------------------------------------
// MTU clamping of the stored WAN MTU.
struct MtuClamp {
  bool set_mtu = false;  // wan_mtu becomes mtu
  int mtu = 0;
  // An automatic MTU (mtu_enable 0) on PPPoE: the session's MTU, for this
  // start only.  The stored keys stay automatic, so that a later static or
  // DHCP WAN does not inherit a manual 1492.
  int session_mtu = 0;
};
MtuClamp clamp_wan_mtu(WanMtu rule, int mtu_enable, int wan_mtu);
// The MTU the link interface gets: the configured standard MTU, or the
// clamped wan_mtu for protocols without a PPP layer when it is not 1500.
int link_mtu(const WanProtocol &p, int standard_mtu, int clamped_wan_mtu);

// ---------------------------------------------------------------------------
// The DHCP client.
#define DHCPC_SCRIPT "/tmp/dhcpc"
#define DHCPC_PIDFILE "/var/run/udhcpc.pid"
#define DHCPC_EXPIRES "/tmp/udhcpc.expires"
#define DHCPC_ROUTES "/tmp/udhcpstaticroutes"
#define DHCPC_TV_ROUTES "/tmp/tvrouting"

// Which client: null pidfile and script mean the main WAN client (and the
// options only it gets).
struct DhcpcFacts {
  std::string ifname;
  const char *pidfile = nullptr;
  const char *script = nullptr;
};
// The client's argument vector; options whose values cannot be passed
// safely are left out and listed in skipped.
struct RenderedArgv {
  std::vector<std::string> argv;
  std::vector<std::string> skipped;
};
RenderedArgv render_dhcpc_argv(const ConfigView &config, const DhcpcFacts &facts);

// Classless static routes as the client passes them ("dest/prefix gw ...");
// the list ends at the first pair that is not a route (the rest goes to
// rejected).
struct LeaseRoute {
  Prefix4 destination;  // host bits cleared
  Ipv4 gateway;
  std::string text() const;  // "DEST/PREFIX GATEWAY"
  friend bool operator==(const LeaseRoute &a, const LeaseRoute &b) {
    return a.destination.text() == b.destination.text() && a.gateway == b.gateway;
  }
};
std::vector<LeaseRoute> parse_lease_routes(std::string_view value,
                                           std::vector<std::string> *rejected = nullptr);
// One "DEST/PREFIX GATEWAY" line a route (the format set_routes reads too).
std::string route_file_text(const std::vector<LeaseRoute> &routes);

// A lease as the client hands it to its event script, every value checked
// (a bad one is left out and named, never quoted, in skipped).  Read from
// a view of the hook's environment (env_view), or a table in tests.
struct Lease {
  bool interface_present = false;
  std::string interface;  // "" when missing or not an interface name
  std::optional<Ipv4> ip, subnet;
  // The default gateway: the first valid address of the routers option, or
  // the classless routes' default route when they carry one (with classless
  // routes the router option must not decide the default, RFC 3442).
  std::optional<Ipv4> router;
  std::optional<std::string> dns;     // the valid servers, blank-separated
  std::optional<std::string> domain;  // one name or several
  std::optional<unsigned long long> seconds;
  std::vector<std::string> skipped;
};
Lease parse_lease(const ConfigView &env);
// The hook's environment as a view; each value without its line end.
const ConfigView &env_view();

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

// Called by the hook entry before the event reaches the service: saves the
// lease's classless routes for service "dhcpc" or "dhcpc_tv".
void save_lease_routes(const char *service, const char *event);
// The route applier (/etc/cidrroute.sh FILE): applies each checked line of
// a trusted route file and removes the routes it applied from that file
// before that are no longer in it.
int cidrroute_main(int argc, char **argv);
// Removes the routes last applied from route file path (the lease is gone).
void withdraw_lease_routes(const char *path);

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
// The VLAN priority of a DHCP client on a VLAN WAN face (wan_priority 1):
// egress map and marking rules, shared with the DHCPv6 client.
void vlan_priority(const char *ifname);
