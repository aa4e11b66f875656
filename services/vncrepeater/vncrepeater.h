// The VNC repeater: a relay between VNC viewers (port 5900) and servers
// (port 5500), started on /tmp/vncrepeater.ini.
#pragma once

#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"

// The firewall's INPUT rules for the repeater's ports on the WAN, in the
// firewall's rule format ("%i" the WAN interface, "%t" the accept target):
// both ports when the repeater is on ("vncr_enable" 1) and hosts on the WAN
// may reach it ("vncr_wan" 1), none otherwise.  The relay accepts any
// server, so it is reachable from the LAN only unless asked for.
std::vector<const char *> vncrepeater_input_rules(const ConfigView &config);

// The text of /tmp/vncrepeater.ini.
std::string vncrepeater_ini();

// Operations of the service table.
void start_vncrepeater();
void stop_vncrepeater();
