// The legacy radio path: a radio whose driver is not mac80211 has a parent
// device wifiN, on which wlanconfig makes the interfaces; iwpriv, iwconfig
// and the files of /proc/sys/dev/wifiN tune them.  In this order: the
// interfaces (an access point's own first, a station's last), the radio's
// settings, each virtual interface's, the radio's again (SSID, power,
// rates, MAC filters, channel), bridges and addresses, the authenticator
// or supplicant of every interface, and the static WDS peers.
//
// Every value from the store reaches argv or a /proc path only checked:
// interface names, numbers within what the driver takes, MAC addresses,
// channel lists; a bad one is logged and its default used (or, for a name
// or an address, the item left out).  The SSID is one argument word.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/platform/files/files.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "framework/platform/wireless/modes.h"
#include "framework/platform/wireless/radios.h"
#include "wireless/wireless.h"
#include "wireless/wireless_internal.h"

namespace {

const char kTag[] = "wireless";

// The running maximum of interface slots over the radios of this process.
long maxvaps = 0;

std::string key(const std::string &ifname, const char *name) { return ifname + "_" + name; }

// A number of "<ifname>_<name>" from low to high; def when unset, def with
// a log line when it is something else.
long num(const std::string &ifname, const char *name, long low, long high, long def) {
  // The full key is built once so that the log entry can name the setting at fault. The range
  // check comes before strtol, which therefore sees only text already accepted as a number within
  // the bounds.
  std::string k = key(ifname, name);
  const char *v = nvram_safe_get(k.c_str());
  if (!*v) return def;
  if (sv_valid_range(v, low, high)) return std::strtol(v, nullptr, 10);
  orvane_loginfo(kTag, "%s: not a number from %ld to %ld, %ld used", k.c_str(), low, high, def);
  return def;
}
std::string num_text(const std::string &ifname, const char *name, long low, long high, long def) {
  return std::to_string(num(ifname, name, low, high, def));
}

bool is(const std::string &ifname, const char *name, const char *text) {
  return nvram_match(key(ifname, name).c_str(), text);
}

void iwpriv(const std::string &ifname, const char *what, const std::string &value) {
  eval_va("iwpriv", ifname, what, value);
}

// Copies the address the interface really has into the store, so the interface must already exist.
// If it cannot be read, the stored value stays as it was. The buffer holds 17 characters and the
// terminator.
void store_mac(const std::string &ifname, const std::string &k) {
  char mac[18];
  if (get_wifi_mac(ifname.c_str(), mac)) nvram_set(k.c_str(), mac);
}

void create(const std::string &ifname, const std::string &parent, const char *mode, bool nosbeacon) {
  eval_va("wlanconfig", ifname, "create", "wlandev", parent, "wlanmode", mode, nosbeacon ? "nosbeacon" : nullptr);
}

// An unset mode counts as "ap". The hardware address is stored last because it can only be read
// once wlanconfig has made the interface.
void create_vif(const std::string &vif, const std::string &parent) {
  const OpMode &vm = op_mode(nvram_default_get(key(vif, "mode").c_str(), "ap"));
  if (vm.legacy_station)
    create(vif, parent, "sta", true);
  else if (vm.ap_index)
    create(vif, parent, "ap", false);
  else
    create(vif, parent, "adhoc", true);
  store_mac(vif, key(vif, "hwaddr"));
}

// Makes the radio's interfaces; returns the first one made.
std::string create_interfaces(const RadioConfig &rc, const std::string &parent) {
  const OpMode &m = op_mode(rc.mode);
  std::string first;
  // An access point's own interface comes before its virtual ones and is then also the first made,
  // which wds later uses to add peers.
  if (m.ap_index) {
    create(rc.dev, parent, "ap", false);
    first = rc.dev;
  }
  for (const VifEntry &v : rc.vifs) {
    create_vif(v.name, parent);
    if (first.empty()) first = v.name;
  }
  // Any other radio makes its own interface after the virtual ones. A station radio wlan0 with one
  // virtual interface thus makes the virtual one first and returns that name; with no virtual
  // interfaces it returns wlan0.
  if (!m.ap_index) {
    // With madwifi, nosbeacon stops a station from using the hardware beacon timers, which an
    // access point on the same radio needs. A station alone on its radio does without the option.
    if (m.legacy_station)
      create(rc.dev, parent, "sta", !rc.vifs.empty());
    else
      create(rc.dev, parent, "adhoc", true);
    if (first.empty()) first = rc.dev;
  }
  return first;
}

// "wlanN_vifs" with its entries' names checked, in order.
void wireless_mode_both(const RadioConfig &rc) {
  // Both calls read the radio's own keys; only the target differs. Of the virtual interfaces just
  // the front one is given the mode, and the radio's own interface follows it.
  if (!rc.vifs.empty()) set_legacy_wireless_mode(rc.dev.c_str(), rc.vifs.front().name.c_str());
  set_legacy_wireless_mode(rc.dev.c_str(), rc.dev.c_str());
}

// Polling mode forces WMM on whatever the interface's own setting says; otherwise WMM is off
// unless it is set.
std::string wmm(const std::string &ifname) {
  return is(ifname, "pollingmode", "1") ? "1" : num_text(ifname, "wmm", 0, 1, 0);
}

// Polling mode takes the largest distance and leaves dynack_count alone. A positive distance sets
// dynack_count to 0 and is then used as given, so an unset key ends as 0 and 500. Zero or -1
// selects the largest distance with a dynack_count of 20.
void distance(const RadioConfig &rc, const char *parent) {
  long d = num(rc.dev, "distance", -1, 1000000, 500);
  if (is(rc.dev, "pollingmode", "1")) {
    set_wifi_proc(parent, "distance", 100000);
  } else if (d > 0) {
    set_wifi_proc(parent, "dynack_count", 0);
    set_wifi_proc(parent, "distance", d);
  } else {
    set_wifi_proc(parent, "distance", 100000);
    set_wifi_proc(parent, "dynack_count", 20);
  }
}

void radio_procs(const RadioConfig &rc, const char *parent) {
  const std::string &dev = rc.dev;
  set_wifi_proc(parent, "csma", num(dev, "csma", 0, 1, 1));
  set_wifi_proc(parent, "intmit", num(dev, "intmit", -1, 100, -1));
  long noise = num(dev, "noise_immunity", -1000, 1000, 4);
  // Negative numbers pass the range check without a log entry but are replaced here: -1 is written
  // as 4, while 0 is written as 0.
  set_wifi_proc(parent, "noise_immunity", noise < 0 ? 4 : noise);
  set_wifi_proc(parent, "ofdm_weak_det", num(dev, "ofdm_weak_det", 0, 1, 1));
  if (isEMP(dev.c_str()) && is(dev, "cardtype", "1")) set_wifi_proc(parent, "powerfix", 7);
  set_wifi_proc(parent, "diversity", num(dev, "diversity", 0, 1, 0));
  set_wifi_proc(parent, "rxantenna", num(dev, "rxantenna", 0, 255, 1));
  set_wifi_proc(parent, "txantenna", num(dev, "txantenna", 0, 255, 1));
}

// The result counts steps of 5 with the sign reversed: a setting of 10 gives -2 and -15 gives 3.
// Anything not in the table gives 0. The pointers refer to string literals, so the caller may keep
// one for the whole loop over virtual interfaces.
const char *channelshift(const std::string &dev) {
  static const struct {
    const char *shift, *value;
  } table[] = {{"5", "-1"}, {"10", "-2"}, {"15", "-3"}, {"-5", "1"}, {"-10", "2"}, {"-15", "3"}};
  for (const auto &row : table)
    if (is(dev, "chanshift", row.shift)) return row.value;
  return "0";
}

// The channel of the radio on ifname: automatic for 0.
void channel(const RadioConfig &rc, const std::string &ifname) {
  // The setting is a frequency in MHz, not a channel number: 5180 is passed as "freq 5180M". A
  // value that is not a number in range falls back to 0 and so to automatic choice.
  long c = num(rc.dev, "channel", 0, 100000, 0);
  if (c == 0)
    eval_va("iwconfig", ifname, "channel", "0");
  else
    eval_va("iwconfig", ifname, "freq", std::to_string(c) + "M");
}

// "wdssep" of a WDS access point: 0 when a bond holds it ("bondings"
// entries "bond>port>...").
const char *wdssep(const std::string &vif, const std::string &vm) {
  if (vm != "wdsap") return "0";
  for (const std::string &entry : split_words(nvram_safe_get("bondings"), " ")) {
    // The second field is the bond's port. An entry with fewer than two fields cannot name one and
    // is passed over.
    std::vector<std::string> fields = split_words(entry, ">");
    if (fields.size() > 1 && fields[1] == vif) return "0";
  }
  return "1";
}

void virtual_settings(const RadioConfig &rc, const VifEntry &v, const char *shift) {
  const std::string &vif = v.name;
  iwpriv(vif, "maxassoc", num_text(vif, "maxassoc", 0, 4096, 256));
  iwpriv(vif, "channelshift", shift);
  std::string vm = nvram_default_get(key(vif, "mode").c_str(), "ap");
  // The scan list is written again for the radio's interface, from the radio's key; a list stored
  // under the virtual interface's name is not read here.
  set_legacy_scanlist(rc.dev.c_str());
  set_legacy_protection(vif.c_str());
  iwpriv(vif, "bgscan", "0");
  // A station has to follow the channel of the access point it joins, so none is forced on it.
  if (!op_mode(vm).legacy_station) channel(rc, vif);
  // The "--" makes iwconfig take the next word literally, so a network called "any" or "off" is
  // not read as a keyword. radio_ssid relies on the same escape.
  eval_va("iwconfig", vif, "essid", "--", nvram_default_get(key(vif, "ssid").c_str(), "orvane_vap"));
  iwpriv(vif, "hide_ssid", num_text(vif, "closed", 0, 1, 0));
  iwpriv(vif, "wmm", wmm(vif));
  // Isolation is the inverse of the driver's ap_bridge. Only the isolating case is written;
  // otherwise the driver's current value stands.
  if (num(vif, "ap_isolate", 0, 1, 0) == 1) iwpriv(vif, "ap_bridge", "0");
  if (op_mode(vm).wds) iwpriv(vif, "wds", "1");
  iwpriv(vif, "addmtikie", "1");
  iwpriv(vif, "wdssep", wdssep(vif, vm));
}

void radio_ssid(const RadioConfig &rc) {
  eval_va("iwconfig", rc.dev, "essid", "--", nvram_default_get(key(rc.dev, "ssid").c_str(), "orvane"));
}

void inactivity(const std::string &ifname) {
  iwpriv(ifname, "inact_tick", num_text(ifname, "inact_tick", 1, 3600, 15));
  iwpriv(ifname, "inact", num_text(ifname, "inact", 1, 86400, 300));
}

void into_bridge(const std::string &ifname) {
  ifconfig(ifname.c_str(), IFUP, "0.0.0.0", nullptr);
  br_add_interface(bridge_of(ifname).c_str(), ifname.c_str());
}

// A "sta" radio gets nothing here while marked bridged. A "wet" radio is always brought up without
// an address, and is given one afterwards only if it is not bridged. Every other mode either joins
// its bridge or gets its own address.
void address_radio(const RadioConfig &rc) {
  const std::string &dev = rc.dev;
  bool bridged = num(dev, "bridged", 0, 1, 1) == 1;
  if (rc.mode == "sta" || rc.mode == "wet") {
    if (rc.mode == "wet") ifconfig(dev.c_str(), IFUP, "0.0.0.0", nullptr);
    if (!bridged) address_unbridged(dev);
  } else if (bridged) {
    into_bridge(dev);
    ifconfig(dev.c_str(), IFUP, "0.0.0.0", nullptr);
  } else {
    address_unbridged(dev);
  }
}

void address_vifs(const RadioConfig &rc) {
  for (const VifEntry &v : rc.vifs) {
    inactivity(v.name);
    // The inactivity limits above apply to every virtual interface, but a station one is neither
    // bridged nor given an address here.
    if (nvram_match(key(v.name, "mode").c_str(), "sta")) continue;
    if (num(v.name, "bridged", 0, 1, 1) == 1)
      into_bridge(v.name);
    else
      address_unbridged(v.name);
  }
}

// Decides by the interface's own mode, with "ap" when unset, which side of the handshake it runs:
// a station gets the supplicant, everything else the authenticator.
void security(const std::string &ifname) {
  if (op_mode(nvram_default_get(key(ifname, "mode").c_str(), "ap")).legacy_station)
    start_legacy_supplicant(ifname.c_str(), nullptr);
  else
    setup_legacy_authenticator(ifname.c_str());
}

struct WdsPeer {
  std::string ifname, hwaddr;
};

// The static WDS peers, k = 1 ... 10, that are enabled and whole.
std::vector<WdsPeer> wds_peers(const std::string &dev) {
  std::vector<WdsPeer> peers;
  for (int k = 1; k <= 10; k++) {
    std::string base = dev + "_wds" + std::to_string(k);
    std::string ifname = nvram_safe_get((base + "_if").c_str()), mac = nvram_safe_get((base + "_hwaddr").c_str());
    const char *enable = nvram_safe_get((base + "_enable").c_str());
    // Any enable value other than empty or "0" counts as on. Incomplete entries are normal for
    // unused slots and pass silently; only a filled-in entry with a malformed name or address is
    // logged.
    if (ifname.empty() || !*enable || !std::strcmp(enable, "0") || mac.empty()) continue;
    if (!sv_valid_ifname(ifname) || !sv_valid_hwaddr(mac)) {
      orvane_loginfo(kTag, "%s: interface name or peer address invalid, WDS peer left out", base.c_str());
      continue;
    }
    peers.push_back({ifname, mac});
  }
  return peers;
}

void wds(const RadioConfig &rc, const std::string &first) {
  std::vector<WdsPeer> peers = wds_peers(rc.dev);
  // Peers are added on the first interface that was made, which need not be the radio's own. The
  // rates are applied to it again after each peer, still read from the radio's keys.
  for (const WdsPeer &p : peers) {
    iwpriv(first, "wds_add", p.hwaddr);
    set_legacy_rates(rc.dev.c_str(), first.c_str());
  }
  // Peer interfaces come up only after all peers have been added, and in reverse: with slots 1, 2
  // and 4 in use the order is 4, 2, 1.
  for (auto p = peers.rbegin(); p != peers.rend(); ++p) ifconfig(p->ifname.c_str(), IFUP, "0.0.0.0", nullptr);
}

// The radio's own settings before those of its virtual interfaces.
void radio_settings(const RadioConfig &rc, const char *parent) {
  const std::string &dev = rc.dev;
  iwpriv(dev, "bintval", num_text(dev, "bcn", 15, 65535, 100));
  iwpriv(dev, "dtim_period", num_text(dev, "dtim", 1, 255, 2));
  iwpriv(dev, "wmm", wmm(dev));
  iwpriv(dev, "doth", num_text(dev, "doth", 0, 1, 0));
  set_legacy_scanlist(dev.c_str());
  // Applies the mode a second time, since configure_single_legacy has already done so just before;
  // radio_finish sets it once more on the radio's interface.
  wireless_mode_both(rc);
  set_legacy_protection(dev.c_str());
  store_mac(dev, key(dev, "hwaddr"));
  distance(rc, parent);
  radio_procs(rc, parent);
  iwpriv(dev, "maxassoc", num_text(dev, "maxassoc", 0, 4096, 256));
  iwpriv(dev, "channelshift", channelshift(dev));
  const OpMode &m = op_mode(rc.mode);
  if (m.wds) iwpriv(dev, "wds", "1");
  iwpriv(dev, "wdssep", rc.mode == "wdsap" ? "1" : "0");
}

// The radio's settings after those of its virtual interfaces.
void radio_finish(const RadioConfig &rc) {
  const std::string &dev = rc.dev;
  iwpriv(dev, "addmtikie", "1");
  if (num(dev, "ap_isolate", 0, 1, 0) == 1) iwpriv(dev, "ap_bridge", "0");
  std::string cellid = nvram_safe_get(key(dev, "cellid").c_str());
  // Only an ad-hoc cell can have its cell address fixed this way. A malformed address is logged,
  // and the cell is left without a fixed one.
  if (rc.mode == "infra" && !cellid.empty()) {
    if (sv_valid_hwaddr(cellid))
      eval_va("iwconfig", dev, "ap", cellid);
    else
      orvane_loginfo(kTag, "%s_cellid: not a MAC address, ignored", dev.c_str());
  }
  radio_ssid(rc);
  iwpriv(dev, "hide_ssid", num_text(dev, "closed", 0, 1, 0));
  iwpriv(dev, "bgscan", "0");
  iwpriv(dev, "shpreamble", num(dev, "preamble", 0, 1, 1) == 1 ? "1" : "0");
  // For stations and ad-hoc cells the SSID is written again, so that it also follows the hiding,
  // background scan and preamble settings.
  if (op_mode(rc.mode).legacy_station || rc.mode == "infra") radio_ssid(rc);
  // The power is kept in hundredths of a dBm, so 2000 becomes "20dBm".
  eval_va("iwconfig", dev, "txpower", std::to_string(txpower_mbm(dev) / 100) + "dBm");
  set_legacy_rates(dev.c_str(), dev.c_str());
  set_legacy_wireless_mode(dev.c_str(), dev.c_str());
  set_legacy_macfilter(dev.c_str());
  for (const VifEntry &v : rc.vifs) set_legacy_macfilter(v.name.c_str());
  // The channel is set after mode, rates and filters, and, as for the virtual interfaces, not on a
  // station.
  if (!op_mode(rc.mode).legacy_station) channel(rc, dev);
  inactivity(dev);
}

// The minimum rates the width cannot send (in Mbit/s).
bool rate_unusable(double r, long width, bool xr) {
  static const double fractional[] = {27, 1.5, 2, 3, 4.5, 9, 13.5};
  // Comparing doubles for equality works here because whole numbers and halves are exact in
  // binary, and strtod yields the same value from the text.
  bool listed = std::find(std::begin(fractional), std::end(fractional), r) != std::end(fractional);
  switch (width) {
    case 20:
      return !xr && listed;
    case 40:
      return listed;
    // The limits for narrow channels are fractions of the top rate of 54: half at width 10 is 27,
    // a quarter at 5 is 13.5, and an eighth at 2 is 6.75. The limit itself is still usable, and a
    // width without a case refuses nothing.
    case 10:
      return r > 27 || r == 1.5 || r == 2 || r == 13.5;
    case 5:
      return r > 13.5;
    case 2:
      return r > 6.75;
    default:
      return false;
  }
}

// A rate in Mbit/s as text: digits with an optional fraction.
bool valid_rate(const std::string &text) {
  // Splits at the first dot, so "13.5" gives "13" and "5", and "54" has no fraction to check. In
  // "1.2.3" the fraction would be "2.3", which is not a number, so the text is refused.
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot), frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  return sv_valid_uint(whole) && whole.size() <= 4 && (dot == std::string::npos || (sv_valid_uint(frac) && frac.size() <= 3));
}

