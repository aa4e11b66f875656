// Boot and shutdown sequences.
//
// post_sysinit prepares the configuration (boot-failure count, migration,
// defaults) and the kernel; init_start brings the router's services up in a
// fixed order and init_stop takes them down.  Each sequence is a constant
// list of steps (below), walked by run_steps.  Every step is a direct call:
// no change detection, and no step's result is examined.  Before each step
// of init_start and init_stop that names a service operation the crash
// handler is told the step's name.
#include <cstdio>
#include <cstring>

#include "framework/platform/board/board.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "framework/user_scripts.h"
#include "network/ipv6/ipv6.h"
#include "network/lan/bonding.h"
#include "network/lan/bridges.h"
#include "network/lan/lan.h"
#include "network/lan/stabridge.h"
#include "network/lan/switch_vlans.h"
#include "network/lan/vlan_tags.h"
#include "network/wan/wan.h"
#include "services/hotspot/hotspot.h"
#include "services/remote_login/remote_login.h"
#include "services/small_daemons.h"
#include "system/accounts.h"
#include "system/boot.h"
#include "system/defaults.h"
#include "system/devinit.h"
#include "system/migration.h"
#include "system/syslog.h"
#include "wireless/radio_services.h"

#ifndef FIRMWARE_PRODUCT
#define FIRMWARE_PRODUCT "Orvane"
#endif
#ifndef FIRMWARE_REVISION
#define FIRMWARE_REVISION "59171"
#endif

namespace {

void copy_key(const char *from, const char *to) { nvram_set(to, nvram_safe_get(from)); }

// Kernels with one switch per congestion algorithm instead of a selectable
// list get them set one by one.
void set_tcp_congestion_control() {
  if (FILE *f = std::fopen("/proc/sys/net/ipv4/tcp_available_congestion_control", "r")) {
    std::fclose(f);
    const char *wanted = nvram_default_get("tcp_congestion_control", "westwood");
    // The kernel refuses an algorithm it has neither built in nor as a
    // module, and keeps its own: say so, or the setting fails unseen.
    if (writeprocsysnet("ipv4/tcp_congestion_control", wanted) != 0) {
      std::string current = file_to_string("/proc/sys/net/ipv4/tcp_congestion_control");
      while (!current.empty() && current.back() == '\n') current.pop_back();
      orvane_loginfo("init", "TCP congestion control %s is not available in this kernel: keeping %s",
                     wanted, current.c_str());
    }
    return;
  }
  const char *westwood = "0", *vegas = "1", *bic = "0";
  if (nvram_match("tcp_congestion_control", "westwood")) {
    westwood = "1";
    vegas = "0";
  } else if (nvram_match("tcp_congestion_control", "bic")) {
    bic = "1";
    vegas = "0";
  }
  writeprocsysnet("ipv4/tcp_westwood", westwood);
  writeprocsysnet("ipv4/tcp_vegas_cong_avoid", vegas);
  writeprocsysnet("ipv4/tcp_bic", bic);
  writeprocsysnet("ipv4/tcp_vegas_alpha", nvram_default_get("net.ipv4.vegas_alpha", "3"));
  writeprocsysnet("ipv4/tcp_vegas_beta", nvram_default_get("net.ipv4.vegas_beta", "3"));
}

void write_login_banner() {
  const char *board =
      nvram_exists("alternate_name") ? nvram_safe_get("alternate_name") : nvram_safe_get("ORVANE_BOARD");
  std::string text = FIRMWARE_PRODUCT " v3.0-r" FIRMWARE_REVISION " std\nRelease: 01/14/25\nBoard: ";
  // The banner is shown as it stands before a login: a line end in the
  // name would add lines of its own.
  if (has_control_chars(board))
    orvane_loginfo("init", "the board name holds a control character: left out of the login banner");
  else
    text += board;
  text += "\n";
  write_file_atomic("/tmp/loginprompt", text, 0644);
}

}  // namespace

void set_ip_forward(char c) {
  const char text[2] = {c, 0};
  writeprocsysnet("ipv4/ip_forward", text);
}

void start_conntrack() {
  const char *max = nvram_safe_get("ip_conntrack_max");
  const char *tcp = nvram_safe_get("ip_conntrack_tcp_timeouts");
  const char *udp = nvram_safe_get("ip_conntrack_udp_timeouts");
  writeprocsysnet("ipv4/ip_conntrack_max", max);
  writeprocsysnet("ipv4/netfilter/ip_conntrack_max", max);
  writeprocsysnet("nf_conntrack_max", max);
  writeprocsysnet("ipv4/netfilter/ip_conntrack_tcp_timeout_established", tcp);
  writeprocsysnet("netfilter/nf_conntrack_tcp_timeout_established", tcp);
  writeprocsysnet("ipv4/netfilter/ip_conntrack_udp_timeout", udp);
  writeprocsysnet("netfilter/nf_conntrack_udp_timeout", udp);
}

void run_preinit() {
  eval_va("/etc/preinit");
  start_conntrack();
  set_tcp_congestion_control();
}

