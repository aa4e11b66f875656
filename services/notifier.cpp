// The notifier, which warns when the connection count gets high.  A start
// does not stop a running one: the dispatcher starts it only when its key
// changed or it is gone.
#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "services/small_daemons.h"

void start_notifier() {
  if (nvram_match("warn_enabled", "1")) log_eval_va("notifier");
}

void stop_notifier() { stop_process("notifier", "conntrack notifier"); }
