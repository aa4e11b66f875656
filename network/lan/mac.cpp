// The WAN and router MAC addresses, derived from the board's base address.
#include <cstring>

#include "framework/platform/board/board.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "network/common/lanquery.h"
#include "network/lan/lan.h"

// The base address plus one (plus two with swapped ports), unless the WAN is
// disabled or the board gives the WAN the base address itself.
char *get_wan_mac(char *buffer) {
  getSystemMac(buffer);
  if (getRouterBrand() == 48409 || nvram_match("wan_proto", "disabled")) return buffer;
  MAC_ADD(buffer);
  if (nvram_matchi("port_swap", 1)) {
    const char *et1 = nvram_safe_get("et1macaddr");
    if (*et1) orvane_snprintf(buffer, 18, "%s", et1);
    MAC_ADD(buffer);
  }
  return buffer;
}

char *get_router_mac(char *buffer) {
  getSystemMac(buffer);
  if (nvram_matchi("port_swap", 1)) {
    const char *et1 = nvram_safe_get("et1macaddr");
    if (*et1)
      orvane_snprintf(buffer, 18, "%s", et1);
    else
      MAC_ADD(buffer);
  }
  return buffer;
}
