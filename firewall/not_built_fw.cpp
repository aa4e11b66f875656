// Stand-ins for the firewall stages that are not written yet: the IPv6
// filter.  A real definition elsewhere replaces each one when the program is
// linked.
#include "firewall/firewall_internal.h"
#include "framework/not_built.h"

#define WEAK __attribute__((weak))

WEAK void build_ipv6_filter(const FwFacts &) { not_built("firewall", "IPv6 filter"); }
