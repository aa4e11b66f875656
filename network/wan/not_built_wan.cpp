// Stand-ins for the PPP session calls the WAN start makes; the PPP session
// code replaces them when it is linked in.
#include "framework/not_built.h"
#include "network/wan/wan.h"

#define WEAK __attribute__((weak))

WEAK void write_pptp_options(const char *, const char *) { not_built("pptp", "write_pptp_options"); }
WEAK void start_pppoe_dual(int) { not_built("pppoe_dual", "start_pppoe_dual"); }