// Returns the text as stored rather than a parsed number, so the driver is given exactly the
// digits that were checked.
std::string rate(const std::string &radio, const char *name) {
  std::string text = nvram_default_get(key(radio, name).c_str(), "0");
  if (valid_rate(text)) return text;
  orvane_loginfo(kTag, "%s: not a rate, 0 used", key(radio, name).c_str());
  return "0";
}

}  // namespace

void set_wifi_proc(const char *device, const char *name, long value) {
  writevaproc(std::to_string(value).c_str(), "/proc/sys/dev/%s/%s", device, name);
}

// Reads every setting from the radio's keys and applies it to ifname, which may be the radio
// itself or one of its virtual interfaces.
void set_legacy_wireless_mode(const char *radio, const char *ifname) {
  std::string r = radio;
  std::string mode = nvram_default_get(key(r, "net_mode").c_str(), "mixed");
  // Extended range is cleared before the mode is chosen and set again only when the width is not
  // 40, so at width 40 it stays off.
  iwpriv(ifname, "xr", "0");
  static const struct {
    const char *word, *value;
  } table[] = {{"mixed", "0"},   {"b-only", "2"},   {"g-only", "3"}, {"ng-only", "7"},
               {"na-only", "6"}, {"bg-mixed", "3"}, {"a-only", "1"}};
  // A word that is not in the table writes no mode at all. "g-only" and "bg-mixed" share the value
  // 3; the pureg switch below is what tells them apart.
  for (const auto &row : table)
    if (mode == row.word) iwpriv(ifname, "mode", row.value);
  if (mode == "g-only") iwpriv(ifname, "pureg", "1");
  // Width 40 replaces the mode just written: "g-only" goes from 3 to 6 and "a-only" from 1 to 5.
  // The other words keep their value from the table.
  if (num(r, "channelbw", 0, 1000, 20) == 40) {
    if (mode == "g-only") iwpriv(ifname, "mode", "6");
    if (mode == "a-only") iwpriv(ifname, "mode", "5");
  } else {
    iwpriv(ifname, "xr", is(r, "xr", "1") ? "1" : "0");
  }
  iwpriv(ifname, "ff", is(r, "ff", "1") ? "1" : "0");
}

