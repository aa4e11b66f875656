// configure_wifi and deconfigure_wifi: the fixed order around the radios,
// the completion of a mac80211 radio (daemons, bridges, addresses, WDS
// peers, phy tuning), hostapd's start and the removal of a phy's
// interfaces.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "framework/daemon_control.h"
#include "framework/platform/board/board.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/wireless/modes.h"
#include "framework/platform/wireless/phy.h"
#include "framework/platform/wireless/radios.h"
#include "framework/service_ops.h"
#include "network/common/lanquery.h"
#include "network/lan/lan.h"
#include "wireless/configure_steps.h"
#include "wireless/wireless.h"
#include "wireless/wireless_internal.h"

namespace {

const char kTag[] = "wireless";

// Appending nothing creates the file when it is missing and leaves existing content alone.
void touch(const std::string &path) { append_file(path.c_str(), "", 0644); }
// Radio 0 gives /tmp/wlan0_configured. step_radios writes the marker after a radio is configured;
// deconfigure_wifi removes it.
std::string marker(int radio) { return "/tmp/wlan" + std::to_string(radio) + "_configured"; }

// The domain is first reset to the world domain 00, then set to the stored country. A country name
// without an ISO code falls back to DE, so the second call gets a usable argument.
void regdomain() {
  const char *iso = getIsoName(nvram_default_get("wlan0_regdomain", "UNITED_STATES"));
  eval_va("iw", "reg", "set", "00");
  eval_va("iw", "reg", "set", iso ? iso : "DE");
}

// The supplicant of an interface: argv up to the debug flag, then the
// driver, the interface, extra (the control path) and the file.
void start_supplicant(const std::string &ifname, std::vector<std::string> argv,
                      const std::vector<std::string> &extra = {}) {
  argv.insert(argv.end(), {"-Dnl80211", "-i" + ifname});
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The configuration path is built from the interface name, so the file must have been written
  // under that same name before this call.
  argv.insert(argv.end(), {"-c", supplicant_conf_path(ifname)});
  log_eval_argv(argv);
}

// Builds only the front part of the command line; start_supplicant appends the rest. The pid file
// and the bridge are optional because not every caller wants them, and the debug flag comes from
// the settings of dev.
std::vector<std::string> supplicant_head(const std::string &dev, bool bridge, bool pidfile) {
  std::vector<std::string> argv = {"wpa_supplicant"};
  if (pidfile) argv.insert(argv.end(), {"-P", supplicant_pid_path(dev)});
  if (bridge) argv.insert(argv.end(), {"-b", bridge_of(dev)});
  argv.push_back(supplicant_debug_flag(store_view(), dev));
  return argv;
}

void start_own_hostapd(const std::string &dev) {
  std::string conf = hostapd_conf_path(dev);
  // The presence of the file decides whether hostapd runs. deconfigure_single_ath9k deletes it, so
  // a file left from an earlier setup does not start an access point that is no longer configured.
  if (f_exists(conf.c_str()))
    run_hostapd(conf.c_str(), dev.c_str());
  else
    orvane_loginfo(kTag, "%s: no access point to serve, hostapd not started", dev.c_str());
}

// Chooses the daemons of a radio that works as a station or a mesh node. A nonzero ap_index means
// that an access point shares the radio, so hostapd is wanted as well and the start order matters.
void station_daemons(const RadioConfig &rc) {
  const std::string &dev = rc.dev, &m = rc.mode;
  bool bridged = nvram_nmatch("1", "%s_bridged", dev.c_str());
  bool wds_like = m == "wdssta" || m == "wdssta_mtik" || m == "wet";
  int index = ap_index(rc);
  if (index) {
    // These two modes start the supplicant first and follow the bridged setting as it stands; the
    // supplicant gets no hostapd control path.
    if (m == "mesh" || m == "infra") {
      start_supplicant(dev, supplicant_head(dev, bridged, true));
      start_own_hostapd(dev);
      return;
    }
    // Here hostapd goes first, because the supplicant is handed the path of its control socket.
    // With index 1 on wlan0 that is /var/run/hostapd/wlan0.1.
    start_own_hostapd(dev);
    start_supplicant(dev, supplicant_head(dev, wds_like && bridged, true),
                     {"-H", "/var/run/hostapd/" + dev + "." + std::to_string(index)});
    return;
  }
  // Without an access point a tdma radio needs no daemon at all. The test stands after the index
  // block, so a tdma radio with an access point still gets both.
  if (m == "tdma") return;
  // The bridge is passed only for modes that can be bridged; a plain sta gets no -b even when its
  // bridged setting is 1.
  start_supplicant(dev, supplicant_head(dev, (wds_like || m == "mesh") && bridged, true));
}

void address_radio(const RadioConfig &rc) {
  const char *dev = rc.dev.c_str();
  bool bridged = nvram_default_nmatchi(1, 1, "%s_bridged", dev);
  // An unset bridged setting counts as 1. A sta radio never joins a bridge here: it gets its own
  // address when unbridged and is left alone otherwise. Any other mode is bridged or addressed by
  // the setting alone.
  if (rc.mode == "sta" || !bridged) {
    if (!bridged) address_unbridged(rc.dev);
    return;
  }
  // A bridge member carries no address of its own, so the radio is brought up with an empty one.
  ifconfig(dev, IFUP, "0.0.0.0", nullptr);
  br_add_interface(bridge_of(rc.dev).c_str(), dev);
  ifconfig(dev, IFUP, "0.0.0.0", nullptr);
}

// Handles the virtual interfaces after their radio. A mesh one gets its own supplicant, a sta one
// nothing, and the others join a bridge or take an address. An unset bridged setting means bridged
// for those others, but not for a mesh interface, which needs an explicit 1.
void address_vifs(const RadioConfig &rc) {
  for (const VifEntry &v : rc.vifs) {
    if (v.mode == "mesh") {
      std::vector<std::string> argv = {"wpa_supplicant"};
      if (nvram_nmatch("1", "%s_bridged", v.name.c_str())) argv.insert(argv.end(), {"-b", bridge_of(v.name)});
      // The debug level is taken from the radio, not from the virtual interface, and no pid file
      // is requested.
      argv.push_back(supplicant_debug_flag(store_view(), rc.dev));
      start_supplicant(v.name, argv);
    } else if (v.mode != "sta") {
      if (nvram_default_nmatchi(1, 1, "%s_bridged", v.name.c_str())) {
        ifconfig(rc.dev.c_str(), IFUP, "0.0.0.0", nullptr);
        br_add_interface(bridge_of(v.name).c_str(), v.name.c_str());
      } else {
        address_unbridged(v.name);
      }
    }
  }
}

void wds_peers(const RadioConfig &rc, const std::string &phy) {
  if (!op_mode(rc.mode).wds_peers) return;
  for (int k = 1; k <= 10; k++) {
    std::string base = rc.dev + "_wds" + std::to_string(k);
    std::string ifname = nvram_safe_get((base + "_if").c_str());
    std::string peer = nvram_safe_get((base + "_hwaddr").c_str());
    const char *enable = nvram_safe_get((base + "_enable").c_str());
    // An entry that is incomplete or switched off is passed over silently. One that is filled in
    // but malformed is logged below. Both continue, so a gap at entry 3 does not hide entry 4.
    if (ifname.empty() || !*enable || !std::strcmp(enable, "0") || peer.empty()) continue;
    if (!sv_valid_ifname(ifname) || !sv_valid_hwaddr(peer)) {
      orvane_loginfo(kTag, "%s: interface name or peer address invalid, WDS peer left out", base.c_str());
      continue;
    }
    eval_va("iw", phy, "interface", "add", ifname, "type", "wds");
    // The peer is set while the new interface is still down; it comes up only once it knows its
    // other end.
    eval_va("iw", "dev", ifname, "set", "peer", peer);
    ifconfig(ifname.c_str(), IFUP, "0.0.0.0", nullptr);
  }
}

void phy_tuning(const RadioConfig &rc, const std::string &phy) {
  std::string debugfs = "/sys/kernel/debug/ieee80211/" + phy;
  eval_va("iw", "dev", rc.dev, "set", "txpower", "fixed", std::to_string(txpower_mbm(rc.dev)));
  if (is_ath9k(rc.dev.c_str())) {
    const char *intmit = nvram_default_get((rc.dev + "_intmit").c_str(), "1");
    // The stored text is written to the kernel unchanged, so it must first pass as a number from
    // -1 to 1000; anything else becomes 1.
    writeproc((debugfs + "/ath9k/ani").c_str(), sv_valid_range(intmit, -1, 1000) ? intmit : "1");
  }
  // Airtime fairness is on unless the setting says otherwise: 3 is written for on, 0 for off.
  if (has_airtime_fairness(rc.dev.c_str()))
    writeproc((debugfs + "/airtime_flags").c_str(),
              nvram_default_nmatchi(1, 1, "%s_atf", rc.dev.c_str()) ? "3" : "0");
}

// Removes the configuration files first and the interfaces last. The phy number is looked up
// separately because it can differ from the radio number, while the files are named after the
// radio.
void deconfigure_single_ath9k(int radio) {
  DebugScope scope("deconfigure_single_ath9k");
  int p = get_ath9k_phy_idx(radio);
  std::fprintf(stderr, "ath9k deconfigure_single: phy%d wlan%d\n", p, radio);
  // The files this radio's configuration wrote, by the radio's own name.
  std::string dev = "wlan" + std::to_string(radio);
  unlink(hostapd_conf_path(dev).c_str());
  unlink(supplicant_conf_path(dev).c_str());
  for (const VifEntry &v : parse_radio(store_view(), radio, nullptr).vifs)
    unlink(supplicant_conf_path(v.name).c_str());
  delete_ath9k_devices(("phy" + std::to_string(p)).c_str());
}

// Takes a legacy radio apart from the outside in: WDS links, the main interface, then the virtual
// ones. All are taken down before the first is destroyed.
void deconfigure_legacy(int radio) {
  std::string dev = "wlan" + std::to_string(radio);
  for (int j = 0; j < 10; j++) {
    std::string wds = dev + ".wds" + std::to_string(j);
    if (!ifexists(wds.c_str())) continue;
    br_del_interface("br0", wds.c_str());
    ifconfig(wds.c_str(), 0, nullptr, nullptr);
  }
  bool main = ifexists(dev.c_str());
  if (main) {
    br_del_interface("br0", dev.c_str());
    ifconfig(dev.c_str(), 0, nullptr, nullptr);
  }
  // Existing virtual interfaces are remembered here, so the final loop needs no second lookup
  // after the main interface has been destroyed.
  std::vector<std::string> vifs;
  for (int j = 1; j <= 9; j++) {
    std::string vif = dev + "." + std::to_string(j);
    if (!ifexists(vif.c_str())) continue;
    ifconfig(vif.c_str(), 0, nullptr, nullptr);
    vifs.push_back(vif);
  }
  if (main) eval_va("wlanconfig", dev, "destroy");
  for (const std::string &vif : vifs) eval_va("wlanconfig", vif, "destroy");
}

// Every file dir/prefix*.
void remove_matching(const char *dir, const char *prefix) {
  for (const std::string &name : dir_entries(dir, prefix)) unlink((std::string(dir) + "/" + name).c_str());
}

}  // namespace

