// What a radio (a wireless phy) can do, as `iw phy <phy> info` describes
// it, and the texts hostapd's capability lines take.  The parser and the
// text builders are pure; phy_info() runs iw once per phy and process and
// keeps the answer until invalidate_channelcache().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/wireless/channels.h"

struct PhyFreq {
  int mhz = 0;
  bool disabled = false;
  bool radar = false;
  bool no_ir = false;
};

struct PhyBand {
  bool ht = false;
  uint32_t ht_capa = 0;  // the HT capability field
  bool vht = false;
  uint32_t vht_capa = 0;  // the VHT capability field
  bool he = false;
  std::vector<PhyFreq> freqs;
};

struct PhyInfo {
  bool present = false;  // iw described the phy
  std::vector<PhyBand> bands;
  unsigned avail_tx = 0, avail_rx = 0;  // antenna masks the hardware offers
  bool ap_uapsd = false;
  bool static_smps = false, dynamic_smps = false;
  bool beacon_limit = false;  // interfaces of the phy must share one beacon interval
  bool airtime_fairness = false;

  bool has_band(Band band) const;  // some channel of the band is usable
  bool has_ht() const;
  bool has_vht() const;  // 802.11ac
  bool has_he() const;   // 802.11ax
  bool vht_on_2ghz() const;  // vendor 256-QAM rates on 2.4 GHz
  uint32_t ht_capa() const;   // of the first band with HT
  uint32_t vht_capa() const;  // of the first band with VHT
};

PhyInfo parse_phy_info(std::string_view iw_text);

// The usable 20 MHz channels for a width, each with its position flag in
// the block of that width (channels.h); a wide width lists only channels
// whose whole block is usable.  Disabled channels are left out.
std::vector<ChannelRecord> usable_channels(const PhyInfo &info, int width);
// A channel for an automatic choice: the first usable channel of the
// widest-capable band, preferring channels without radar detection and
// with the whole block of the width usable.  freq -1 when there is none.
ChannelRecord pick_channel(const PhyInfo &info, int width);

// hostapd's "ht_capab" flags for what the hardware offers (without the HT40
// word and SMPS): short guard intervals when shortgi, greenfield, LDPC and
// the 40 MHz flags only when asked for and offered.
std::string ht_caps_text(uint32_t ht_capa, bool shortgi, bool greenfield, bool wide, bool ldpc);
// hostapd's "vht_capab" flags; "" when the phy has no VHT.
std::string vht_caps_text(uint32_t vht_capa, bool shortgi, bool vht80, bool vht160, bool vht8080,
                          bool su_bf, bool mu_bf);

// The cached description of phy ("phy0"); an empty one when iw gives none.
const PhyInfo &phy_info(const char *phy);
// Forgets every cached description (channel lists change with the
// regulatory domain).
void invalidate_channelcache();

// hostapd's "vht_capab" flags for the phy of the radio behind ifname
// ("wlan0", "wlan0.1"), as vht_caps_text gives them; "" when the interface
// is no radio's or the phy has no VHT.
std::string mac80211_get_vhtcaps(const char *ifname, bool shortgi, bool vht80, bool vht160, bool vht8080,
                                 bool su_bf, bool mu_bf);