void set_legacy_rates(const char *radio, const char *ifname) {
  std::string r = radio;
  std::string min = rate(r, "minrate"), max = rate(r, "maxrate");
  double low = std::strtod(min.c_str(), nullptr);
  // A minimum rate the width cannot send is also cleared in the store, not just skipped. With
  // width 5 and a minimum of 24, 24 exceeds 13.5, so the key becomes "0" and no minimum is sent.
  if (rate_unusable(low, num(r, "channelbw", 0, 1000, 20), is(r, "xr", "1"))) {
    nvram_set(key(r, "minrate").c_str(), "0");
    min = "0";
    low = 0;
  }
  // A rate followed by "auto" tells iwconfig to use that rate and the lower ones, which caps the
  // interface at 11 Mbit/s.
  if (nvram_default_match(key(r, "net_mode").c_str(), "b-only", "mixed")) eval_va("iwconfig", ifname, "rate", "11M", "auto");
  if (std::strtod(max.c_str(), nullptr) > 0) iwpriv(ifname, "maxrate", max);
  // The cast drops the fraction, so a minimum below 1 counts as none. The maximum above is
  // compared with its fraction.
  if (static_cast<long>(low) > 0) iwpriv(ifname, "minrate", min);
}

void set_legacy_protection(const char *ifname) {
  setRTS(ifname);
  // The words are matched exactly, including case. Anything else, an unset key among them, leaves
  // the driver's protection mode unchanged.
  std::string prot = nvram_nget("%s_protmode", ifname);
  if (prot == "None") iwpriv(ifname, "protmode", "0");
  if (prot == "CTS") iwpriv(ifname, "protmode", "1");
  if (prot == "RTS/CTS") iwpriv(ifname, "protmode", "2");
}

