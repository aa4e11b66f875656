// The work of the DHCP client's events, shared by the event entries.
#pragma once

int dhcpc_deconfig();
int dhcpc_bound();  // bound and renew
int dhcpc_update();
int dhcpc_tv_configure();  // bound, renew and update of the IPTV client
// Writes uptime + lease to the expiry file.
void write_lease_expiry(unsigned long long lease);
