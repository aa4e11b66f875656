// Shared between the WAN start, its protocol families (proto_*.cpp) and the
// DHCP events.
#pragma once

#include <cstddef>
#include <string>

#include "network/wan/ppp.h"
#include "network/wan/wan.h"

struct WanStart {
  const WanProtocol *protocol = nullptr;  // the row of wan_proto
  std::string proto;     // wan_proto
  std::string face;      // interface that carries the WAN address
  std::string station;   // wireless client interface, "" when none
  std::string wireless;  // station, else the client-bridge interface
  std::string port;      // wan_ifname, or the station interface
  std::string link;      // the interface whose MAC and MTU are set
  int session_mtu = 0;   // PPPoE with an automatic MTU: the session's MTU
};

// Host routes (255.255.255.255) to every DNS server via gateway, added or
// removed.
void dns_host_routes(const char *ifname, const char *gateway, bool add);
// wan_gateway_buf: a copy of wan_gateway, removed when that key is unset.
void keep_gateway_copy();
// Resolves the tunnel server named under name_key and stores its address
// under ip_key, unless it does not resolve.
void resolve_server(const char *name_key, const char *ip_key);
// When the protocol's underlay gets its address by DHCP (its underlay key is
// on): starts the client on the port and returns true; the session then
// starts from the lease's event.
bool start_dhcp_underlay(const WanStart &w);
// tvnicfrom: the underlying interface as the IPTV source, when pptp_iptv.
void set_iptv_source();

// How long a hook's event waits for another configuration action to finish
// before it is handled anyway (dropping it would leave the WAN half set up:
// pppd under "persist" never runs ip-up again for the same link).
constexpr int kActionWaitSeconds = 5;
// Waits for another configuration action (check_action) to end, up to
// kActionWaitSeconds; logs under tag when the event goes on regardless.
void wait_for_other_action(const char *tag, const char *event);

// The static underlay of a tunnel: the port gets wan_ipaddr/wan_netmask; the
// server named under name_key is resolved through a temporary default route
// via the gateway under gateway_key (with host routes to the DNS servers),
// its address stored under ip_key and, unless the gateway is 0.0.0.0,
// routed via the gateway.
void tunnel_static_underlay(const char *port, const char *gateway_key, const char *name_key,
                            const char *ip_key);
// pap-secrets and chap-secrets (mode 0600) for the credentials; false
// (perror with the path) when one cannot be written.
bool write_ppp_secrets(const PppCredentials &cred);
// The dial-on-demand activity daemon on the LAN: `listen <lan_ifname>`.
void start_listen();
// A dial-on-demand link that pppd or pppoecd brings up with placeholder
// addresses: waits for ifname to come up (6 tries a second apart), stores
// its address under ip_key, the host mask under mask_key and the peer under
// gateway_key (4 tries each), then completes the WAN on it.
void complete_demand_link(const char *ifname, const char *ip_key, const char *mask_key,
                          const char *gateway_key);
// The link interface of the PPP sessions: the wireless client interface
// when there is one, else wan_ifname ("" when that is no interface name).
std::string ppp_link_interface();
// Sends sig to the process whose decimal number is pid_text, but only while
// it is a running program of that name: a number kept in a file or a key
// outlives its process and may be another's by now.  false (logged under
// tag, naming what held the number) when nothing was signalled.
bool signal_named_process(std::string pid_text, const char *program, int sig, const char *tag,
                          const char *holder);
// The stop of a tunnel session: the host route to the server (its address
// under server_key) through wan_ifname, the link file, pppd, the tunnel
// client and the activity daemon.
void stop_tunnel_session(const char *server_key, const char *client, const char *listener);
// Appends the live link's interface (or port) to /tmp/ppp/link: 0, or the
// error number (perror with the path) when it cannot be written.
int note_ppp_link(const std::string &name);

// Fixed sequences of the completion and the teardown, as data (a unit test
// holds their order).
struct ServiceStep {
  const char *name;
  void (*run)();
};
struct ServiceSteps {
  const ServiceStep *first;
  size_t size;
  const ServiceStep *begin() const { return first; }
  const ServiceStep *end() const { return first + size; }
};
template <size_t N>
ServiceSteps steps_of(const ServiceStep (&steps)[N]) {
  return {steps, N};
}
// The services wan_done restarts after the IPv6 setup, the firewall last.
ServiceSteps wan_restart_steps();
// What stop_wan stops before and after it removes the IPv6 tunnel.
ServiceSteps wan_stop_steps_before_tunnel();
ServiceSteps wan_stop_steps_after_tunnel();
