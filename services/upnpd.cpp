// The UPnP daemon, on the WAN interface.  A running daemon is only told
// (SIGUSR1) to look at the WAN again; a new one needs a WAN interface, and
// the WAN completion starts it once there is one.
#include <unistd.h>

#include <csignal>

#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "network/common/wanquery.h"
#include "services/small_daemons.h"

void start_upnpd() {
  if (nvram_match("wan_proto", "disabled")) return;
  if (nvram_matchi("upnp_enable", 0)) {
    stop_upnpd();
    return;
  }
  if (killall("upnpd", SIGUSR1) == 0) return;
  char wan[32];
  if (!*safe_get_wan_face(wan)) {
    orvane_loginfo("upnpd", "no WAN interface yet, not started");
    return;
  }
  log_eval_va("upnpd", "-D", "-W", wan);
}

void stop_upnpd() {
  stop_process("upnpd", "daemon");
  unlink("/var/run/upnpd.pid");
}
