// Stand-ins for the operations that are not written yet.  Each one says so
// on standard error and in the log and changes nothing; a main entry that is
// not written returns 1.  A real definition elsewhere in the program replaces
// its stand-in when the program is linked, so this file lists what remains.
#include "framework/not_built.h"
#include "framework/service_ops.h"

#include <cstdio>

#include "framework/platform/shutils.h"

#define WEAK __attribute__((weak))

WEAK int dhcp6c_state_main(int, char **) { return not_built("dhcp6c_state", "main"), 1; }
WEAK void start_dhcp6c() { not_built("dhcp6c", "start"); }
WEAK void start_dhcp6s() { not_built("dhcp6s", "start"); }
WEAK void start_ipv6() { not_built("ipv6", "start"); }
WEAK void stop_ipv6() { not_built("ipv6", "stop"); }
WEAK void start_radvd() { not_built("radvd", "start"); }
WEAK void stop_radvd() { not_built("radvd", "stop"); }


// Routines that fixed rows of the table call.

// Shared routines of services not written yet.
WEAK void stop_ipv6_tunnel(const char *) { not_built("ipv6", "stop_ipv6_tunnel"); }
WEAK void start_ipv6in4_tunnel(const char *) { not_built("ipv6", "start_ipv6in4_tunnel"); }

void not_built(const char *service, const char *operation) {
  std::fprintf(stderr, "%s: %s is not built yet\n", service, operation);
  orvane_loginfo(service, "%s is not built yet", operation);
}
