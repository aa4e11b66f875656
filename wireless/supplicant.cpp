// Writing /tmp/<if>_wpa_supplicant.conf and, for the legacy driver,
// starting the supplicant on it.  The file and the certificates beside it
// in /tmp/<if>/ (a directory only root enters) are mode 0600 from
// creation: they hold the keys.  When the interface's security is a form
// the supplicant does not serve, or a value it could not take, the file is
// removed, so that no supplicant ever starts on a stale one.
#include <unistd.h>

#include <cstdio>

#include "framework/platform/board/board.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/wireless/modes.h"
#include "framework/platform/wireless/phy.h"
#include "framework/platform/wireless/radios.h"
#include "wireless/supplicant.h"
#include "wireless/wireless.h"
#include "wireless/wireless_internal.h"

namespace {

const char kTag[] = "wpa_supplicant";

bool usable_ifname(const char *ifname) {
  if (ifname && sv_valid_ifname(ifname)) return true;
  orvane_loginfo(kTag, "not an interface name, no supplicant file written");
  return false;
}

SupplicantFacts radio_facts(const char *ifname) {
  SupplicantFacts f;
  f.mac80211 = is_mac80211(ifname);
  if (f.mac80211) {
    const PhyInfo &info = phy_info(radio_phy(radio_of_ifname(ifname)).c_str());
    f.has_ax = info.has_he();
    f.beacon_limit = info.beacon_limit;
  }
  return f;
}

// The security LED of the interface's radio (radios 0 and 1 have one).
void security_led(const char *ifname) {
  int radio = radio_of_ifname(ifname);
  if (radio == 0 || radio == 1) led_control(radio == 0 ? 17 : 18, 0);
}

bool write_certificates(const char *ifname, const SupplicantConf &conf) {
  if (conf.cert_files.empty()) return true;
  std::string dir = std::string("/tmp/") + ifname;
  if (ensure_trusted_dir(dir.c_str(), 0700) != 0) return false;
  for (const auto &[path, text] : conf.cert_files)
    if (write_file_if_changed(path.c_str(), text, 0600) < 0) return false;
  return true;
}

// The file of a rendered configuration; false when there is none.
bool apply(const char *ifname, const SupplicantConf &conf) {
  apply_hostapd_keys(conf.keys);
  log_skips(kTag, conf.file);
  std::string path = supplicant_conf_path(ifname);
  if (conf.file.text.empty()) {
    if (unlink(path.c_str()) == 0) orvane_loginfo(kTag, "%s removed: no network to join", path.c_str());
    return false;
  }
  if (conf.secured) security_led(ifname);
  if (!write_certificates(ifname, conf)) {
    orvane_loginfo(kTag, "%s: the certificates could not be written, no supplicant file", ifname);
    unlink(path.c_str());
    return false;
  }
  return write_file_if_changed(path.c_str(), conf.file.text, 0600) >= 0;
}

SupplicantConf render(const char *ifname, bool adhoc, const SupplicantFacts &facts) {
  nvram_default_get((std::string(ifname) + "_akm").c_str(), "disabled");
  insmod("crypto_hash crypto_null aead ctr ccm cmac");
  return render_supplicant_conf(store_view(), ifname, adhoc, facts);
}

}  // namespace

void write_supplicant_conf(const char *ifname, int adhoc) {
  if (!usable_ifname(ifname)) return;
  apply(ifname, render(ifname, adhoc != 0, radio_facts(ifname)));
}

void start_legacy_supplicant(const char *ifname, const char *ssid) {
  if (!usable_ifname(ifname)) return;
  SupplicantFacts facts;
  facts.legacy = true;
  facts.ssid = ssid ? ssid : "";
  SupplicantConf conf = render(ifname, false, facts);
  if (!apply(ifname, conf)) return;
  std::string bridge = bridge_of(ifname);
  if (conf.form == SupplicantForm::Eap) {
    eval_va("iwpriv", ifname, "hostroaming", "2");
    const char *lan = nvram_safe_get("lan_ifname");
    bridge = sv_valid_ifname(lan) ? lan : "";
  }
  std::string mode = nvram_nget("%s_mode", ifname);
  bool bridged = (mode == "wdssta" || mode == "mesh" || mode == "wdssta_mtik") &&
                 nvram_nmatch("1", "%s_bridged", ifname) && !bridge.empty();
  std::vector<std::string> argv = {"wpa_supplicant", "-P", supplicant_pid_path(ifname)};
  if (bridged) argv.insert(argv.end(), {"-b", bridge});
  argv.insert(argv.end(), {supplicant_debug_flag(store_view(), ifname), "-Dwext", std::string("-i") + ifname, "-c",
                           supplicant_conf_path(ifname)});
  log_eval_argv(argv);
}

int supplicant_main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: supplicant main <interface> [<ssid>]\n");
    return 1;
  }
  start_legacy_supplicant(argv[1], argc > 2 ? argv[2] : nullptr);
  return 0;
}
