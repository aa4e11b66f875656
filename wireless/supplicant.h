// The station supplicant's file of an interface, /tmp/<if>_wpa_supplicant.conf:
// the global lines and one network block (pre-shared key or SAE, WEP or
// none), or one block per EAP method (TLS, PEAP, TTLS, LEAP), then the
// administrator's own text.  Rendered by a pure function of the
// configuration and of facts about the radio; written, with the
// certificate files and the keys it implies, by write_supplicant_conf
// (mac80211 radios) and start_legacy_supplicant (the legacy driver).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"
#include "wireless/hostapd.h"

struct SupplicantFacts {
  bool legacy = false;        // the legacy driver's file: no capability limits, no mesh or ad-hoc cell
  bool mac80211 = false;      // the interface's radio has a mac80211 driver
  bool has_ax = false;        // the radio offers 802.11ax
  bool beacon_limit = false;  // the phy's interfaces share one beacon interval
  std::string ssid;           // the network to join; "" for "<if>_ssid"
};

enum class SupplicantForm { None, Personal, Eap, Open };

struct SupplicantConf {
  Rendered file;  // empty text: no file (no form it serves, or a value it cannot take)
  SupplicantForm form = SupplicantForm::None;
  std::vector<KeyWrite> keys;                     // "<if>_psk", "<if>_psk2", cipher flags
  std::map<std::string, std::string> cert_files;  // path under /tmp/<if>/ -> PEM text
  bool secured = false;                           // the radio's security LED goes on
};

// The file of ifname; adhoc: the interface is an ad-hoc (IBSS) cell.  Values
// reach the file only as wpa_supplicant reads them as one value: strings in
// quotes or as hex, a passphrase of 8 to 63 printable characters or 64 hex
// digits, MAC addresses and numbers checked.  An SSID that is not 1 to 32
// bytes, a key that is none of those, or a WEP key that is no key leaves no
// file, with a skip.
SupplicantConf render_supplicant_conf(const ConfigView &config, const std::string &ifname, bool adhoc,
                                      const SupplicantFacts &facts);

// A text as wpa_supplicant reads one string value: "text" for printable
// ASCII without a quote, else hex digits.
std::string supplicant_string(const std::string &text);

// The 64 hex digits of the WPA pre-shared key of a passphrase for ssid
// (what wpa_passphrase prints).
std::string wpa_psk_hex(const std::string &passphrase, const std::string &ssid);