namespace {

// Steps of the sequences that are not another service's operation.

void reset_ntp_done() { nvram_set("ntp_done", "0"); }

void boot_leds() {
  led_control(0, 0);
  for (int led : {8, 9, 1, 6, 11, 12, 13, 4, 3, 7, 16, 17, 18}) led_control(led, 1);
}

bool brand_with_et0_vlan2() {
  const int brand = getRouterBrand();
  return brand == 23318 || brand == 18199;
}
void set_vlan2hwname() { nvram_set("vlan2hwname", "et0"); }

void ip_forward_on() { set_ip_forward('1'); }

void set_dirty_writeback() {
  writeprocsys("vm/dirty_writeback_centisecs",
               nvram_default_get("vm.dirty_writeback_centisecs", "1500"));
}

void copy_lazy_wds() { copy_key("wl_lazy_wds", "wl0_lazy_wds"); }
void run_startservices() { eval_va("startservices"); }
void set_sysup() { nvram_seti("sysup", 1); }

bool radios_off_at_boot() {
  return nvram_matchi("radiooff_button", 1) && nvram_matchi("radiooff_boot_off", 1);
}
bool radios_on_at_boot() { return !radios_off_at_boot(); }
void radios_off_with_leds() {
  start_radio_off();
  for (int led : {16, 17, 18}) led_control(led, 1);
}

void run_postinit() { orvane_system("/etc/postinit&"); }
// The LED that the user's shutdown scripts switch with action 0.
void boot_done_led() { led_control(1, 1); }
void start_modules_wait_forced() { eval_va("startservice_f", "modules_wait"); }

void kill_dhcp_clients() { killall("udhcpc", 9); }
void run_stopservices() { eval_va("stopservices"); }

constexpr bool told = true, untold = false;

// Counting unfinished boots comes first: whatever hangs or crashes after it,
// migration and defaults included, counts.
const BootStep post_sysinit_list[] = {
    {"start_check_bootfails", untold, start_check_bootfails},
    {"ntp_done", untold, reset_ntp_done},
    {"leds", untold, boot_leds},
    {"start_nvram", untold, start_nvram},
    {"vlan2hwname", untold, set_vlan2hwname, brand_with_et0_vlan2},
    {"start_restore_defaults", untold, start_restore_defaults},
    {"ip_forward", untold, ip_forward_on},
    {"run_preinit", untold, run_preinit},
    {"dirty_writeback", untold, set_dirty_writeback},
    {"start_mkfiles", untold, start_mkfiles},
    {"start_hostname", untold, start_hostname},
    {"stop_httpd", untold, stop_httpd},
    {"loginprompt", untold, write_login_banner},
};

const BootStep init_start_list[] = {
    {"run_preinit", untold, run_preinit},
    {"wl0_lazy_wds", untold, copy_lazy_wds},
    {"start_syslog", told, start_syslog},
    {"start_ipv6", told, start_ipv6},
    {"start_resetbutton", told, start_resetbutton},
    {"start_setup_vlans", told, start_setup_vlans},
    {"start_bridging", told, start_bridging},
    {"start_lan", told, start_lan},
    {"start_setup_vlans", told, start_setup_vlans},
    {"start_bonding", told, start_bonding},
    {"start_stabridge", told, start_stabridge},
    {"start_vlantagging", told, start_vlantagging},
    {"start_bridgesif", told, start_bridgesif},
    {"startservices", untold, run_startservices},
    {"sysup", untold, set_sysup},
    {"start_wan_boot", told, start_wan_boot},
    {"start_ttraff", told, start_ttraff},
    {"start_radio_off", told, radios_off_with_leds, radios_off_at_boot},
    {"start_radio_on", told, start_radio_on, radios_on_at_boot},
    {"start_radio_timer", told, start_radio_timer},
    {"start_chilli", told, start_chilli},
    {"start_wifidog", told, start_wifidog},
    {"postinit", untold, run_postinit},
    {"start_httpd", told, start_httpd},
    {"boot_done_led", untold, boot_done_led},
    {"stop_resetbutton", told, stop_resetbutton},
    {"start_resetbutton", told, start_resetbutton},
    {"start_reset_bootfails", untold, start_reset_bootfails},
    {"startservice_f modules_wait", untold, start_modules_wait_forced},
};

const BootStep init_stop_list[] = {
    {"killall udhcpc", untold, kill_dhcp_clients},
    {"stopservices", untold, run_stopservices},
    {"stop_radio_timer", told, stop_radio_timer},
    {"stop_ttraff", told, stop_ttraff},
    {"stop_wan", told, stop_wan},
    {"stop_stabridge", told, stop_stabridge},
    {"stop_bridging", told, stop_bridging},
    {"stop_bonding", told, stop_bonding},
    {"stop_bridgesif", told, stop_bridgesif},
    {"stop_vlantagging", told, stop_vlantagging},
    {"stop_lan", told, stop_lan},
    {"stop_resetbutton", told, stop_resetbutton},
    {"stop_ipv6", told, stop_ipv6},
    {"start_run_rc_shutdown", told, start_run_rc_shutdown},
};

template <size_t N>
BootSteps steps_of(const BootStep (&list)[N]) {
  return {list, N};
}

}  // namespace

BootSteps post_sysinit_steps() { return steps_of(post_sysinit_list); }
BootSteps init_start_steps() { return steps_of(init_start_list); }
BootSteps init_stop_steps() { return steps_of(init_stop_list); }

void run_steps(BootSteps steps) {
  for (const BootStep &s : steps) {
    if (s.when && !s.when()) continue;
    if (s.told) airbag_setpostinfo(s.name);
    s.run();
  }
}

void start_post_sysinit() { run_steps(post_sysinit_steps()); }
void start_init_start() { run_steps(init_start_steps()); }
void start_init_stop() { run_steps(init_stop_steps()); }

void start_init_restart() { copy_key("wl_lazy_wds", "wl0_lazy_wds"); }
