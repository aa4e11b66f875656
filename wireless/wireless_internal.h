// Pieces the wireless services share among themselves: the radio's
// configuration parsed once into a struct, the access points of a radio,
// and the routines that read a radio's keys for several steps.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/wireless/channels.h"

// Width classes of "<dev>_channelbw"; 8080 is 80+80 MHz.
enum : int { kWidth8080 = 8080 };

// One entry of "<dev>_vifs".
struct VifEntry {
  std::string name;   // as listed (a valid interface name)
  int index = 0;      // position in the list, from 1, counting every entry
  std::string mode;   // "<vif>_mode"
  bool enabled = false;  // neither "<vif>_net_mode" nor "<vif>_mode" is "disabled"
};

struct RadioConfig {
  int radio = 0;
  std::string dev;       // "wlan<N>"
  std::string mode;      // "wlan<N>_mode", default "ap"
  std::string net_mode;  // default "mixed"
  int width = 20;        // width class: 5, 10, 20, 40, 80, 160 or kWidth8080
  bool width_2040 = false;  // "2040": 40 MHz with coexistence scanning
  std::vector<VifEntry> vifs;  // entries with invalid names are left out
};
// skipped: receives a line for each entry left out (may be null).
RadioConfig parse_radio(const ConfigView &config, int radio, std::vector<std::string> *skipped);

// An access point of the radio's daemon file, in file order: the radio's
// own interface (index 0) unless it is a station, then each virtual
// interface that is not disabled or a mesh point.  The first one carries
// the radio section.  Its configuration keys are read under name, which is
// "<dev>.<index>" for a virtual one.
struct AccessPoint {
  std::string name;
  int index = 0;
  bool first = false;
};
std::vector<AccessPoint> access_points(const RadioConfig &radio);
// The access point a station radio's supplicant hands over to: the first
// enabled "ap"/"wdsap" entry, else the last enabled one; 0 when none.
int ap_index(const RadioConfig &radio);

// The width class of a "<dev>_channelbw" value.
int width_class(const char *channelbw);
// The HT word, sign and centre offset of the configured channel freq of
// dev in its width (the channel table's block positions; on 2.4 GHz the
// side "<dev>_nctrlsb" asks for, where the band allows it).
ChannelOffset get_channeloffset(const ConfigView &config, const RadioConfig &radio, int freq);
// "NOHT", "HT20", "HT40+", "HT40-", "80MHz", "160MHz" or "80+80MHz".
const char *gethtmode(const ConfigView &config, const RadioConfig &radio);

// The supplicant's debug flag ("-B", "-Bds", ...) and hostapd's ("", "-d",
// ...) of "<dev>_wpa_debug".
const char *supplicant_debug_flag(const ConfigView &config, const std::string &dev);
const char *hostapd_debug_flag(const ConfigView &config, const std::string &dev);

// Paths of the daemon files and pid files of an interface.
std::string hostapd_conf_path(const std::string &ifname);
std::string supplicant_conf_path(const std::string &ifname);
std::string hostapd_pid_path(const std::string &ifname);
std::string supplicant_pid_path(const std::string &ifname);

// The pid a daemon's pid file names, when that process is still the
// program that wrote it (it runs program with that pid file among its
// arguments); -1 otherwise: no file, no number, or the pid now belongs to
// another process, which must never be signalled.
pid_t daemon_pid(const std::string &pidfile, const char *program);

// Debug category of the wireless log lines.
constexpr int kWifiDebug = 0;
// "mac80211: start <what>" / "mac80211: leave <what>" around a routine.
struct DebugScope {
  explicit DebugScope(const char *what);
  ~DebugScope();
  const char *what;
};

// The completion of a mac80211 radio after configure_single_ath9k: width,
// transmit power, daemons, bridges and addresses, WDS peers, phy tuning.
void complete_mac80211_radio(int radio);
// The bridge an interface belongs to (getBridge).
std::string bridge_of(const std::string &ifname);
// Transmit power of "<dev>_txpwrdbm" in mBm (default 16 dBm).
int txpower_mbm(const std::string &dev);
// Bridging or addressing of one interface: "0.0.0.0 up" and into its bridge
// when bridged, else its MTU, queue length and "<if>_ipaddr"/"_netmask".
void address_unbridged(const std::string &ifname);
