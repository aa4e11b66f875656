// configure_single_ath9k: one mac80211 radio, from vendor rate switches to
// frame compression.  Its daemons are started by the completion step in
// configure.cpp.
#include <cstdio>
#include <cstring>

#include "framework/platform/board/board.h"
#include "framework/platform/files/files.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/wireless/modes.h"
#include "framework/platform/wireless/radios.h"
#include "framework/service_ops.h"
#include "wireless/wireless.h"
#include "wireless/wireless_internal.h"

// Brings up one mac80211 radio by running iw, iwconfig and sysfs writes in a fixed order, driven
// by a RadioConfig read once at the start. The hardware settings come first, then the radio's own
// interface, then the settings that need that interface to exist, and last the virtual interfaces
// and the hostapd file. Several helpers also store defaults or corrected values back in nvram, so
// that later readers see what was applied. DebugScope logs the entry to and exit from a function,
// whichever return it takes.
DebugScope::DebugScope(const char *w) : what(w) { orvane_debug(kWifiDebug, "mac80211: start %s", what); }
DebugScope::~DebugScope() { orvane_debug(kWifiDebug, "mac80211: leave %s", what); }

namespace {

// The driver behind the phy is not looked up; the switch is written to all four candidate paths.
// Both lists hold the same files and differ in the order of the last two.
void vendor_rates(const std::string &phy, bool on) {
  std::string base = "/sys/kernel/debug/ieee80211/" + phy;
  const char *const on_order[] = {"/ath10k/turboqam", "/mt76/turboqam", "/brcmfmac/turboqam", "/turboqam"};
  const char *const off_order[] = {"/ath10k/turboqam", "/mt76/turboqam", "/turboqam", "/brcmfmac/turboqam"};
  for (const char *file : on ? on_order : off_order) writeproc((base + file).c_str(), on ? "1" : "0");
}

void antennas(int radio) {
  unsigned avail_rx = mac80211_get_avail_rx_antenna(radio), avail_tx = mac80211_get_avail_tx_antenna(radio);
  // Leaving here keeps a failed query from storing 0 over the user's antenna keys.
  if (!avail_rx || !avail_tx) {
    orvane_loginfo("wireless", "wlan%d: the antennas of the hardware are unknown, left as they are", radio);
    return;
  }
  const ConfigView &config = store_view();
  std::string rx_key = "wlan" + std::to_string(radio) + "_rxantenna";
  std::string tx_key = "wlan" + std::to_string(radio) + "_txantenna";
  long rx = config.get_int(rx_key.c_str(), 0, 255, -1), tx = config.get_int(tx_key.c_str(), 0, 255, -1);
  unsigned use_rx = avail_rx, use_tx = avail_tx;
  // -1 marks a key without a usable value. If either key lacks one, both directions fall back to
  // what the hardware offers and both keys are stored.
  if (rx >= 0 && tx >= 0) {
    use_rx = std::min<unsigned>(static_cast<unsigned>(rx), avail_rx);
    use_tx = std::min<unsigned>(static_cast<unsigned>(tx), avail_tx);
    // A value above the hardware's is lowered and stored: with 3 available, 7 becomes 3, while 2
    // stays and nothing is written.
    if (use_rx != static_cast<unsigned>(rx) || use_tx != static_cast<unsigned>(tx)) {
      nvram_seti(tx_key.c_str(), static_cast<int>(use_tx));
      nvram_seti(rx_key.c_str(), static_cast<int>(use_rx));
    }
  } else {
    nvram_seti(tx_key.c_str(), static_cast<int>(use_tx));
    nvram_seti(rx_key.c_str(), static_cast<int>(use_rx));
  }
  mac80211_set_antennas(radio, use_tx, use_rx);
}

// The words after the frequency: width, and the centre frequencies wide
// channels need.
std::vector<std::string> freq_words(const RadioConfig &rc, int freq) {
  const char *w = gethtmode(store_view(), rc);
  ChannelOffset off = get_channeloffset(store_view(), rc, freq);
  // The offset counts steps of 5 MHz: at 5180 with offset 6 and sign +1 the centre is 5180 + 30 =
  // 5210.
  std::string centre = std::to_string(freq + off.sign * off.offset * 5);
  std::vector<std::string> words = {std::to_string(freq), w};
  // The prefix test catches HT20, HT40+ and HT40-, for which iw takes no centre frequency. 80MHz
  // and wider go on.
  if (!std::strcmp(w, "NOHT") || !std::strncmp(w, "HT", 2)) return words;
  words.push_back(centre);
  // The second segment's centre is fixed, whatever the primary channel.
  if (!std::strcmp(w, "80+80MHz")) words.push_back("5775");
  return words;
}

bool psk_mesh(const char *akm_key) {
  return akm_words(nvram_safe_get(akm_key)) & (kAkmPsk | kAkmPsk2 | kAkmPsk3);
}

// An ID given at creation makes the kernel join an open mesh as soon as the interface comes up. A
// mesh with a PSK is therefore created without one.
void add_mesh_point(const std::string &phy, const std::string &ifname) {
  if (psk_mesh((ifname + "_akm").c_str()))
    eval_va("iw", phy, "interface", "add", ifname, "type", "mp");
  else
    eval_va("iw", phy, "interface", "add", ifname, "type", "mp", "mesh_id", nvram_nget("%s_ssid", ifname.c_str()));
}

// The radio's own interface; true when it is an ad-hoc cell.
bool main_interface(const RadioConfig &rc, const std::string &phy) {
  const char *dev = rc.dev.c_str();
  IfKind kind = op_mode(rc.mode).kind;
  if (kind == IfKind::Managed) {
    eval_va("iw", phy, "interface", "add", dev, "type", "managed");
  } else if (kind == IfKind::Wds4addr || kind == IfKind::Wds4addrMtik) {
    eval_va("iw", phy, "interface", "add", dev, "type", "managed", "4addr", "on", "mtikwds",
            kind == IfKind::Wds4addrMtik ? "on" : "off");
  } else {
    // The channel key is used as a frequency in MHz here. Kinds not handled above or as a mesh
    // point become ad-hoc, so a new IfKind needs a branch of its own.
    int freq = static_cast<int>(store_view().get_int((rc.dev + "_channel").c_str(), 0, 100000, 0));
    std::vector<std::string> f = freq_words(rc, freq);
    if (kind == IfKind::MeshPoint) {
      // Stores the default first, so that add_mesh_point finds a value in the key.
      nvram_default_get((rc.dev + "_akm").c_str(), "disabled");
      add_mesh_point(phy, rc.dev);
      std::vector<std::string> argv = {"iw", "dev", dev, "set", "freq"};
      argv.insert(argv.end(), f.begin(), f.end());
      eval_argv(argv);
      return false;
    }
    eval_va("iw", phy, "interface", "add", dev, "type", "ibss");
    // The kernel refuses an IBSS join on an interface that is down.
    ifconfig(dev, IFUP, nullptr, nullptr);
    std::vector<std::string> argv = {"iw", "dev", dev, "ibss", "join", nvram_nget("%s_ssid", dev)};
    argv.insert(argv.end(), f.begin(), f.end());
    eval_argv(argv);
    return true;
  }
  return false;
}

// Values below 1 select iw's automatic setting, which is why negative numbers are accepted: 0
// gives "auto", 2000 gives "2000". An unset key is stored as 500. The setting belongs to the phy,
// so all its interfaces share it.
void distance(int radio, const std::string &phy) {
  long d = store_view().get_int(("wlan" + std::to_string(radio) + "_distance").c_str(), -1000000, 1000000, 500);
  if (!*nvram_nget("wlan%d_distance", radio)) nvram_nseti(500, "wlan%d_distance", radio);
  eval_va("iw", "phy", phy, "set", "distance", d < 1 ? std::string("auto") : std::to_string(d));
}

void compression(const std::string &ifname) {
  const ConfigView &config = store_view();
  long th = config.get_int((ifname + "_fc_th").c_str(), 0, 1 << 20, 512);
  static const char *const algorithms[] = {nullptr, "lzo", "lzma", "lz4", "zstd"};
  // The upper limit must match the last index of algorithms. Entry 0 is null and is not reached,
  // as 0 takes the "off" branch.
  long fc = config.get_int((ifname + "_fc").c_str(), 0, 4, 0);
  if (fc >= 1)
    eval_va("iw", "dev", ifname, "set", "compr", algorithms[fc], std::to_string(th));
  else
    eval_va("iw", "dev", ifname, "set", "compr", "off");
}

// Plain "sta" clones def_hwaddr, the other station modes def_whwaddr. An empty or all-zero address
// means no clone, and an invalid one is logged; the supplicant file is written in each case.
void station_main(const RadioConfig &rc, bool adhoc) {
  const char *clone = rc.mode == "sta" ? "def_hwaddr" : "def_whwaddr";
  const char *mac = nvram_safe_get(clone);
  if (nvram_matchi("mac_clone_enable", 1) && *mac && std::strcmp(mac, "00:00:00:00:00:00")) {
    if (sv_valid_hwaddr(mac))
      set_hwaddr(rc.dev.c_str(), mac);
    else
      orvane_loginfo("wireless", "%s is not a MAC address, not cloned", clone);
  }
  write_supplicant_conf(rc.dev.c_str(), adhoc ? 1 : 0);
}

// On a radio that is itself an access point the front entry has index 0, which no virtual
// interface has, so iw creates just the mesh points. On a station radio with a mesh at 1 and
// access points at 2 and 3, the front entry is 2 and that one is created here.
void virtual_interfaces(const RadioConfig &rc, const std::string &phy) {
  std::vector<AccessPoint> aps = access_points(rc);
  for (const VifEntry &v : rc.vifs) {
    if (v.mode == "disabled") continue;
    if (v.mode == "mesh") {
      add_mesh_point(phy, v.name);
      write_supplicant_conf(v.name.c_str(), 0);
    } else if (!aps.empty() && aps.front().index == v.index) {
      // A station radio's first access point is an interface of its own;
      // the others hostapd makes.
      eval_va("iw", phy, "interface", "add", v.name, "type", "managed");
    }
    compression(v.name);
    setRTS(v.name.c_str());
  }
}

}  // namespace

