// Supervision of the security daemons: checkhostapd, restarthostapd,
// restarthostapd_ifneeded, and the security LEDs (ses_led_control).
//
// Each interface has one daemon, found again through its pid file: the
// supplicant for a station (the stations of the mode table; on a mac80211
// radio a tdma cell only beside an access point, as only then is one
// started), hostapd for every other mode.  A pid is taken for the daemon
// only while that process still runs the program with that pid file among
// its arguments: a pid the kernel has since given to another process is
// never signalled, and counts as a dead daemon.  An interface whose daemon
// file does not exist had no daemon started and is not restarted.
//
// A dead hostapd is started again on its file; a dead supplicant rebuilds
// the whole wireless configuration and starts the WAN again, which
// restarts every other daemon with it, so a pass ends there.
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "framework/platform/board/board.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "framework/platform/wireless/modes.h"
#include "framework/platform/wireless/radios.h"
#include "framework/service_ops.h"
#include "wireless/wireless.h"
#include "wireless/wireless_internal.h"

namespace {

enum Check { kCheck = 0, kForced = 1, kIfNeeded = 2 };

struct Daemon {
  const char *program = nullptr;  // null: nothing serves the interface
  std::string pidfile, conffile;
};

Daemon daemon_of(const std::string &ifname) {
  std::string mode = nvram_nget("%s_mode", ifname.c_str());
  const OpMode &m = op_mode(mode);
  bool supplicant;
  if (is_mac80211(ifname.c_str())) {
    int radio = radio_of_ifname(ifname.c_str());
    supplicant = m.station && (mode != "tdma" || ap_index(parse_radio(store_view(), radio, nullptr)));
    if (mode == "tdma" && !supplicant) return {};
  } else {
    supplicant = m.legacy_station;
  }
  Daemon d;
  d.program = supplicant ? "wpa_supplicant" : "hostapd";
  d.pidfile = supplicant ? supplicant_pid_path(ifname) : hostapd_pid_path(ifname);
  d.conffile = supplicant ? supplicant_conf_path(ifname) : hostapd_conf_path(ifname);
  return d;
}

std::vector<std::string> vif_names(const std::string &ifname) {
  std::vector<std::string> names;
  for (const std::string &word : split_words(nvram_nget("%s_vifs", ifname.c_str()), " "))
    if (sv_valid_ifname(word)) names.push_back(word);
  return names;
}

void restart_hostapd(const std::string &ifname, const std::string &conffile) {
  run_hostapd(conffile.c_str(), ifname.c_str());
  if (!nvram_nmatch("sta", "%s_mode", ifname.c_str()) && nvram_nmatch("0", "%s_bridged", ifname.c_str()))
    address_unbridged(ifname);
  for (const std::string &vif : vif_names(ifname))
    if (nvram_nmatch("0", "%s_bridged", vif.c_str())) address_unbridged(vif);
}

// The pid a pid file holds: 0 when there is no file of ours there or it
// holds no pid; *present tells whether there was a file.
pid_t pid_in(const std::string &pidfile, bool *present) {
  std::string text;
  *present = read_trusted(pidfile.c_str(), &text, 64);
  long pid = std::strtol(text.c_str(), nullptr, 10);
  return pid > 0 && pid < (1L << 22) ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

pid_t daemon_pid(const std::string &pidfile, const char *program) {
  bool present;
  pid_t pid = pid_in(pidfile, &present);
  return pid > 0 && process_runs(pid, program, pidfile) ? pid : -1;
}

bool check_wifi_daemon(const char *ifname, int mode) {
  if (!ifname || !sv_valid_ifname(ifname)) return false;
  Daemon d = daemon_of(ifname);
  if (!d.program || !f_exists(d.conffile.c_str())) return false;
  bool present;
  pid_t pid = pid_in(d.pidfile, &present);
  if (!present) {
    if (mode == kCheck) return false;
    if (mode == kIfNeeded) mode = kForced;
  }
  if (pid < 1 && mode != kForced) return false;
  bool ours = pid > 0 && process_runs(pid, d.program, d.pidfile);
  if (mode != kForced && ours) return false;
  if (mode == kForced && ours) kill(pid, SIGKILL);
  orvane_loginfo(d.program,
                 mode == kForced ? "daemon on %s with pid %d is forced to be restarted...."
                                 : "daemon on %s with pid %d died, restarting....",
                 ifname, static_cast<int>(pid));
  if (std::strcmp(d.program, "hostapd")) {
    deconfigure_wifi();
    configure_wifi();
    start_wan_boot();
    return true;
  }
  restart_hostapd(ifname, d.conffile);
  return false;
}

void check_wifi_daemons(int mode) {
  int count = getdevicecount();
  for (int radio = 0; radio < count; radio++) {
    std::string dev = "wlan" + std::to_string(radio);
    if (nvram_nmatch("disabled", "%s_net_mode", dev.c_str())) continue;
    if (check_wifi_daemon(dev.c_str(), mode)) return;
    // A mac80211 radio's virtual interfaces share its daemons.
    if (is_mac80211(dev.c_str())) continue;
    for (const std::string &vif : vif_names(dev))
      if (check_wifi_daemon(vif.c_str(), mode)) return;
  }
}

void start_checkhostapd() { check_wifi_daemons(kCheck); }
void start_restarthostapd() { check_wifi_daemons(kForced); }
void start_restarthostapd_ifneeded() { check_wifi_daemons(kIfNeeded); }

namespace {
bool secured(const char *akm) { return (akm_words(akm) & kAkmAnyWpa) || !std::strcmp(akm, "wep"); }
}  // namespace

void start_ses_led_control() {
  led_control(17, 1);
  led_control(18, 1);
  int count = getdevicecount();
  for (int radio = 0; radio < count && radio < 2; radio++) {
    std::string dev = "wlan" + std::to_string(radio);
    if (nvram_nmatch("disabled", "%s_net_mode", dev.c_str())) continue;
    bool on = op_mode(nvram_nget("%s_mode", dev.c_str())).access_point && secured(nvram_nget("%s_akm", dev.c_str()));
    for (const std::string &vif : vif_names(dev)) on = on || secured(nvram_nget("%s_akm", vif.c_str()));
    if (on) led_control(radio == 0 ? 17 : 18, 0);
  }
}
