// The DHCP relay, dhcp-fwd: it relays the DHCP requests of the LAN (with
// "dhcpfwd_enable" 1) and of the interfaces whose "mdhcpd" entry is in mode
// "fwd" to the server "dhcpfwd_ip" beyond the WAN.  Its file
// /tmp/dhcp-fwd/dhcp-fwd.conf is rendered by render_dhcpfwd_conf.
#pragma once

#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"

// The interfaces of the first "mdhcpd_count" entries of "mdhcpd" that are
// in mode "fwd", in their order; bad entries are reported in skips.
std::vector<std::string> dhcpfwd_relays(const ConfigView &config, Rendered &skips);

// The text of /tmp/dhcp-fwd/dhcp-fwd.conf for the relay interfaces given.
// sta: the wireless client interface that carries the WAN ("" when none).
// Interface names and the server address are checked; what is not one is
// left out and reported.
Rendered render_dhcpfwd_conf(const ConfigView &config, const std::vector<std::string> &relays,
                             const std::string &sta);

// Operations of the service table.
void start_dhcpfwd();
void stop_dhcpfwd();