// The result is copied into a string before the local buffer goes out of scope, so callers may
// keep it.
std::string bridge_of(const std::string &ifname) {
  char bridge[32];
  return getBridge(ifname.c_str(), bridge, sizeof bridge);
}

// Converts the stored dBm into the hundredths of a dBm that iw expects: 20 becomes 2000. The
// accepted range is 0 to 100, with 16 as the fallback, so the result stays within 0 to 10000.
int txpower_mbm(const std::string &dev) {
  return static_cast<int>(store_view().get_int((dev + "_txpwrdbm").c_str(), 0, 100, 16)) * 100;
}

// Serves radios, virtual interfaces and any other interface that stands outside a bridge. MTU and
// queue length are set whatever the address looks like.
void address_unbridged(const std::string &ifname) {
  const char *name = ifname.c_str();
  eval_va("ifconfig", name, "mtu", getMTU(name));
  eval_va("ifconfig", name, "txqueuelen", getTXQ(name));
  const char *ip = nvram_nget("%s_ipaddr", name), *mask = nvram_nget("%s_netmask", name);
  // Address and mask are used only as a valid pair. If either fails, the interface still comes up
  // without an address, so the wireless link itself can work.
  if (sv_valid_ipaddr(ip) && sv_valid_netmask(mask)) {
    ifconfig(name, IFUP, ip, mask);
    return;
  }
  orvane_loginfo(kTag, "%s: own address or netmask invalid, left without one", name);
  ifconfig(name, IFUP, nullptr, nullptr);
}

