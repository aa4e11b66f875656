// Operations that exist and do nothing on this platform: they make their verb
// valid, appear in the listing and allow the emulated restart.  Weak, so that
// a service's own file may still define one.
#include "framework/service_ops.h"

#define WEAK __attribute__((weak))

WEAK void start_devinit_arch() {}
WEAK void stop_conntrack() {}
WEAK void stop_dns_clear_resolv() {}
WEAK void start_drivers() {}
WEAK void stop_drivers() {}
WEAK void start_drivers_net() {}
WEAK void stop_force_to_dial() {}
WEAK void start_hostapdwan() {}
WEAK void stop_hotplug_net() {}
WEAK void stop_hwmon() {}
WEAK void start_overclocking() {}
WEAK void start_wlconf() {}
WEAK void stop_wlconf() {}
