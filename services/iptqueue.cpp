// The packet queue daemon iptqueue: on unless "iptqueue_enable" is 0.
#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "services/small_daemons.h"

void start_iptqueue() {
  if (!nvram_matchi("iptqueue_enable", 0)) log_eval_va("iptqueue");
}

void stop_iptqueue() { stop_process("iptqueue", "daemon"); }
