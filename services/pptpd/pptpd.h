// The PPTP server: pptpd and the pppd instances it spawns, configured under
// /tmp/pptpd/ (options.pptpd, pptpd.conf, the connection scripts ip-up and
// ip-down, chap-secrets and, with RADIUS, radius/radiusclient.conf and
// radius/servers).  The connection scripts keep /tmp/pptp_connected (one
// line per connection) and the usage database /tmp/pptp_peer.db (one line
// per peer: name, connect seconds, kilobytes sent, kilobytes received),
// whose copy on /jffs is restored at start and saved at stop.
#pragma once

#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"
#include "services/pppoeserver/dialin.h"

#define PPTPD_DIR "/tmp/pptpd"
#define PPTPD_OPTIONS PPTPD_DIR "/options.pptpd"
#define PPTPD_CONF PPTPD_DIR "/pptpd.conf"
#define PPTPD_IPUP PPTPD_DIR "/ip-up"
#define PPTPD_IPDOWN PPTPD_DIR "/ip-down"
#define PPTPD_SECRETS PPTPD_DIR "/chap-secrets"
#define PPTPD_RADIUS_DIR PPTPD_DIR "/radius"
#define PPTP_CONNECTED "/tmp/pptp_connected"
#define PPTP_PEER_DB "/tmp/pptp_peer.db"
#define PPTP_PEER_DB_JFFS "/jffs/etc/pptpd/pptp_peer.db"

// The files, each a pure function of the configuration.  An empty text
// from render_pptpd_conf means refused (the last skip says why).
Rendered render_pptpd_options(const ConfigView &config, const DialinFacts &facts);
Rendered render_pptpd_conf(const ConfigView &config);
// radiusclient.conf and servers; both empty when RADIUS is off or its
// server or secret is missing or unusable.
RadiusFiles render_pptpd_radius(const ConfigView &config);
std::string render_pptpd_ip_up(const ConfigView &config);
std::string render_pptpd_ip_down(const ConfigView &config);

// Operations the rest of the program calls.
void start_pptpd();
void stop_pptpd();
int pptpd_main(int argc, char **argv);
