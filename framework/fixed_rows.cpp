// Rows of the service table whose operations are one fixed call of another
// routine: the connect and radio rows, the module lists, the
// reset button daemon and the stop operations that only stop one daemon.
#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "framework/platform/wireless/radios.h"
#include "framework/service_ops.h"
#include "network/wan/ppp.h"
#include "network/wan/wan.h"

#define WEAK __attribute__((weak))

// Connect at boot (0) or on a redial (1).
void start_heartbeat_boot() { start_heartbeat(0); }
void start_heartbeat_redial() { start_heartbeat(1); }
void stop_heartbeat_boot() { stop_heartbeat(); }
void stop_heartbeat_redial() { stop_heartbeat(); }
void start_l2tp_boot() { start_l2tp(0); }
void start_l2tp_redial() { start_l2tp(1); }
void start_wan_boot() { start_wan(0); }
void start_wan_redial() { start_wan(1); }

// Radio switches: -1 is every radio.  Their stop operations do nothing.
void start_radio_off() { radio_off(-1); }
void start_radio_off_0() { radio_off(0); }
void start_radio_off_1() { radio_off(1); }
void start_radio_off_2() { radio_off(2); }
void start_radio_on() { radio_on(-1); }
void start_radio_on_0() { radio_on(0); }
void start_radio_on_1() { radio_on(1); }
void start_radio_on_2() { radio_on(2); }
void stop_radio_off() {}
void stop_radio_off_0() {}
void stop_radio_off_1() {}
void stop_radio_off_2() {}
void stop_radio_on() {}
void stop_radio_on_0() {}
void stop_radio_on_1() {}
void stop_radio_on_2() {}

// Kernel modules, loaded and removed in list order.
void start_pppmodules() {
  insmod(
      "zlib_inflate zlib_deflate slhc crc-ccitt ppp_generic bsd_comp ppp_deflate ppp_async "
      "ppp_synctty ppp_mppe pppox pppoe");
}
void stop_pppmodules() {
  rmmod(
      "pppoe pppox ppp_mppe ppp_synctty ppp_async ppp_deflate bsd_comp ppp_generic slhc "
      "crc-ccitt");
}

// The reset button daemon.
void start_resetbutton() { log_eval_va("resetbutton"); }
void stop_resetbutton() { stop_process("resetbutton", "daemon"); }

// Native restarts that are the start operation itself.  Weak: the service's
// own file may define them.

// Stop operations that stop one daemon by name and do nothing else.  Weak:
// the service's own file may define them (and must then do the same).
WEAK void stop_redial() { stop_process("redial", "ppp redial daemon"); }
