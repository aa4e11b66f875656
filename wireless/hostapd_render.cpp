// The radio section and the BSS sections of /tmp/<dev>_hostap.conf.
//
// Radio section, in order: driver and queue parameters, country, the
// 802.11n/ac/ax switches and capabilities, the channel (configured, chosen
// automatically, or a placeholder when the radio's own interface is a
// station that follows its uplink), the rates, channel and beacon interval.
// Each BSS: addressing, limits, MAC filter, SSID, bridge, security, signal
// thresholds and the administrator's own lines ("<bss>_config", verbatim
// by design: it is there to add lines).
#include <cstdio>
#include <cstring>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "framework/platform/wireless/modes.h"
#include "framework/platform/wireless/phy.h"
#include "framework/platform/wireless/radios.h"
#include "wireless/hostapd.h"
#include "wireless/hostapd_values.h"
#include "wireless/wireless_internal.h"

namespace {

// The lines that no key or mode changes. tx_queue_data2_burst and wmm_ac_be_txop_limit are not
// among them: they depend on the network mode, and radio_section writes them right after the
// country.
const char *const kFixedLines[] = {
    "driver=nl80211", "ctrl_interface=/var/run/hostapd", "wmm_ac_bk_cwmin=4",
    "wmm_ac_bk_cwmax=10", "wmm_ac_bk_aifs=7", "wmm_ac_bk_txop_limit=0", "wmm_ac_bk_acm=0",
    "wmm_ac_be_aifs=3", "wmm_ac_be_cwmin=4", "wmm_ac_be_cwmax=10", "wmm_ac_be_acm=0",
    "wmm_ac_vi_aifs=2", "wmm_ac_vi_cwmin=3", "wmm_ac_vi_cwmax=4", "wmm_ac_vi_txop_limit=94",
    "wmm_ac_vi_acm=0", "wmm_ac_vo_aifs=2", "wmm_ac_vo_cwmin=2", "wmm_ac_vo_cwmax=3",
    "wmm_ac_vo_txop_limit=47", "wmm_ac_vo_acm=0", "tx_queue_data3_aifs=7",
    "tx_queue_data3_cwmin=15", "tx_queue_data3_cwmax=1023", "tx_queue_data3_burst=0",
    "tx_queue_data2_aifs=3", "tx_queue_data2_cwmin=15", "tx_queue_data2_cwmax=63",
    "tx_queue_data1_aifs=1", "tx_queue_data1_cwmin=7", "tx_queue_data1_cwmax=15",
    "tx_queue_data1_burst=3.0", "tx_queue_data0_aifs=1", "tx_queue_data0_cwmin=3",
    "tx_queue_data0_cwmax=7", "tx_queue_data0_burst=1.5",
};

const char *const kHeFixedLines[] = {
    "he_default_pe_duration=4", "he_rts_threshold=1023", "he_mu_edca_qos_info_param_count=0",
    "he_mu_edca_qos_info_q_ack=0", "he_mu_edca_qos_info_queue_request=0",
    "he_mu_edca_qos_info_txop_request=0", "he_mu_edca_ac_be_aifsn=8", "he_mu_edca_ac_be_aci=0",
    "he_mu_edca_ac_be_ecwmin=9", "he_mu_edca_ac_be_ecwmax=10", "he_mu_edca_ac_be_timer=255",
    "he_mu_edca_ac_bk_aifsn=15", "he_mu_edca_ac_bk_aci=1", "he_mu_edca_ac_bk_ecwmin=9",
    "he_mu_edca_ac_bk_ecwmax=10", "he_mu_edca_ac_bk_timer=255", "he_mu_edca_ac_vi_ecwmin=5",
    "he_mu_edca_ac_vi_ecwmax=7", "he_mu_edca_ac_vi_aifsn=5", "he_mu_edca_ac_vi_aci=2",
    "he_mu_edca_ac_vi_timer=255", "he_mu_edca_ac_vo_aifsn=5", "he_mu_edca_ac_vo_aci=3",
    "he_mu_edca_ac_vo_ecwmin=5", "he_mu_edca_ac_vo_ecwmax=7", "he_mu_edca_ac_vo_timer=255",
};

// What the radio section decided and later sections reuse.
struct Channel {
  // Frequencies are in MHz. freq is the primary channel, off leads from it to the centre of the
  // wide channel, and freq2 is the centre of the second 80+80 segment.
  int freq = 0, freq2 = 0;
  ChannelOffset off;
  // Computed by radio_section even when it writes no VHT lines, because bss_body may need it for
  // vendor VHT.
  std::string vht_caps;
};

std::string country_code(const ConfigView &config) {
  // The key of wlan0 serves every radio, so their files agree on the country. A name without an
  // ISO code gives DE.
  const char *iso = getIsoName(config.get_or("wlan0_regdomain", "UNITED_STATES"));
  return iso ? iso : "DE";
}

bool is_placeholder(const RadioConfig &radio, const AccessPoint &first) {
  // An index above 0 means that the radio's own interface is not among the access points, so its
  // channel is not set from here. Mesh mode is the exception and uses the radio's own settings.
  return first.index > 0 && radio.mode != "mesh";
}

// On 2.4 GHz this block has to switch 802.11ax on itself. On 5 GHz vht_he_section has already
// written that line, hence the flag.
void he_block(const KeyReader &dev, bool on_2ghz, Rendered &r) {
  if (dev.is("mubf", "1")) r.line("he_mu_beamformer=1");
  if (dev.is("subf", "1")) {
    r.line("he_su_beamformer=1");
    r.line("he_su_beamformee=1");
  }
  if (on_2ghz) r.line("ieee80211ax=1");
  for (const char *l : kHeFixedLines) r.line(l);
  long color = dev.num("bss_color", -1000, 1000, 128);
  if (color > 0) r.line("he_bss_color=" + std::to_string(color));
  r.line(std::string("he_bss_color_partial=") + (dev.is("bss_color_partial", "1") ? "1" : "0"));
  r.line(std::string("he_twt_required=") + (dev.is("twt_required", "1") ? "1" : "0"));
}

// The placeholder frequencies of a radio whose channel is not its own.
int fallback_freq(const RadioFacts &f) { return f.has_5ghz ? 5500 : f.has_2ghz ? 2437 : 0; }

void wide_fallback(int width, const RadioFacts &facts, Channel &ch) {
  if (width == 80 || width == kWidth8080) {
    // Offsets count 5 MHz steps: oper_lines turns these values into a centre of 5500 + 6 * 5 =
    // 5530 for the 80 MHz block, and those of the 160 MHz branch into 5500 + 14 * 5 = 5570. freq2
    // is used for 80+80 alone.
    ch.freq = 5500, ch.off.offset = 6, ch.off.sign = 1, ch.off.ht = "HT40+", ch.freq2 = 5775;
  } else if (width == 160) {
    ch.freq = 5500, ch.off.offset = 14, ch.off.sign = 1, ch.off.ht = "HT40+";
  } else if (width == 40) {
    ch.freq = fallback_freq(facts), ch.off.ht = "HT40+";
  } else {
    ch.freq = fallback_freq(facts), ch.off.ht = "HT20";
  }
}

void auto_channel(const RadioConfig &radio, const RadioFacts &facts, HostapdConf &out, Channel &ch) {
  const ChannelRecord *chosen = facts.autochannel && facts.autochannel->freq > 0 ? &*facts.autochannel : nullptr;
  if (!chosen) {
    // Without a choice, a radio that has 5 GHz starts at 5500 even if it also has 2.4 GHz. The
    // 2437 set here survives only on a radio without 5 GHz, where the offsets already in ch stay
    // untouched.
    ch.freq = facts.has_2ghz ? 2437 : 0;
    if (facts.has_5ghz) {
      ch.freq = 5500;
      if (radio.width == 80 || radio.width == kWidth8080) {
        ch.off.offset = 6, ch.off.sign = 1, ch.off.ht = "HT40+", ch.freq2 = 5775;
      } else if (radio.width == 160) {
        ch.off.offset = 14, ch.off.sign = 1, ch.off.ht = "HT40+";
      } else if (radio.width == 40) {
        ch.off.sign = 1, ch.off.ht = "HT40+";
      } else {
        ch.off.ht = "HT20";
      }
    }
    return;
  }
  ch.freq = chosen->freq;
  out.notes.push_back("mac80211autochannel interface: " + radio.dev +
                      " frequency: " + std::to_string(ch.freq));
  // Only positions that both the channel list and the chosen record carry may be used. If the
  // frequency is not in the list, flags stays 0 and, for the wide widths, the offsets already in
  // ch remain.
  int flags = 0;
  for (const ChannelRecord &r : facts.channels)
    if (r.freq == ch.freq) flags = r.flags & chosen->flags;
  int width = radio.width == kWidth8080 ? 80 : radio.width;
  if (width != 40 && width != 80 && width != 160) {
    ch.off.ht = "HT20";
    return;
  }
  // Lower positions first, so that the last one that matches wins.
  static const int order80[] = {0x10, 0x04, 0x20, 0x08};
  static const int order160[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  static const int order40[] = {0x10, 0x08};
  const int *order = width == 80 ? order80 : width == 160 ? order160 : order40;
  int n = width == 80 ? 4 : width == 160 ? 8 : 2;
  // There is no break, so each match overwrites the one before. With width 80 and flags 0x14, 0x10
  // is applied first and 0x04 then replaces it, provided offset_for_position gives a result for
  // both.
  for (int i = 0; i < n; i++) {
    if (!(flags & order[i])) continue;
    std::optional<ChannelOffset> o = offset_for_position(order[i], width);
    if (!o) continue;
    ch.off.sign = o->sign, ch.off.ht = o->ht;
    // For 40 MHz the offset is not needed: oper_lines goes a fixed 10 MHz in the direction of
    // sign.
    if (width != 40) ch.off.offset = o->offset;
  }
}

// The centre-frequency lines of VHT (prefix "vht") or HE ("he").
void oper_lines(const char *prefix, int width, const Channel &ch, Rendered &r) {
  std::string p = prefix;
  // The centre in MHz: a primary channel of 5500 with offset 6 gives 5530 when sign is 1 and 5470
  // when it is -1.
  int cf = ch.freq + ch.off.sign * ch.off.offset * 5;
  auto seg = [&](int n, int v) {
    r.line(p + "_oper_centr_freq_seg" + std::to_string(n) + "_idx_freq=" + std::to_string(v));
  };
  if (width == kWidth8080) {
    r.line(p + "_oper_chwidth=3"), seg(0, cf), seg(1, ch.freq2);
  } else if (width == 160) {
    r.line(p + "_oper_chwidth=2"), seg(0, cf);
  } else if (width == 40) {
    // The centre of a 40 MHz pair lies half a 20 MHz channel from the primary: 5500 with sign 1
    // gives 5510.
    r.line(p + "_oper_chwidth=0"), seg(0, ch.freq + ch.off.sign * 10);
  } else if (width == 80) {
    r.line(p + "_oper_chwidth=1"), seg(0, cf);
  } else {
    r.line(p + "_oper_chwidth=0");
  }
}

void ht_section(const KeyReader &dev, const RadioConfig &radio, const Channel &ch,
                const RadioFacts &facts, Rendered &r) {
  unsigned flags = net_mode_flags(radio.net_mode);
  bool ldpc = (flags & kNetForceLdpc) || dev.num("ldpc", 0, 1, 1) == 1;
  bool wide = radio.width > 20;
  std::string caps = ht_caps_text(facts.ht_capa, dev.num("shortgi", 0, 1, 1) == 1,
                                  dev.num("gf", 0, 1, 0) == 1, wide, ldpc);
  long smps = dev.num("smps", 0, 2, 0);
  // The channel must be settled before this point, since ch.off.ht supplies the first flag, such
  // as [HT40+].
  std::string line = "ht_capab=[" + ch.off.ht + "]" + caps;
  if (smps == 1 && facts.static_smps) line += "[SMPS-STATIC]";
  if (smps == 2 && facts.dynamic_smps) line += "[SMPS-DYNAMIC]";
  r.line(line);
}

// Runs only for channels from 4000 MHz up. The mode picks the lines that switch 802.11ac and ax on
// and the minimum a client must support. A mode that no branch names gets just the capabilities,
// no_country_ie and the centre-frequency lines.
void vht_he_section(const KeyReader &dev, const RadioConfig &radio, const Channel &ch,
                    const RadioFacts &facts, Rendered &r) {
  const std::string &m = radio.net_mode;
  r.line("vht_capab=" + ch.vht_caps);
  if (m == "ac-only") {
    for (const char *l : {"ieee80211ac=1", "require_vht=1", "ieee80211d=1", "ieee80211h=1"}) r.line(l);
  } else if (m == "acn-mixed") {
    for (const char *l : {"ieee80211ac=1", "require_ht=1", "ieee80211d=1", "ieee80211h=1"}) r.line(l);
  }
  bool ax = facts.has_ax && (m == "xacn-mixed" || m == "ax-only");
  if (ax) {
    for (const char *l : {"ieee80211ax=1", "ieee80211ac=1", "require_ht=1", "ieee80211d=1", "ieee80211h=1"})
      r.line(l);
    if (m == "ax-only") r.line("require_vht=1"), r.line("require_he=1");
  }
  if (m == "mixed") {
    if (facts.has_ax) r.line("ieee80211ax=1");
    for (const char *l : {"ieee80211ac=1", "ieee80211d=1", "ieee80211h=1"}) r.line(l);
  }
  bool he = facts.has_ax && (m == "mixed" || m == "xacn-mixed" || m == "ax-only");
  // Each mode that sets he has written ieee80211ax=1 above, so he_block is told not to repeat it.
  if (he) he_block(dev, false, r);
  r.line("no_country_ie=1");
  oper_lines("vht", radio.width, ch, r);
  if (he) oper_lines("he", radio.width, ch, r);
}

void rate_lines(const KeyReader &dev, const RadioConfig &radio, const Channel &ch,
                const RadioFacts &facts, Rendered &r) {
  long cd = dev.num("cell_density", -100, 100, 0);
  bool legacy = dev.num("legacy", -100, 100, 1) != 0;
  // Rates are in units of 100 kbit/s, so 55 means 5.5 Mbit/s. A client must support the basic
  // rates to join, which is why raising the lowest of them shuts slow clients out.
  auto rates = [&](const char *supported, const char *basic) {
    r.line(std::string("supported_rates=") + supported);
    r.line(std::string("basic_rates=") + basic);
  };
  if (ch.freq >= 4000) {
    r.line("hw_mode=a");
    if (cd == 1) rates("60 90 120 180 240 360 480 540", "60 120 240");
    else if (cd == 2) rates("120 180 240 360 480 540", "120 240");
    else rates("240 360 480 540", "240");
  } else if (radio.net_mode == "b-only") {
    r.line("hw_mode=b");
    if (cd == 0 || cd == 1) rates("55 110", "55 110");
    else if (cd >= 3) rates("110", "110");
  } else {
    // vht_he_section does not run below 4000 MHz, so the HE lines for 2.4 GHz are written from
    // here.
    if ((radio.net_mode == "mixed" || radio.net_mode == "axg-only") && facts.has_ax) he_block(dev, true, r);
    r.line("hw_mode=g");
    // With cell_density 2 and legacy unset, which counts as 1, the rates start at 11 Mbit/s with
    // 11, 12 and 24 as basic ones. With legacy 0 they start at 12.
    if (cd < 0 || cd >= 3) rates("240 360 480 540", "240");
    else if (cd == 2 && legacy) rates("110 120 180 240 360 480 540", "110 120 240");
    else if (cd == 2) rates("120 180 240 360 480 540", "120 240");
    else if (legacy) rates("10 20 55 60 90 110 120 180 240 360 480 540", "55 60 110 120 240");
    else rates("60 90 120 180 240 360 480 540", "60 90 120 240");
  }
}

// The order matters: get_channeloffset gives the starting offsets, the channel step may replace
// them, and the capability, rate and channel lines then read the settled result. That result is
// returned because the BSS sections need it too.
Channel radio_section(const ConfigView &config, const RadioConfig &radio, const AccessPoint &first,
                      const RadioFacts &facts, HostapdConf &out) {
  Rendered &r = out.file;
  KeyReader dev(config, radio.dev, r);
  const std::string &m = radio.net_mode;
  unsigned flags = net_mode_flags(m);
  for (const char *l : kFixedLines) r.line(l);
  r.line("country_code=" + country_code(config));
  r.line((flags & kNetWideBurst) ? "tx_queue_data2_burst=2.0" : "tx_queue_data2_burst=0");
  r.line((flags & kNetWideBurst) ? "wmm_ac_be_txop_limit=0" : "wmm_ac_be_txop_limit=64");
  if (facts.has_ac && !(flags & kNetAcAllowed)) r.line("ieee80211ac=0");
  if (facts.has_ax && !(flags & kNetAxAllowed)) r.line("ieee80211ax=0");

  Channel ch;
  long configured = dev.num("channel", 0, 100000, 0);
  // 802.11n does not allow WEP, so a WEP radio does not get ieee80211n=1 and its offsets start
  // from their defaults.
  if ((flags & kNetHt) && !dev.is("akm", "wep")) {
    if (flags & kNetRequireHt) r.line("require_ht=1");
    r.line("ieee80211n=1");
    if (radio.width_2040) {
      r.line("dynamic_ht40=1");
    } else {
      r.line("noscan=1");
      r.line("dynamic_ht40=0");
    }
    ch.off = get_channeloffset(config, radio, static_cast<int>(configured));
  }
  // A placeholder wins over a configured channel. wants_autochannel applies the same test, so no
  // automatic choice is requested for a radio whose channel is not its own.
  if (is_placeholder(radio, first)) {
    wide_fallback(radio.width, facts, ch);
  } else if (configured) {
    // The key holds a frequency in MHz, not a channel number: 5500 is written below as
    // frequency=5500 and channel=100.
    ch.freq = static_cast<int>(configured);
    ch.freq2 = static_cast<int>(dev.num("channel2", 0, 100000, 0));
  } else {
    auto_channel(radio, facts, out, ch);
  }
  ht_section(dev, radio, ch, facts, r);
  bool shortgi = dev.num("shortgi", 0, 1, 1) == 1;
  int w = radio.width;
  ch.vht_caps = vht_caps_text(facts.vht_capa, shortgi, w == 80 || w == 160 || w == kWidth8080,
                              w == 160, w == kWidth8080, dev.num("subf", 0, 1, 0) == 1,
                              dev.num("mubf", 0, 1, 0) == 1);
  if (facts.has_ac && facts.has_5ghz && ch.freq >= 4000 && (flags & kNetVht) && !ch.vht_caps.empty())
    vht_he_section(dev, radio, ch, facts, r);
  rate_lines(dev, radio, ch, facts, r);
  r.line("channel=" + std::to_string(ieee80211_mhz2ieee(ch.freq)));
  r.line("frequency=" + std::to_string(ch.freq));
  long bcn = dev.num("bcn", 15, 65535, 100);
  // When virtual interfaces have to share one beacon interval, 100 is the floor: a configured 50
  // becomes 100, while 200 stays.
  if (!radio.vifs.empty() && facts.beacon_limit && bcn < 100) bcn = 100;
  r.line("beacon_int=" + std::to_string(bcn));
  r.line("");
  return ch;
}

std::string mac_text(const unsigned char b[6]) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

// The BSSID of an access point; "" when the radio's address is unknown.
std::string bssid_of(const ConfigView &config, const RadioConfig &radio, const AccessPoint &ap,
                     const HostapdFacts &facts, Rendered &r) {
  // The radio's address comes from the first source that can be read: the clone (wlan0 only), the
  // stored "<dev>_hwaddr", then the hardware. Further access points use their own stored address
  // or derive one from the radio's. bss_body saves the result under the access point's own hwaddr
  // key, so later runs find a derived address there and return it.
  unsigned char base[6] = {};
  std::string base_text;
  const char *clone = config.get("def_whwaddr");
  const char *own = config.nget("%s_hwaddr", radio.dev.c_str());
  if (config.on("mac_clone_enable") && *clone && std::strcmp(clone, "00:00:00:00:00:00") &&
      radio.dev == "wlan0" && parse_hwaddr(clone, base) == 0) {
    base_text = mac_text(base);
  } else if (*own && sv_valid_hwaddr(own) && parse_hwaddr(own, base) == 0) {
    base_text = own;
  } else if (facts.radio.base_hw_ok) {
    std::memcpy(base, facts.radio.base_hw, 6);
    base_text = mac_text(base);
  } else {
    r.skip(ap.name + ": the radio's MAC address is unknown, no bssid line");
    return "";
  }
  if (ap.index == 0) return base_text;
  const char *set = config.nget("%s_hwaddr", ap.name.c_str());
  if (*set && sv_valid_hwaddr(set)) return set;
  if (*set) r.skip(ap.name + "_hwaddr: not a MAC address, derived from the radio's");
  if (facts.router_brand == 0x101101 || facts.router_brand == 0x102101) {
    // Sets the locally administered bit and adds the index to the last byte, which wraps without a
    // carry: FE plus 3 gives 01.
    base[0] |= 0x02;
    base[5] = static_cast<unsigned char>(base[5] + (ap.index & 0x0f));
  } else {
    // Index 1 flips 0x02, index 2 flips 0x06 and index 3 flips 0x0A, so a first byte of 00 becomes
    // 02, 06 or 0A. The multicast bit 0x01 is left alone, as a BSSID must not have it set.
    base[0] = static_cast<unsigned char>(base[0] ^ ((((ap.index - 1) * 4) | 0x02) & 0xff));
  }
  return mac_text(base);
}

void mac_filter(const KeyReader &bss, HostapdConf &out) {
  bool deny = bss.is("macmode", "deny");
  if (!deny && !bss.is("macmode", "allow")) return;
  std::string path = "/tmp/" + bss.prefix() + (deny ? "_deny" : "_accept");
  out.file.line((deny ? "deny_mac_file=" : "accept_mac_file=") + path);
  // 0 admits everyone but the listed addresses, 1 admits only the listed ones, so an allow filter
  // with an empty list admits nobody.
  out.file.line(deny ? "macaddr_acl=0" : "macaddr_acl=1");
  std::string list;
  for (const std::string &word : split_words(bss.get("maclist"), " ")) {
    std::string mac = word.substr(0, 32);
    if (sv_valid_hwaddr(mac))
      list += mac + "\n";
    else
      out.file.skip(bss.key("maclist") + ": " + (one_line(mac) ? mac : "an entry") + " is not a MAC address, left out");
  }
  // Recorded even when empty, because the section already names the file.
  out.mac_files[path] = list;
}

// One BSS section after its head line; false when the access point is left out.
bool bss_body(const ConfigView &config, const RadioConfig &radio, const AccessPoint &ap,
              const Channel &ch, const HostapdFacts &facts, HostapdConf &out) {
  Rendered &r = out.file;
  KeyReader bss(config, ap.name, r), dev(config, radio.dev, r);
  std::string ssid_text = config.get_or(bss.key("ssid").c_str(), "orvane");
  std::string ssid = ssid_line(ssid_text);
  if (ssid.empty()) {
    r.skip(ap.name + ": the SSID is longer than 32 bytes, access point left out");
    return false;
  }
  r.line(bss.num("m2u", 0, 1, 0) == 1 ? "multicast_to_unicast=1" : "multicast_to_unicast=0");
  bool vendor_vht = facts.radio.qam256 && facts.radio.has_2ghz &&
                    (radio.width < 80 || facts.radio.superchannel) && dev.is("turbo_qam", "1");
  // These settings belong to the radio, so only the first section carries them. vht_he_section
  // does not write them for channels below 4000 MHz.
  if (ap.first && vendor_vht) {
    r.line("vht_capab=" + ch.vht_caps);
    r.line("ieee80211ac=1");
    oper_lines("vht", radio.width, ch, r);
  }
  r.line("no_country_ie=1");
  if (vendor_vht) r.line("vendor_vht=1");
  if (ap.index == 0) r.line("preamble=" + bss.num_text("preamble", 0, 1, 1));
  r.line("disassoc_low_ack=" + bss.num_text("d_lowack", 0, 1, 1));
  if (bss.is("mode", "wdsap") || bss.is("mode", "apup")) r.line("wds_sta=1");
  if (bss.is("mode", "apup")) r.line("apup=1");
  r.line("wmm_enabled=" + bss.num_text("wmm", 0, 1, 1));
  if (facts.radio.uapsd) r.line("uapsd_advertisement_enabled=" + bss.num_text("uapsd", 0, 1, 0));
  std::string bssid = bssid_of(config, radio, ap, facts, r);
  // Without a known address both the bssid line and the key write are left out, so a stored
  // address is not replaced by an empty one.
  if (!bssid.empty()) {
    r.line("bssid=" + bssid);
    out.keys.push_back({bss.key("hwaddr"), bssid, false});
    out.notes.push_back("setup " + ap.name + " " + bssid);
  }
  mac_filter(bss, out);
  if (bss.num("ap_isolate", 0, 1, 0) == 1) r.line("ap_isolate=1");
  r.line(bss.num("closed", 0, 1, 0) == 1 ? "ignore_broadcast_ssid=1" : "ignore_broadcast_ssid=0");
  r.line("max_num_sta=" + bss.num_text("maxassoc", 0, 2007, 256));
  r.line("dtim_period=" + bss.num_text("dtim", 1, 255, 2));
  r.line(ssid);
  auto bridge = facts.bridges.find(ap.name);
  if (bss.is("bridged", "1") && bridge != facts.bridges.end()) r.line("bridge=" + bridge->second);
  if (!bss_security(config, bss, ap.first, facts, out)) return false;
  r.line("signal_connect=" + bss.num_text("connect", -128, 0, -128));
  r.line("signal_stay=" + bss.num_text("stay", -128, 0, -128));
  r.line("signal_poll_time=" + bss.num_text("poll_time", 1, 3600, 10));
  r.line("signal_strikes=" + bss.num_text("strikes", 1, 1000, 3));
  // true marks a default that is stored only if the key is unset. The keys are applied after
  // rendering, so the rts test below still sees the configuration as it was.
  out.keys.push_back({bss.key("protmode"), "None", true});
  out.keys.push_back({bss.key("rts"), "0", true});
  out.keys.push_back({bss.key("rtsvalue"), "500", true});
  if (bss.is("rts", "1")) r.line("rts_threshold=" + bss.num_text("rtsvalue", -1, 65535, 500));
  r.line("");
  r.text += bss.get("config");
  r.line("");
  return true;
}

}  // namespace

int parse_hwaddr(const char *text, unsigned char bytes[6]) {
  return text && parse_mac(text, bytes) ? 0 : -1;
}

bool wants_autochannel(const ConfigView &config, int radio) {
  // Parsed without a skip list, because render_hostapd_conf parses the same radio and reports the
  // skips.
  RadioConfig rc = parse_radio(config, radio, nullptr);
  std::vector<AccessPoint> aps = access_points(rc);
  if (aps.empty() || is_placeholder(rc, aps.front())) return false;
  // Range and default have to match those of "channel" in radio_section; otherwise auto_channel
  // could run without a choice having been requested.
  return config.get_int((rc.dev + "_channel").c_str(), 0, 100000, 0) == 0;
}

// Each access point is rendered into a piece of its own, and its text, keys and MAC lists are
// merged only when the piece is complete. A section that fails halfway thus leaves no trace but
// its skip lines, plus its notes if it was the first. With no access points the text stays empty,
// and write_hostapd_conf removes the file.
HostapdConf render_hostapd_conf(const ConfigView &config, int radio, const HostapdFacts &facts) {
  HostapdConf out;
  RadioConfig rc = parse_radio(config, radio, &out.file.skipped);
  std::vector<AccessPoint> aps = access_points(rc);
  Channel ch;
  for (const AccessPoint &ap : aps) {
    bool skip_it = config.nmatch("8021X", "%s_akm", ap.name.c_str());
    if (ap.first && skip_it) {
      out.file.skip(ap.name + ": 802.1X without WPA is served by another daemon; no file for " + rc.dev);
      return out;
    }
    if (skip_it) continue;
    HostapdConf piece;
    // The skip list travels into the piece and back, so that its messages outlive a piece that is
    // thrown away.
    piece.file.skipped = std::move(out.file.skipped);
    // ch is declared outside the loop because later access points reuse what the first one
    // settled.
    if (ap.first) ch = radio_section(config, rc, ap, facts.radio, piece);
    piece.file.line((ap.first ? "interface=" : "bss=") + ap.name);
    bool ok = bss_body(config, rc, ap, ch, facts, piece);
    out.file.skipped = std::move(piece.file.skipped);
    // The first piece holds the radio section and the interface line, and the bss sections cannot
    // stand without them. Returning here leaves the text empty and the keys unset.
    if (!ok && ap.first) {
      out.file.skip("no file for " + rc.dev + ": its first access point was left out");
      out.notes.insert(out.notes.end(), piece.notes.begin(), piece.notes.end());
      return out;
    }
    if (!ok) continue;
    out.file.text += piece.file.text;
    out.written.push_back(ap.name);
    out.keys.insert(out.keys.end(), piece.keys.begin(), piece.keys.end());
    out.mac_files.insert(piece.mac_files.begin(), piece.mac_files.end());
    out.notes.insert(out.notes.end(), piece.notes.begin(), piece.notes.end());
    out.secured = out.secured || piece.secured;
  }
  return out;
}