// Expects the interfaces and configuration files of the radio to exist, which is why step_radios
// calls configure_single_ath9k first. Daemons start before the interfaces are bridged or
// addressed; WDS peers and tuning follow.
void complete_mac80211_radio(int radio) {
  RadioConfig rc = parse_radio(store_view(), radio, nullptr);
  std::string phy = radio_phy(radio);
  // A disabled radio stops here, before any daemon or address. An unset mode counts as mixed and
  // goes on.
  if (nvram_default_match((rc.dev + "_net_mode").c_str(), "disabled", "mixed")) return;
  long bw = store_view().get_int((rc.dev + "_channelbw").c_str(), -100000, 100000, 0);
  // Limits the width to 2 through 20: 40 becomes 20, 10 stays 10 and 1 becomes 2.
  int w = bw > 19 ? 20 : bw < 2 ? 2 : static_cast<int>(bw);
  writeproc(("/sys/kernel/debug/ieee80211/" + phy + "/ath9k/chanbw").c_str(), std::to_string(w).c_str());
  eval_va("iw", "phy", phy, "set", "txpower", "fixed", std::to_string(txpower_mbm(rc.dev)));
  if (op_mode(rc.mode).station)
    station_daemons(rc);
  else
    start_own_hostapd(rc.dev);
  address_radio(rc);
  address_vifs(rc);
  wds_peers(rc, phy);
  phy_tuning(rc, phy);
}

