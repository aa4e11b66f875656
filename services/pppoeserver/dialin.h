// Pieces the two dial-in servers (the PPTP server and the PPPoE server)
// share: the persistent copy of their usage databases, the files their
// connection scripts append to in /tmp, the RADIUS speed limits and the
// checks of the RADIUS client's values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/store/config_view.h"

// Persistent storage is in use: USB storage mounted on /jffs by the
// automounter (usb_enable, usb_storage, usb_automnt 1 and usb_mntpoint
// "jffs"), or /jffs mounted (jffs_mounted).
bool dialin_persistent_storage(const ConfigView &config);

// Copies a usage database: the source must be a regular file of ours (one
// planted in /tmp by someone else is not read), the target is replaced
// atomically, never written through a link.  false when there is no such
// source.
bool copy_usage_db(const char *from, const char *to);

// Makes path, in a directory every user may write to, a regular file of
// ours, empty when it was missing, so that the connection scripts' appends
// (">>") cannot be sent elsewhere through a planted link.
void own_tmp_file(const char *path);

// The ip-up lines that apply the per-user speed limits RADIUS gave the
// session (from pppd's radattr file of the interface).
extern const char kRadiusSpeedLimits[];

// The RADIUS client's files of a dial-in server: radiusclient.conf and
// servers, both empty when RADIUS is off or its values are unusable.
struct RadiusFiles {
  std::string client_conf, servers;
  std::vector<std::string> skipped;
};

// A RADIUS server as radiusclient's configuration names it: an IPv4
// address or a host name.
bool radius_server_ok(std::string_view server);
// A shared secret the servers file can hold: one word (radiusclient splits
// the line at blanks) without control characters.
bool radius_secret_ok(std::string_view secret);

// What a dial-in server's options need to know of the running system.
struct DialinFacts {
  std::vector<std::string> dns_servers;  // get_dns_list(0)
};

// "ms-dns" lines of the servers, each a valid IPv4 address.
std::string ms_dns_lines(const std::vector<std::string> &servers);
// The IPv4 DNS servers of the WAN (get_dns_list(0)).
std::vector<std::string> wan_dns_servers();
