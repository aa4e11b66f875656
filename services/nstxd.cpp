// The nstxd daemon, with "nstxd_enable" 1.
#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "services/small_daemons.h"

void start_nstxd() {
  // Stopping comes before the key check, so a start with nstxd_enable off still ends a running
  // daemon.
  stop_nstxd();
  if (nvram_matchi("nstxd_enable", 1)) log_eval_va("nstxd");
}

void stop_nstxd() { stop_process("nstxd", "daemon"); }