void run_hostapd(const char *conffile, const char *ifname) {
  std::string pidfile = hostapd_pid_path(ifname);
  // Only the process recorded in this interface's pid file is ended, so hostapd instances of other
  // radios keep running.
  pid_t old = daemon_pid(pidfile, "hostapd");
  if (old > 0) kill(old, SIGTERM);
  std::vector<std::string> argv = {"hostapd", "-B", "-P", pidfile};
  const char *debug = hostapd_debug_flag(store_view(), ifname);
  // A debug log, such as /tmp/wlan0_debug, is requested only when a debug flag is set. The
  // configuration file must remain the last argument, after all options.
  if (*debug) argv.insert(argv.end(), {debug, "-f", std::string("/tmp/") + ifname + "_debug"});
  argv.push_back(conffile);
  pid_t pid;
  log_eval_argv(argv, nullptr, 0, &pid);
}

// Also called with null while the drivers load; null is turned into an empty name for the lookup.
void delete_ath9k_devices(const char *phy) {
  DebugScope scope("delete_ath9k_devices");
  for (const std::string &name : phy_netdevs(phy ? phy : "")) {
    // The name becomes an argument of iw, so one that does not pass the check is skipped. The rest
    // leave their bridge, go down and are then deleted.
    if (!sv_valid_ifname(name)) continue;
    br_del_interface(bridge_of(name).c_str(), name.c_str());
    ifconfig(name.c_str(), 0, nullptr, nullptr);
    eval_va("iw", name, "del");
  }
}

// Daemons are stopped before their interfaces disappear. Each radio is then dismantled by the kind
// of driver behind it and loses its marker, and the cached channels are dropped at the end because
// they described the old setup.
void deconfigure_wifi() {
  stop_process("orvane-radauth", "Radius daemon");
  stop_process("hostapd", "hostapd daemon");
  stop_process("wpa_supplicant", "wpa_supplicant daemon");
  remove_matching("/var/run", "ath");
  int count = getdevicecount();
  for (int radio = 0; radio < count; radio++) {
    // Only the first two radios have LEDs handled here.
    if (radio < 2) {
      led_control(radio == 0 ? 17 : 18, 1);
      led_control(radio == 0 ? 11 : 12, 1);
    }
    if (is_mac80211(("wlan" + std::to_string(radio)).c_str()))
      deconfigure_single_ath9k(radio);
    else
      deconfigure_legacy(radio);
    unlink(marker(radio).c_str());
  }
  invalidate_channelcache();
}

