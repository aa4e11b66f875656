// The process monitor (the WAN completion restarts it): on unless
// "pmonitor_enable" is 0.
#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "services/small_daemons.h"

void start_process_monitor() {
  if (nvram_matchi("pmonitor_enable", 0)) return;
  const char *argv[] = {"process_monitor", nullptr};
  _log_evalpid(argv, nullptr, 0, nullptr);
}

void stop_process_monitor() { stop_process("process_monitor", "daemon"); }