void set_legacy_macfilter(const char *ifname) {
  // Command 3 empties the driver's address list, so entries from an earlier run do not survive,
  // even when filtering is now off. The policy follows, 2 to deny or 1 to allow, and only then the
  // addresses.
  iwpriv(ifname, "maccmd", "3");
  std::string mode = nvram_nget("%s_macmode", ifname);
  if (mode != "deny" && mode != "allow") return;
  iwpriv(ifname, "maccmd", mode == "deny" ? "2" : "1");
  for (const std::string &mac : split_words(nvram_nget("%s_maclist", ifname), " ")) {
    if (mac.size() <= 32 && sv_valid_hwaddr(mac))
      iwpriv(ifname, "addmac", mac);
    else
      orvane_loginfo(kTag, "%s_maclist: an entry is not a MAC address, left out", ifname);
  }
}

void set_legacy_scanlist(const char *ifname) {
  std::string list = nvram_default_get(key(ifname, "scanlist").c_str(), "default");
  // Channels are added to whatever the driver holds, so the list is emptied first. A setting of
  // "36 40 x" then sends "+36" and "+40" and logs the last word.
  iwpriv(ifname, "setscanlist", "-ALL");
  if (list.empty() || list == "default") {
    iwpriv(ifname, "setscanlist", "+ALL");
    return;
  }
  for (const std::string &word : split_words(list, " ")) {
    if (sv_valid_uint(word) && word.size() <= 5)
      iwpriv(ifname, "setscanlist", "+" + word);
    else
      orvane_loginfo(kTag, "%s_scanlist: an entry is not a channel, left out", ifname);
  }
}