// ---------------------------------------------------------------------------
// configure_wifi, step by step.
namespace {

void step_drivers(WifiRun &) { start_wifi_drivers(); }

void step_nss_redirect(WifiRun &) {
  // Redirection is switched on for the sfe values 3 and 5; every other value, including an unset
  // one, writes 0.
  bool on = nvram_match("sfe", "3") || nvram_match("sfe", "5");
  writeproc("/proc/sys/dev/nss/general/redirect", on ? "1" : "0");
}

void step_teardown(WifiRun &run) {
  invalidate_channelcache();
  deconfigure_wifi();
  // The later steps loop up to this count, so a step that needs it must come after the teardown;
  // before it the count is 0.
  run.count = getdevicecount();
}

// The regulatory domain is system-wide, so the first mac80211 radio found is enough. With none
// present the flag stays false and step_regdomain_again does nothing.
void step_regdomain(WifiRun &run) {
  for (int i = 0; i < run.count; i++)
    if (is_mac80211(("wlan" + std::to_string(i)).c_str())) {
      regdomain();
      run.regdomain_set = true;
      return;
    }
}

void step_adjust(WifiRun &run) {
  for (int i = 0; i < run.count; i++) adjust_regulatory(i);
}

// Works from the highest radio down to 0. The marker is removed first and written last, so while a
// radio is being configured no old marker claims that it is ready.
void step_radios(WifiRun &run) {
  for (int radio = run.count - 1; radio >= 0; radio--) {
    unlink(marker(radio).c_str());
    if (radio < 2) led_control(radio == 0 ? 17 : 18, 1);
    if (is_mac80211(("wlan" + std::to_string(radio)).c_str())) {
      configure_single_ath9k(radio);
      complete_mac80211_radio(radio);
    } else {
      configure_single_legacy(radio);
    }
    touch(marker(radio));
  }
}

// Repeats the domain and then the limits, in the same order as the first pass, now that the radios
// are configured.
void step_regdomain_again(WifiRun &run) {
  if (!run.regdomain_set) return;
  regdomain();
  step_adjust(run);
}

// Each radio's own phy: the phy numbers need not follow the radio numbers.
void step_txpower(WifiRun &run) {
  for (int i = 0; i < run.count; i++)
    eval_va("iw", "phy", radio_phy(i), "set", "txpower", "fixed",
            std::to_string(txpower_mbm("wlan" + std::to_string(i))));
}

void step_forget_channels(WifiRun &) { invalidate_channelcache(); }

void step_roaming(WifiRun &) { killall("roaming_daemon", SIGKILL); }

// Rebuilds br1 for a radio that enables it. It must run before step_wds_links, which may add links
// to this bridge.
void step_br1(WifiRun &run) {
  for (int i = 0; i < run.count; i++) {
    std::string w = "wlan" + std::to_string(i);
    // The result is dropped on purpose: the call only supplies the default, and the setting is
    // read again below.
    nvram_default_get((w + "_br1_enable").c_str(), "0");
    const char *ip = nvram_default_get((w + "_br1_ipaddr").c_str(), "0.0.0.0");
    const char *mask = nvram_default_get((w + "_br1_netmask").c_str(), "255.255.255.0");
    if (!nvram_matchi((w + "_br1_enable").c_str(), 1)) continue;
    ifconfig("br1", 0, nullptr, nullptr);
    br_del_bridge("br1");
    br_add_bridge("br1");
    br_set_stp_state("br1", getBridgeSTP("br1"));
    br_set_bridge_max_age("br1", getBridgeMaxAge("br1"));
    br_set_bridge_forward_delay("br1", getBridgeForwardDelay("br1"));
    // The all-zero address means that the bridge is to have none, so it is left as created.
    if (!std::strcmp(ip, "0.0.0.0")) continue;
    if (ifconfig("br1", IFUP, ip, mask) != 0) orvane_loginfo(kTag, "%s_br1_ipaddr/_netmask invalid", w.c_str());
    br_set_stp_state("br1", getBridgeSTP("br1"));
  }
}

// Sets up one static WDS link by its enable value: 1 gives it its own address, 2 puts it into br1,
// 3 into its regular bridge. Other values leave it down.
void wds_link(const std::string &w, int k) {
  std::string base = w + "_wds" + std::to_string(k);
  nvram_default_get((base + "_enable").c_str(), "0");
  std::string ifname = nvram_safe_get((base + "_if").c_str());
  if (ifname.empty()) return;
  if (!sv_valid_ifname(ifname)) {
    orvane_loginfo(kTag, "%s_if is not an interface name, ignored", base.c_str());
    return;
  }
  const char *name = ifname.c_str();
  // The link goes down first, so a disabled entry or an invalid address ends with it down and not
  // with its previous setup.
  ifconfig(name, 0, nullptr, nullptr);
  int enable = nvram_geti((base + "_enable").c_str());
  if (enable == 1) {
    const char *ip = nvram_safe_get((base + "_ipaddr").c_str());
    const char *mask = nvram_safe_get((base + "_netmask").c_str());
    // Fifteen characters for the longest dotted address plus the terminating zero.
    char bcast[16];
    if (!sv_valid_ipaddr(ip) || !sv_valid_netmask(mask)) {
      orvane_loginfo(kTag, "%s: address or netmask invalid, link left down", base.c_str());
      return;
    }
    // Value 2 has effect only if the same radio has br1 enabled; otherwise the link stays down.
    eval_va("ifconfig", name, ip, "broadcast", get_broadcast(ip, mask, bcast), "netmask", mask, "up");
  } else if (enable == 2 && nvram_matchi((w + "_br1_enable").c_str(), 1)) {
    eval_va("ifconfig", name, "up");
    br_add_interface("br1", name);
  } else if (enable == 3) {
    ifconfig(name, IFUP, nullptr, nullptr);
    br_add_interface(bridge_of(ifname).c_str(), name);
  }
}

void step_wds_links(WifiRun &run) {
  for (int i = 0; i < run.count; i++)
    for (int k = 1; k <= 10; k++) wds_link("wlan" + std::to_string(i), k);
}

void step_hwaddr(WifiRun &) {
  // Seventeen characters for six hex pairs with separators, plus the terminating zero. The stored
  // address is replaced only when the read succeeds.
  char mac[18];
  if (get_hwaddr("wlan0", mac)) nvram_set("wl0_hwaddr", mac);
  set_lan_hwaddr(nvram_safe_get("lan_ifname"));
}

void step_resetleds(WifiRun &) { eval_va("startservice", "resetleds", "-f"); }

// The phy names are fixed because the statistics switch belongs to the phy, not to a radio's
// interface; the path contains an ath11k directory, so it concerns that driver alone.
void step_rx_stats(WifiRun &) {
  for (const char *phy : {"phy0", "phy1", "phy2"})
    writeproc((std::string("/sys/kernel/debug/ieee80211/") + phy + "/ath11k/ext_rx_stats").c_str(), "1");
}

}  // namespace

