// The PPPoE server and relay.  pppoe-server answers PPPoE discovery on
// pppoeserver_interface and spawns pppd with /tmp/pppoeserver/
// pppoe-server-options; pppd's connection scripts ip-up.sh and ip-down.sh
// report each session to this program (addpppoeconnected,
// delpppoeconnected), which keeps the session list /tmp/pppoe_connected and
// the usage database /tmp/pppoe_peer.db, under one lock and matching peers
// and sessions by whole fields.  The relay pppoe-relay forwards discovery
// between the WAN port and the LAN bridge.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"
#include "network/wan/wan.h"
#include "services/pppoeserver/dialin.h"

#define PPPOESERVER_DIR "/tmp/pppoeserver"
#define PPPOESERVER_OPTIONS PPPOESERVER_DIR "/pppoe-server-options"
#define PPPOESERVER_SECRETS PPPOESERVER_DIR "/chap-secrets"
#define PPPOESERVER_IPUP PPPOESERVER_DIR "/ip-up.sh"
#define PPPOESERVER_IPDOWN PPPOESERVER_DIR "/ip-down.sh"
#define PPPOESERVER_RADIUS_DIR PPPOESERVER_DIR "/radius"
#define PPPOE_CONNECTED "/tmp/pppoe_connected"
#define PPPOE_PEER_DB "/tmp/pppoe_peer.db"
#define PPPOE_UPTIME "/tmp/pppoe_uptime"
#define PPPOE_PEER_DB_JFFS "/jffs/etc/pppoeserver/pppoe_peer.db"
#define PPPOESERVER_PID "/var/run/pppoeserver.pid"

// The files, each a pure function of the configuration.  An options text
// left empty means refused (the last skip says why).
Rendered render_pppoeserver_options(const ConfigView &config, const DialinFacts &facts);
// One line per active entry of pppoeserver_chaps with all four fields.
Rendered render_pppoeserver_secrets(const ConfigView &config);
RadiusFiles render_pppoeserver_radius(const ConfigView &config);
std::string render_pppoeserver_ip_up(const ConfigView &config);
std::string render_pppoeserver_ip_down(const ConfigView &config);
// pppoe-server's argument vector; empty when a value cannot be passed.
RenderedArgv render_pppoeserver_argv(const ConfigView &config);

// The session list and the usage database, as lines of text.  A session
// line is "pid\tinterface\taddress\tpeer", a usage line
// "seconds\t\tsent\t\treceived\t\tpeer" (bytes, 64 bits).
struct PeerTotals {
  unsigned long long seconds = 0, sent = 0, received = 0;
};
// db with the peer's line replaced by totals (appended when it had none).
std::string set_peer_totals(std::string_view db, std::string_view peer, const PeerTotals &totals);
// The peer's totals in db (zeros when it has no line).
PeerTotals peer_totals(std::string_view db, std::string_view peer);
// list without the lines whose first field is pid.
std::string drop_session(std::string_view list, std::string_view pid);
// text without the lines that hold peer as one whole blank- or
// tab-separated word.
std::string drop_peer_lines(std::string_view text, std::string_view peer);
// A peer name pppd reports that the files can hold: no control character
// (a tab or line end would forge fields or lines), at most 255 bytes.
bool pppoe_peer_ok(std::string_view peer);

// Operations the rest of the program calls.
void start_pppoeserver();
void stop_pppoeserver();
void start_pppoerelay();
void stop_pppoerelay();
int addpppoeconnected_main(int argc, char **argv);
int delpppoeconnected_main(int argc, char **argv);
int addpppoetime_main(int argc, char **argv);
