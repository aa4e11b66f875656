// The VHT capability printout, the radio schedule and wireless monitor
// daemons, and the virtual interfaces up and down.
#include "wireless/radio_services.h"
#include "wireless/wireless.h"

#include <cstdio>

#include "framework/daemon_control.h"
#include "framework/platform/board/board.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/wireless/phy.h"
#include "framework/platform/wireless/radios.h"
#include "network/common/lanquery.h"
#include "wireless/wireless_internal.h"

int vhtcaps_main(int argc, char **argv) {
  if (argc < 2 || !sv_valid_ifname(argv[1])) {
    std::fprintf(stderr, "%s <interface>\n", argv[0]);
    return 1;
  }
  const char *ifname = argv[1];
  int w = width_class(nvram_nget("%s_channelbw", ifname));
  std::string caps = mac80211_get_vhtcaps(
      ifname, nvram_default_nmatchi(1, 1, "%s_shortgi", ifname), w == 80 || w == 160 || w == kWidth8080, w == 160,
      w == kWidth8080, nvram_default_nmatchi(1, 0, "%s_subf", ifname), nvram_default_nmatchi(1, 0, "%s_mubf", ifname));
  std::printf("%s: caps = %s\n", argv[0], caps.c_str());
  return 0;
}

namespace {

void start_daemon(const char *name) {
  const char *argv[] = {name, nullptr};
  pid_t pid;
  _log_evalpid(argv, nullptr, 0, &pid);
}

// Whether every one of the three radios' keys key_fmt holds text.
bool all_three(const char *key_fmt, const char *text) {
  for (int i = 0; i < 3; i++) {
    char key[32];
    std::snprintf(key, sizeof key, key_fmt, i);
    if (!nvram_match(key, text)) return false;
  }
  return true;
}

// A schedule is on for a radio whose timer key is a number other than 0.
bool no_schedule() {
  for (int i = 0; i < 3; i++)
    if (nvram_ngeti("radio%d_timer_enable", i) != 0) return false;
  return true;
}

// The virtual interfaces of every radio, by radio.
template <typename F>
void each_vif(F f) {
  int count = getdevicecount();
  for (int radio = 0; radio < count; radio++)
    for (const VifEntry &v : parse_radio(store_view(), radio, nullptr).vifs) f(v);
}

void vif_up(const VifEntry &v) {
  const char *name = v.name.c_str();
  // The legacy driver keeps its MAC filter in the interface; a mac80211
  // interface has its list in hostapd's file.
  if (!is_mac80211(name)) set_legacy_macfilter(name);
  if (v.mode == "sta") return;
  if (!nvram_default_nmatchi(1, 1, "%s_bridged", name)) return address_unbridged(v.name);
  char bridge[32];
  ifconfig(name, IFUP, "0.0.0.0", nullptr);
  br_add_interface(getBridge(name, bridge, sizeof bridge), name);
}

}  // namespace

void start_radio_timer() {
  if (no_schedule() || all_three("wlan%d_net_mode", "disabled")) return;
  start_daemon("radio_timer");
}

void stop_radio_timer() { stop_process("radio_timer", "daemon"); }

void start_wland() {
  stop_wland();
  start_daemon("wland");
}

void stop_wland() { stop_process("wland", "daemon"); }

void start_vifs() { each_vif(vif_up); }

void stop_vifs() {
  each_vif([](const VifEntry &v) { ifconfig(v.name.c_str(), 0, nullptr, nullptr); });
}
