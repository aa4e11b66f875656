// Factory defaults and the boot-failure counter.
#pragma once

// The interface name this board's factory defaults give key (lan_ifname,
// lan_ifnames, wan_ifname, wan_ifname2, wan_default, wan_ifnames); "" for
// any other key.
const char *board_interface_default(const char *key);

// Operations and routines the rest of the program calls.
void start_check_bootfails();
void start_defaults();
void start_reset_bootfails();
void start_restore_defaults();