// The order is part of the design: drivers before anything that counts radios, teardown before
// every step that uses the count, radios before the second regulatory pass, br1 before the WDS
// links. Insert new steps with these dependencies in mind.
const WifiStep kConfigureSteps[] = {
    {"drivers", step_drivers},
    {"nss redirect", step_nss_redirect},
    {"teardown", step_teardown},
    {"regulatory domain", step_regdomain},
    {"regulatory limits", step_adjust},
    {"radios", step_radios},
    {"regulatory domain again", step_regdomain_again},
    {"transmit power", step_txpower},
    {"forget channels", step_forget_channels},
    {"roaming daemon", step_roaming},
    {"br1", step_br1},
    {"static WDS links", step_wds_links},
    {"hardware addresses", step_hwaddr},
    {"reset LEDs", step_resetleds},
    {"rx statistics", step_rx_stats},
};
// The header declares the array without a size, so other files need this count to walk through it.
const size_t kConfigureStepCount = sizeof kConfigureSteps / sizeof kConfigureSteps[0];

// Each call starts with a fresh WifiRun, so neither the count nor the regulatory flag carries over
// from an earlier call. No step reports failure, so the sequence runs to its end.
void configure_wifi() {
  WifiRun run;
  for (const WifiStep &step : kConfigureSteps) step.run(run);
}

void start_configurewifi() { configure_wifi(); }
void start_deconfigurewifi() { deconfigure_wifi(); }
