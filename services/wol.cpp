// The Wake-on-LAN daemon: on unless "wol_enable" is 0.
#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/service_ops.h"
#include "services/small_daemons.h"

void start_wol() {
  // Stopping comes before the switch is checked, so a start with "wol_enable" at 0 still ends a
  // running daemon.
  stop_wol();
  if (nvram_matchi("wol_enable", 0)) return;
  const char *argv[] = {"wol", nullptr};
  _log_evalpid(argv, nullptr, 0, nullptr);
}

void stop_wol() {
  stop_process("wol", "Wake On LAN Daemon");
  // Runs on every start too, ahead of the launch.
  nvram_delstates(wol_deps());
}
