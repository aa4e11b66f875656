// The authenticator of an interface of the legacy driver: a small hostapd
// file for WEP or WPA (driver "madwifi"), the RADIUS MAC authenticator for
// "radius", or no key at all.
#include <unistd.h>

#include <cstring>

#include "framework/platform/board/board.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/wireless/modes.h"
#include "framework/platform/wireless/radios.h"
#include "network/common/lanquery.h"
#include "network/common/wanquery.h"
#include "wireless/hostapd.h"
#include "wireless/hostapd_values.h"
#include "wireless/wireless.h"
#include "wireless/wireless_internal.h"

namespace {

const char kTag[] = "hostapd";

void start_radauth(const char *ifname) {
  const char *type = nvram_safe_get((std::string(ifname) + "_radmactype").c_str());
  // The flag number is one above the stored type: unset or 0 gives -n1, 1 gives -n2 and 2 gives
  // -n3. Any other type starts the program without this flag.
  const char *flag = !*type || !std::strcmp(type, "0") ? "-n1"
                     : !std::strcmp(type, "1")          ? "-n2"
                     : !std::strcmp(type, "2")          ? "-n3"
                                                        : nullptr;
  std::string ip = nvram_nget("%s_radius_ipaddr", ifname), port = nvram_nget("%s_radius_port", ifname);
  std::string key = nvram_nget("%s_radius_key", ifname);
  // Only an IPv4 address is accepted here, unlike the servers written for hostapd. Nothing is
  // started unless all three values pass.
  if (!sv_valid_ipaddr(ip) || !sv_valid_port(port) || key.empty() || !one_line(key)) {
    orvane_loginfo(kTag, "%s: the RADIUS server needs an address, a port and a one-line secret; "
                   "orvane-radauth not started", ifname);
    return;
  }
  std::vector<std::string> argv = {"orvane-radauth"};
  if (flag) argv.emplace_back(flag);
  argv.insert(argv.end(), {ifname, ip, port, key, "1", "1", "0"});
  pid_t pid;
  // The secret is the fourth word from the end, so its index is counted from there and holds with
  // or without the optional flag: 9 words give index 5, 8 give 4. That word is kept out of the
  // logged command.
  log_eval_argv_hiding(argv, {static_cast<int>(argv.size()) - 4}, nullptr, 0, &pid);
}

}  // namespace

// Only builds the text and the queued keys; writing and starting are left to
// setup_legacy_authenticator. Empty text means there is nothing for hostapd to run.
HostapdConf render_legacy_hostapd_conf(const ConfigView &config, const std::string &ifname,
                                       const std::string &bridge, const std::string &wan_ipaddr) {
  HostapdConf out;
  Rendered &r = out.file;
  KeyReader k(config, ifname, r);
  uint32_t words = akm_words(k.get("akm"));
  if (k.is("akm", "8021X")) return out;
  bool ok = true;
  if (words & kAkmWep) {
    out.secured = true;
    r.line("interface=" + ifname);
    if (k.is("bridged", "1") && !bridge.empty()) r.line("bridge=" + bridge);
    for (const char *l : {"driver=madwifi", "logger_syslog=-1", "logger_syslog_level=2", "logger_stdout=-1",
                          "logger_stdout_level=2", "debug=0"})
      r.line(l);
    ok = wep_lines(k);
  } else if (words & (kAkmPersonal | kAkmEnterprise)) {
    r.line("interface=" + ifname);
    r.line("driver=madwifi");
    // Passing true for first means a TKIP-only interface gets no ieee80211n line. The section
    // writes its own bridge and logger lines, so they are not repeated here.
    ok = wpa_section(config, ifname, true, bridge, wan_ipaddr, out);
    r.line("");
    if (!k.empty("config")) r.line(k.get("config"));
  }
  // A refused key or server must not leave a partial configuration, so all text is dropped. The
  // logged reasons are kept for the caller.
  if (!ok) r.text.clear();
  return out;
}

void setup_legacy_authenticator(const char *ifname) {
  // The name becomes part of a file path and of command arguments, so it is checked before
  // anything else uses it.
  if (!ifname || !sv_valid_ifname(ifname) || nvram_nmatch("8021X", "%s_akm", ifname)) return;
  insmod("crypto_hash crypto_null aead ctr ccm cmac");
  uint32_t words = akm_words(nvram_nget("%s_akm", ifname));
  std::string path = hostapd_conf_path(ifname);
  // None of these modes needs hostapd, so a file from an earlier setup is removed. "radius" starts
  // the MAC authenticator; the rest turn the key off so that no old WEP key stays active.
  if (!(words & (kAkmWep | kAkmPersonal | kAkmEnterprise))) {
    unlink(path.c_str());
    if (nvram_nmatch("radius", "%s_akm", ifname))
      start_radauth(ifname);
    else
      eval_va("iwconfig", ifname, "key", "off");
    return;
  }
  char bridge[32];
  const char *wan = get_wan_ipaddr();
  HostapdConf conf = render_legacy_hostapd_conf(store_view(), ifname, getBridge(ifname, bridge, sizeof bridge),
                                                std::strcmp(wan, "0.0.0.0") ? wan : "");
  log_skips(kTag, conf.file);
  if (conf.file.text.empty()) {
    unlink(path.c_str());
    return;
  }
  int radio = radio_of_ifname(ifname);
  // Only radios 0 and 1 have a light here, and it is switched only for a secured configuration.
  if (conf.secured && radio >= 0 && radio < 2) led_control(radio == 0 ? 17 : 18, 0);
  // The file holds passphrases and RADIUS secrets, so only its owner may read it.
  write_file_if_changed(path.c_str(), conf.file.text, 0600);
  apply_hostapd_keys(conf.keys);
  run_hostapd(path.c_str(), ifname);
}