// The buffer must hold 18 bytes, 17 characters and the NUL. It is left untouched on failure.
bool get_wifi_mac(const char *ifname, char *buffer) {
  char mac[18];
  if (!get_hwaddr(ifname, mac)) return false;
  std::snprintf(buffer, 18, "%s", mac);
  return true;
}

const char *gethtmode(const char *dev) {
  DebugScope scope("gethtmode");
  int radio = radio_of_ifname(dev);
  // A name that belongs to no radio is answered for radio 0.
  return gethtmode(store_view(), parse_radio(store_view(), radio < 0 ? 0 : radio, nullptr));
}

void setRTS(const char *ifname) {
  DebugScope scope("setRTS");
  // These three calls are made for their side effect of storing defaults; the results are not
  // used.
  nvram_default_nget("None", "%s_protmode", ifname);
  nvram_default_nget("0", "%s_rts", ifname);
  nvram_default_nget("500", "%s_rtsvalue", ifname);
  const char *value = nvram_nget("%s_rtsvalue", ifname);
  if (nvram_nmatch("1", "%s_rts", ifname))
    eval_va("iwconfig", ifname, "rts", sv_valid_range(value, 0, 65535) ? value : "500");
  else
    eval_va("iwconfig", ifname, "rts", "off");
}

void configure_single_ath9k(int radio) {
  DebugScope scope("configure_single_ath9k");
  std::vector<std::string> skipped;
  // Read before the mode defaults are stored below; parse_radio assumes the same "ap" and "mixed",
  // so both agree.
  RadioConfig rc = parse_radio(store_view(), radio, &skipped);
  for (const std::string &s : skipped) orvane_loginfo("wireless", "%s", s.c_str());
  std::string phy = radio_phy(radio);
  std::fprintf(stderr, "ath9k configure_single: phy%d wlan%d\n", get_ath9k_phy_idx(radio), radio);
  if (radio < 2) led_control(radio == 0 ? 11 : 12, 1);
  // A disabled radio stops here with its LED left at 1 and no interface created.
  if (nvram_default_match((rc.dev + "_net_mode").c_str(), "disabled", "mixed")) return;
  if (radio < 2) led_control(radio == 0 ? 11 : 12, 0);
  vendor_rates(phy, nvram_nmatch("1", "%s_turbo_qam", rc.dev.c_str()));
  // Done before an interface exists, as an antenna change can be refused once the phy is running.
  antennas(radio);
  nvram_default_get((rc.dev + "_mode").c_str(), "ap");
  bool adhoc = main_interface(rc, phy);
  char mac[18];
  // Read before station_main can put a cloned address on the interface. An address already stored
  // is kept.
  if (nvram_match((rc.dev + "_hwaddr").c_str(), "") && get_wifi_mac(rc.dev.c_str(), mac))
    nvram_set((rc.dev + "_hwaddr").c_str(), mac);
  distance(radio, phy);
  eval_va("iw", "dev", rc.dev, "set", "power_save", "off");
  setRTS(rc.dev.c_str());
  if (op_mode(rc.mode).station) station_main(rc, adhoc);
  virtual_interfaces(rc, phy);
  write_hostapd_conf(radio);
  compression(rc.dev);
}
