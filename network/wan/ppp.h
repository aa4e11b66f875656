// PPP sessions and their link events: the options files of PPPoE, dual-access
// PPPoE, PPTP and L2TP (with xl2tpd's configuration), the alternative PPPoE
// client pppoecd, the redial daemon, force-to-dial, the stops of each PPP
// flavour, pppd's ip-up/ip-down hooks and the heartbeat login.
//
// The pure pieces (files, argument vectors, the hook's environment) are
// functions of a ConfigView returning their result and what they left out;
// a value that cannot be written safely where the peer reads it refuses the
// whole file (empty text, the last skip says why).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"
#include "network/wan/wan.h"

// ---------------------------------------------------------------------------
// Files.  /tmp/ppp is root's and not writable by others (pppd, running as
// root, reads and runs what is in it).
#define PPP_DIR "/tmp/ppp"
#define PPPOE_OPTIONS PPP_DIR "/options.pppoe"
#define PPTP_OPTIONS PPP_DIR "/options.pptp"
#define L2TP_OPTIONS PPP_DIR "/options.l2tp"
#define PAP_SECRETS PPP_DIR "/pap-secrets"
#define CHAP_SECRETS PPP_DIR "/chap-secrets"
#define PPP_LINK_FILE PPP_DIR "/link"  // the live link's interface (or port)
#define XL2TPD_DIR "/tmp/xl2tpd"
#define XL2TPD_CONF XL2TPD_DIR "/xl2tpd.conf"
#define XL2TPD_RUN_DIR "/var/run/xl2tpd"
#define XL2TPD_CONTROL XL2TPD_RUN_DIR "/l2tp-control"
#define BPALOGIN_CONF "/tmp/bpalogin.conf"

// Makes /tmp/ppp a root-owned directory not writable by others.  false (and
// logged) when a link or a directory of another owner sits there.
bool ensure_ppp_dir();
// /tmp/ppp/ip-up and /tmp/ppp/ip-down: links to /sbin/rc.
void link_ppp_hooks();

// ---------------------------------------------------------------------------
// Credentials: at most 79 characters each, no control character.  A value
// that breaks either rule refuses the session (a cut password only fails
// later, at the peer, with no word of why).
constexpr size_t kPppCredentialMax = 79;
struct PppCredentials {
  std::string user, password;
};
// Whether one value keeps both rules.
bool ppp_credential_ok(std::string_view value);
// The credentials under the two keys, or nothing with why saying which key
// broke which rule (never the value).
std::optional<PppCredentials> ppp_credentials(const ConfigView &c, const char *user_key,
                                              const char *password_key, std::string *why);

// A word for pppd's option and secrets reader, inside quote characters:
// backslash and the quote are escaped with a backslash.
std::string ppp_escape(std::string_view value, char quote);
// One line of pap-secrets / chap-secrets for user and password, with the
// addresses the peer may use ("*": any; a dial-in server gives one).
std::string ppp_secrets_line(std::string_view user, std::string_view password,
                             std::string_view addresses = "*");
// Whether ppp_mppe is a line of MPPE options pppd knows: "mppe" with a
// comma list of required, stateless, stateful, no40, no56, no128, or words
// among require-mppe[-40|-128], nomppe[-40|-128|-stateful], mppe-stateful.
bool mppe_line_ok(std::string_view line);
// Idle seconds of a dial-on-demand session (ppp_idletime minutes x 60,
// bounded so that pppd's int holds twice the value); a bad value is skipped
// into r and gives 5 minutes.
long ppp_idle_seconds(const ConfigView &c, Rendered &r);

// ---------------------------------------------------------------------------
// PPPoE (plain and dual-access).
struct PppoeFacts {
  std::string nic;      // the interface PPPoE runs on
  int session_mtu = 0;  // the MTU of an automatic-MTU session (0: the keys decide)
  // Dual-access PPPoE: no "connect true", always persistent (no demand
  // block), "ipv6 ," for IPv6.
  bool dual = false;
};
// The text of options.pppoe.
Rendered render_pppoe_options(const ConfigView &config, const PppoeFacts &facts);