// Radios must be configured in ascending order from 0, because radio 0 resets the running maximum
// that later radios build on.
void configure_single_legacy(int radio) {
  if (radio == 0) maxvaps = 0;
  std::vector<std::string> skipped;
  RadioConfig rc = parse_radio(store_view(), radio, &skipped);
  for (const std::string &s : skipped) orvane_loginfo(kTag, "%s", s.c_str());
  // A disabled radio stops here, before it makes interfaces or raises maxvaps.
  if (nvram_match(key(rc.dev, "net_mode").c_str(), "disabled")) return;
  std::string parent = "wifi" + std::to_string(radio);
  set_wifi_proc(parent.c_str(), "pollingmode", num(rc.dev, "pollingmode", 0, 1, 0));
  // One slot for the radio plus one for each virtual interface, but at least 4. With six virtual
  // interfaces the first radio asks for 7, and a second radio with two still writes 7. The limit
  // is set before the interfaces that need the slots are made.
  maxvaps = std::max(maxvaps, std::max<long>(4, 1 + static_cast<long>(rc.vifs.size())));
  set_wifi_proc(parent.c_str(), "maxvaps", maxvaps);
  std::string first = create_interfaces(rc, parent);
  wireless_mode_both(rc);
  radio_settings(rc, parent.c_str());
  const char *shift = channelshift(rc.dev);
  // A virtual interface with net_mode "disabled" is only spared these settings; it has been
  // created all the same and still goes through the addressing and security steps below.
  for (const VifEntry &v : rc.vifs)
    if (!nvram_match(key(v.name, "net_mode").c_str(), "disabled")) virtual_settings(rc, v, shift);
  radio_finish(rc);
  address_radio(rc);
  address_vifs(rc);
  // Security starts after bridging and addressing, so each interface is already in its bridge when
  // its authenticator or supplicant comes up.
  security(rc.dev);
  for (const VifEntry &v : rc.vifs) security(v.name);
  wds(rc, first);
  // An ad-hoc radio is taken down, left for a second and brought up again once everything is set.
  // Flags of 0 take the interface down.
  if (rc.mode == "infra") {
    ifconfig(rc.dev.c_str(), 0, "0.0.0.0", nullptr);
    sleep(1);
    ifconfig(rc.dev.c_str(), IFUP, "0.0.0.0", nullptr);
  }
}
