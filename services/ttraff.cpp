// The traffic counter: it counts the WAN, so it runs while there is one
// (not with the WAN off, nor as a client bridge), or always when
// "ttraff_iface" is set to "".
#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/service_ops.h"
#include "network/common/wanquery.h"
#include "services/small_daemons.h"

void start_ttraff() {
  stop_ttraff();
  if (!nvram_matchi("ttraff_enable", 1)) return;
  bool any_interface = nvram_exists("ttraff_iface") && nvram_empty("ttraff_iface");
  if (any_interface || (!nvram_match("wan_proto", "disabled") && !getWET())) {
    const char *argv[] = {"ttraff", nullptr};
    _log_evalpid(argv, nullptr, 0, nullptr);
  }
}

void stop_ttraff() {
  stop_process("ttraff", "traffic counter daemon");
  nvram_delstates(ttraff_deps());
}