// ---------------------------------------------------------------------------
// PPTP.  The server (a host name or an address) and the underlay address go
// into pppd's pty command, which pppd hands to the shell: both must be plain
// names or addresses.
struct PptpFacts {
  std::string server;
  std::string user;
};
Rendered render_pptp_options(const ConfigView &config, const PptpFacts &facts);

// ---------------------------------------------------------------------------
// L2TP: xl2tpd's configuration (one LAC section for the server) and the
// options of the pppd it starts.
Rendered render_xl2tpd_conf(const ConfigView &config, const std::string &user);
Rendered render_l2tp_options(const ConfigView &config, const std::string &user);
// Writes the connect request for the server name to xl2tpd's control pipe
// (waiting up to a few seconds for xl2tpd to open it).  false when the name
// is not a host name or the pipe is not xl2tpd's.
bool l2tp_connect(const char *server);

// ---------------------------------------------------------------------------
// pppoecd, session 0 or 1.  The password is at argv index kPppoecdPasswordArg
// (logged as "****").
constexpr int kPppoecdPasswordArg = 5;
struct PppoecdFacts {
  int session = 0;
  std::string ifname;  // the link interface
};
RenderedArgv render_pppoecd_argv(const ConfigView &config, const PppoecdFacts &facts);

// ---------------------------------------------------------------------------
// pppd's link environment (IFNAME, IPLOCAL, IPREMOTE, DNS1, DNS2, AC_NAME,
// SRV_NAME, MTU, BYTES_RCVD, BYTES_SENT), every value checked; a bad one is
// left out and named (never quoted) in skipped.
struct PppLink {
  std::string ifname;  // "" when missing or not an interface name
  std::optional<Ipv4> local, remote, dns1, dns2;
  std::optional<std::string> ac_name, service_name;
  std::optional<int> mtu;
  unsigned long long bytes_received = 0, bytes_sent = 0;
  std::vector<std::string> skipped;
};
PppLink parse_ppp_link(const ConfigView &env);
// The variable with every blank removed, at most 127 characters; nothing
// when it is not set.
std::optional<std::string> getenv_nospace(const ConfigView &env, const char *name);
// wan_get_dns of a link: "DNS1 DNS2", or the one that is there.
std::string ppp_dns_servers(const PppLink &link);
// A stored traffic total plus what a session moved, as decimal text (64
// bits; a stored value that is not a number counts as 0).
std::string add_traffic(std::string_view stored, unsigned long long bytes);

// ---------------------------------------------------------------------------
// Heartbeat login (bpalogin).
struct HeartbeatServer {
  std::string server;  // the login server (host label or address)
  std::string domain;  // "" when none
  std::vector<std::string> notes;  // what the choice logs
};
// hb_server_ip, else the ISP's login server in the regional domain
// wan_get_domain names, else the gateway.
HeartbeatServer choose_heartbeat_server(const ConfigView &config);
Rendered render_bpalogin_conf(const ConfigView &config, const HeartbeatServer &server);

// ---------------------------------------------------------------------------
// Session files of each WAN protocol.  A boot start removes those of the
// other protocols: a reconnect after a change of type must not dial with
// another type's leftovers (or keep its secrets lying about).
void forget_other_ppp_files(const char *proto);

// ---------------------------------------------------------------------------
// Operations and routines the rest of the program calls.
void write_pptp_options(const char *server, const char *username);
void start_l2tp(int redial);
void start_pppoe_dual(int redial);
void start_pppoecd(int n);
void stop_pppoe();
void stop_pppoe_dual();
void stop_pptp();
void stop_l2tp();
void start_redial();
void start_force_to_dial();
void start_heartbeat(int redial);
void stop_heartbeat();
int ipup_main(int argc, char **argv);
int ipdown_main(int argc, char **argv);
int disconnected_pppoe_main(int argc, char **argv);
int hb_connect_main(int argc, char **argv);
int hb_disconnect_main(int argc, char **argv);
// /tmp/ppp/set-pppoepid IFNAME [SESSION]: run by pppoecd once its PPP
// interface exists; stores the interface in pppoe_ifname<n> and the
// client's process number (the hook's parent, when that is a running
// pppoecd) in pppoe_pid<n>.
int set_pppoepid_main(int argc, char **argv);
