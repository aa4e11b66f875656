// Operations that exist and do nothing on this platform: they make their verb
// valid, appear in the listing and allow the emulated restart.  A service
// that comes to need one of them moves it to its own file.
#include "framework/service_ops.h"
#include "services/dnsmasq/dnsmasq.h"
#include "system/boot.h"

void start_devinit_arch() {}
void stop_conntrack() {}
void stop_dns_clear_resolv() {}
void start_drivers() {}
void stop_drivers() {}
void start_drivers_net() {}
void stop_force_to_dial() {}
void start_hostapdwan() {}
void stop_hwmon() {}
void start_overclocking() {}
void start_wlconf() {}
void stop_wlconf() {}
