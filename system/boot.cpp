// Boot and shutdown sequences.
//
// post_sysinit prepares the configuration (migration, defaults) and the
// kernel; init_start brings the router's services up in a fixed order and
// init_stop takes them down.  Every step is a direct call: no change
// detection, and no step's result is examined.  Before each step of
// init_start and init_stop the crash handler is told the step's name.
#include <cstdio>
#include <cstring>

#include "framework/platform/board/board.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/service_ops.h"
#include "framework/user_scripts.h"
#include "network/lan/bonding.h"
#include "network/lan/bridges.h"
#include "network/lan/lan.h"
#include "network/lan/stabridge.h"
#include "network/lan/switch_vlans.h"
#include "network/lan/vlan_tags.h"
#include "network/wan/wan.h"
#include "system/boot.h"
#include "system/defaults.h"
#include "system/migration.h"

#ifndef FIRMWARE_PRODUCT
#define FIRMWARE_PRODUCT "Orvane"
#endif
#ifndef FIRMWARE_REVISION
#define FIRMWARE_REVISION "59171"
#endif

namespace {

void step(const char *name) { airbag_setpostinfo(name); }

void copy_key(const char *from, const char *to) { nvram_set(to, nvram_safe_get(from)); }

// Kernels with one switch per congestion algorithm instead of a selectable
// list get them set one by one.
void set_tcp_congestion_control() {
  if (FILE *f = std::fopen("/proc/sys/net/ipv4/tcp_available_congestion_control", "r")) {
    std::fclose(f);
    writeprocsysnet("ipv4/tcp_congestion_control",
                    nvram_default_get("tcp_congestion_control", "westwood"));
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

void start_post_sysinit() {
  const int brand = getRouterBrand();
  nvram_set("ntp_done", "0");
  led_control(0, 0);
  for (int led : {8, 9, 1, 6, 11, 12, 13, 4, 3, 7, 16, 17, 18}) led_control(led, 1);
  start_nvram();
  if (brand == 23318 || brand == 18199) nvram_set("vlan2hwname", "et0");
  start_restore_defaults();
  set_ip_forward('1');
  run_preinit();
  writeprocsys("vm/dirty_writeback_centisecs",
               nvram_default_get("vm.dirty_writeback_centisecs", "1500"));
  start_mkfiles();
  start_hostname();
  stop_httpd();
  write_login_banner();
}

void start_init_start() {
  run_preinit();
  copy_key("wl_lazy_wds", "wl0_lazy_wds");
  step("start_syslog"), start_syslog();
  step("start_ipv6"), start_ipv6();
  step("start_resetbutton"), start_resetbutton();
  step("start_setup_vlans"), start_setup_vlans();
  step("start_bridging"), start_bridging();
  step("start_lan"), start_lan();
  step("start_setup_vlans"), start_setup_vlans();
  step("start_bonding"), start_bonding();
  step("start_stabridge"), start_stabridge();
  step("start_vlantagging"), start_vlantagging();
  step("start_bridgesif"), start_bridgesif();
  eval_va("startservices");
  nvram_seti("sysup", 1);
  step("start_wan_boot"), start_wan_boot();
  step("start_ttraff"), start_ttraff();
  if (nvram_matchi("radiooff_button", 1) && nvram_matchi("radiooff_boot_off", 1)) {
    step("start_radio_off"), start_radio_off();
    for (int led : {16, 17, 18}) led_control(led, 1);
  } else {
    step("start_radio_on"), start_radio_on();
  }
  step("start_radio_timer"), start_radio_timer();
  step("start_chilli"), start_chilli();
  step("start_wifidog"), start_wifidog();
  orvane_system("/etc/postinit&");
  step("start_httpd"), start_httpd();
  led_control(1, 1);
  step("stop_resetbutton"), stop_resetbutton();
  step("start_resetbutton"), start_resetbutton();
  start_reset_bootfails();
  eval_va("startservice_f", "modules_wait");
}

void start_init_stop() {
  killall("udhcpc", 9);
  eval_va("stopservices");
  step("stop_radio_timer"), stop_radio_timer();
  step("stop_ttraff"), stop_ttraff();
  step("stop_wan"), stop_wan();
  step("stop_stabridge"), stop_stabridge();
  step("stop_bridging"), stop_bridging();
  step("stop_bonding"), stop_bonding();
  step("stop_bridgesif"), stop_bridgesif();
  step("stop_vlantagging"), stop_vlantagging();
  step("stop_lan"), stop_lan();
  step("stop_resetbutton"), stop_resetbutton();
  step("stop_ipv6"), stop_ipv6();
  step("start_run_rc_shutdown"), start_run_rc_shutdown();
}

void start_init_restart() { copy_key("wl_lazy_wds", "wl0_lazy_wds"); }
