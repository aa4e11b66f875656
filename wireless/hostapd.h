// The access-point daemon's file of a radio, /tmp/<dev>_hostap.conf: a
// radio section (driver, queue parameters, country, 802.11n/ac/ax
// capabilities, channel, rates) and one BSS section per access point
// (addressing, limits, MAC filter, security).  Rendered whole by a pure
// function of the configuration and of facts about the radio; written,
// with the key writes and MAC lists it implies, by write_hostapd_conf.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"
#include "framework/platform/wireless/channels.h"

// What the renderer needs to know about the radio and the system.
struct RadioFacts {
  bool has_ac = false, has_ax = false, has_2ghz = false, has_5ghz = false;
  bool qam256 = false;        // vendor VHT rates on 2.4 GHz
  bool uapsd = false, static_smps = false, dynamic_smps = false;
  bool beacon_limit = false;  // one beacon interval for every interface
  bool superchannel = false;
  uint32_t ht_capa = 0, vht_capa = 0;
  // The usable channels for the radio's width (position flags set).
  std::vector<ChannelRecord> channels;
  // The automatic choice, when one was asked for (channel 0): freq -1 when
  // none was found.
  std::optional<ChannelRecord> autochannel;
  bool base_hw_ok = false;       // the radio's own MAC address is known
  unsigned char base_hw[6] = {};
};

struct HostapdFacts {
  RadioFacts radio;
  int router_brand = 0;
  std::string wan_ipaddr;                      // "" when the WAN has none
  std::map<std::string, std::string> bridges;  // access point -> its bridge
};

// A configuration key the file implies: its value, set always or only
// when the key is unset.
struct KeyWrite {
  std::string key, value;
  bool only_if_unset = false;
};

struct HostapdConf {
  Rendered file;                      // empty text: no access point to serve
  std::vector<std::string> written;   // the access points in the file
  std::vector<KeyWrite> keys;
  std::map<std::string, std::string> mac_files;  // path -> one address a line
  std::vector<std::string> notes;     // progress lines for standard error
  bool secured = false;               // some access point uses WPA or WEP
};

// The file of radio N.  An access point whose values hostapd could not
// read as they are meant (an SSID over 32 bytes, a passphrase outside 8 to
// 63 printable characters, a RADIUS server without address, port or
// secret, a WEP key that is no key) is left out with a skip; when the
// first one is left out, nothing is written for the radio.
HostapdConf render_hostapd_conf(const ConfigView &config, int radio, const HostapdFacts &facts);

// Sets the keys a rendered file implies.
void apply_hostapd_keys(const std::vector<KeyWrite> &keys);

// Whether radio N's file needs the automatic channel choice: the radio's
// own interface carries the radio section and "<dev>_channel" is 0.
bool wants_autochannel(const ConfigView &config, int radio);

// The file of an interface of the legacy driver: WEP or WPA lines for
// hostapd's "madwifi" driver; empty for other forms or when a value would
// not reach hostapd as one value.
HostapdConf render_legacy_hostapd_conf(const ConfigView &config, const std::string &ifname,
                                       const std::string &bridge, const std::string &wan_ipaddr);

// Parts shared with the legacy-driver file and the supplicant file.
// The WPA lines of one access point (LED state, key writes into out).
// false, with a skip, when a value would not reach hostapd as one value.
bool wpa_section(const ConfigView &config, const std::string &ifname, bool first,
                 const std::string &bridge, const std::string &wan_ipaddr, HostapdConf &out);
// Cipher words of "<ifname>_ccmp" and kin, appended to pairwise and, when
// group is given, group.
void build_cipher_lists(const ConfigView &config, const std::string &ifname,
                        std::string &pairwise, std::string *group, bool strict);
// "%02x:%02x:..." into bytes; -1 unless all six fields are read.
int parse_hwaddr(const char *text, unsigned char bytes[6]);
