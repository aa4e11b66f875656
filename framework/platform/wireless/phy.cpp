/*
 * Turns the text of `iw phy <phy> info` into a PhyInfo, and answers from it which channels a width
 * can use and which capability flags hostapd may be given. phy_info() ties the steps together:
 * iw_output() captures the text, parse_phy_info() reads it, and the result stays in a process-wide
 * map that has no lock. usable_channels() combines the parsed frequencies with the block tables of
 * channels.h, and pick_channel() chooses from its list. After a change of regulatory domain,
 * invalidate_channelcache() has to run before phy_info() can see the new channel list.
 */
#include "framework/platform/wireless/phy.h"

#include <unistd.h>

#include <cstdlib>
#include <map>

#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/text/words.h"
#include "framework/platform/wireless/radios.h"

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool holds(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Reads at most ten characters after the marker and stops at the first that is no hex digit, so
// "0x338001b2):" with marker "0x" gives 0x338001b2. A missing marker gives 0. The copy into a
// string supplies the terminator strtoul() needs.
uint32_t hex_after(std::string_view s, std::string_view marker) {
  size_t at = s.find(marker);
  if (at == std::string_view::npos) return 0;
  std::string digits(s.substr(at + marker.size(), 10));
  return static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
}

// "* 2412 MHz [1] (20.0 dBm)" or "* 5260.0 MHz [52] (no IR, radar detection)".
bool parse_freq(std::string_view line, PhyFreq &out) {
  if (!starts(line, "* ") || !holds(line, " MHz")) return false;
  std::string number(line.substr(2, line.find(" MHz") - 2));
  char *end = nullptr;
  double mhz = std::strtod(number.c_str(), &end);
  // The whole text before " MHz" must be a number, and one in a plausible range, so other starred
  // lines are not taken for channels.
  if (end == number.c_str() || *end || mhz < 2000 || mhz > 8000) return false;
  // Adding a half rounds to the nearest MHz, so both "5260" and "5260.0" give 5260.
  out.mhz = static_cast<int>(mhz + 0.5);
  out.disabled = holds(line, "disabled");
  out.radar = holds(line, "radar");
  // Three wordings count as the same restriction: the radio may not transmit first on the channel.
  out.no_ir = holds(line, "no IR") || holds(line, "passive scan") || holds(line, "no IBSS");
  return true;
}

bool usable(const PhyFreq &f) { return !f.disabled; }

const PhyFreq *find_freq(const PhyInfo &info, int mhz) {
  for (const PhyBand &b : info.bands)
    for (const PhyFreq &f : b.freqs)
      if (f.mhz == mhz) return &f;
  return nullptr;
}

// One disabled or unlisted member rules out the whole block: if 5240 is disabled, 5180 cannot be
// used at 80 MHz either.
bool whole_block_usable(const PhyInfo &info, int mhz, int width) {
  if (band_of(mhz) == Band::Ghz24) return true;  // its flags already say which side exists
  std::vector<int> members = block_members(mhz, width);
  if (members.empty()) return false;
  for (int m : members) {
    const PhyFreq *f = find_freq(info, m);
    if (!f || !usable(*f)) return false;
  }
  return true;
}

void flag(std::string &out, bool on, const char *text) {
  if (on) out += text;
}

}  // namespace

// A band whose channels are all disabled counts as absent, even though iw lists it.
bool PhyInfo::has_band(Band band) const {
  for (const PhyBand &b : bands)
    for (const PhyFreq &f : b.freqs)
      if (usable(f) && band_of(f.mhz) == band) return true;
  return false;
}
namespace {
template <class Pred>
bool any_band(const std::vector<PhyBand> &bands, Pred pred) {
  for (const PhyBand &b : bands)
    if (pred(b)) return true;
  return false;
}
}  // namespace

bool PhyInfo::has_ht() const { return any_band(bands, [](const PhyBand &b) { return b.ht; }); }
bool PhyInfo::has_vht() const { return any_band(bands, [](const PhyBand &b) { return b.vht; }); }
bool PhyInfo::has_he() const { return any_band(bands, [](const PhyBand &b) { return b.he; }); }
bool PhyInfo::vht_on_2ghz() const {
  return any_band(bands, [](const PhyBand &b) {
    // The first frequency decides for the whole band; the empty() test must come before front().
    return b.vht && !b.freqs.empty() && band_of(b.freqs.front().mhz) == Band::Ghz24;
  });
}
uint32_t PhyInfo::ht_capa() const {
  for (const PhyBand &b : bands)
    if (b.ht) return b.ht_capa;
  return 0;
}
uint32_t PhyInfo::vht_capa() const {
  for (const PhyBand &b : bands)
    if (b.vht) return b.vht_capa;
  return 0;
}

// A small state machine: while band is set, lines belong to that band, otherwise they describe the
// phy as a whole. The raw line is kept beside the trimmed one because only its leading tabs show
// where a band ends.
PhyInfo parse_phy_info(std::string_view text) {
  PhyInfo info;
  PhyBand *band = nullptr;
  for (std::string_view raw : split_fields(text, '\n')) {
    std::string_view line = trimmed(raw);
    if (starts(line, "Wiphy ")) info.present = true;
    // A band's description ends at the next line indented by one tab.
    bool top = starts(raw, "\t") && !starts(raw, "\t\t");
    if (top) band = nullptr;
    if (top && starts(line, "Band ") && line.back() == ':') {
      info.bands.emplace_back();
      // Growing the vector may move its elements, so the pointer is taken afresh after each
      // emplace_back().
      band = &info.bands.back();
      continue;
    }
    if (band) {
      PhyFreq f;
      if (starts(line, "Capabilities: 0x")) {
        band->ht = true;
        band->ht_capa = hex_after(line, "0x");
      } else if (starts(line, "VHT Capabilities (0x")) {
        band->vht = true;
        band->vht_capa = hex_after(line, "(0x");
      } else if (starts(line, "HE Iftypes:") || starts(line, "HE PHY Capabilities")) {
        band->he = true;
      } else if (parse_freq(line, f)) {
        band->freqs.push_back(f);
      }
      continue;
    }
    if (starts(line, "Available Antennas:")) {
      info.avail_tx = hex_after(line, "TX 0x");
      info.avail_rx = hex_after(line, "RX 0x");
    } else if (holds(line, "supports AP-side u-APSD")) {
      info.ap_uapsd = true;
    } else if (holds(line, "supports static SMPS")) {
      info.static_smps = true;
    } else if (holds(line, "supports dynamic SMPS")) {
      info.dynamic_smps = true;
    } else if (holds(line, "BI must match") || holds(line, "beacon int min gcd")) {
      info.beacon_limit = true;
    } else if (holds(line, "[ AIRTIME_FAIRNESS ]")) {
      info.airtime_fairness = true;
    }
  }
  return info;
}

std::vector<ChannelRecord> usable_channels(const PhyInfo &info, int width) {
  std::vector<ChannelRecord> out;
  for (const PhyBand &b : info.bands)
    for (const PhyFreq &f : b.freqs) {
      if (!usable(f)) continue;
      ChannelRecord r;
      r.freq = f.mhz;
      r.radar = f.radar;
      r.no_ir = f.no_ir;
      // At 20 MHz there is no block to check, and the record keeps flags 0.
      if (width > 20) {
        if (!whole_block_usable(info, f.mhz, width)) continue;
        r.flags = block_position_flag(f.mhz, width);
        if (band_of(f.mhz) == Band::Ghz24) {
          // Only the sides whose neighbour the hardware offers.
          const PhyFreq *up = find_freq(info, f.mhz + 20), *down = find_freq(info, f.mhz - 20);
          if (!up || !usable(*up)) r.flags &= ~0x08;
          // If 2472 is disabled, channel 2452 loses 0x08 but keeps 0x10 as long as 2432 is usable.
          if (!down || !usable(*down)) r.flags &= ~0x10;
        }
        // No position left means the channel cannot carry this width, as with 2.4 GHz above 40
        // MHz.
        if (!r.flags) continue;
      }
      out.push_back(r);
    }
  return out;
}

// The band outranks quietness: a 5 GHz channel with radar detection is taken before a quiet one at
// 6 or 2.4 GHz. Within a band the first quiet channel wins, then the first of any kind.
ChannelRecord pick_channel(const PhyInfo &info, int width) {
  std::vector<ChannelRecord> all = usable_channels(info, width);
  for (Band band : {Band::Ghz5, Band::Ghz6, Band::Ghz24})
    for (bool quiet_only : {true, false})
      for (const ChannelRecord &r : all)
        if (band_of(r.freq) == band && (!quiet_only || (!r.radar && !r.no_ir))) return r;
  return ChannelRecord{};
}

// With everything but greenfield asked for, 0x19ef gives LDPC, both short guard intervals,
// TX-STBC, RX-STBC1, MAX-AMSDU-7935 and DSSS_CCK-40.
std::string ht_caps_text(uint32_t c, bool shortgi, bool greenfield, bool wide, bool ldpc) {
  std::string out;
  flag(out, ldpc && (c & 0x0001), "[LDPC]");
  flag(out, greenfield && (c & 0x0010), "[GF]");
  flag(out, shortgi && (c & 0x0020), "[SHORT-GI-20]");
  flag(out, shortgi && wide && (c & 0x0040), "[SHORT-GI-40]");
  flag(out, c & 0x0080, "[TX-STBC]");
  static const char *const rx_stbc[] = {"", "[RX-STBC1]", "[RX-STBC12]", "[RX-STBC123]"};
  out += rx_stbc[(c >> 8) & 3];
  flag(out, c & 0x0400, "[DELAYED-BA]");
  flag(out, c & 0x0800, "[MAX-AMSDU-7935]");
  flag(out, wide && (c & 0x1000), "[DSSS_CCK-40]");
  flag(out, c & 0x4000, "[40-INTOLERANT]");
  flag(out, c & 0x8000, "[LSIG-TXOP-PROT]");
  return out;
}

std::string vht_caps_text(uint32_t c, bool shortgi, bool vht80, bool vht160, bool vht8080,
                          bool su_bf, bool mu_bf) {
  // Without this return, a phy lacking VHT would still get the A-MPDU exponent, which is written
  // unconditionally below.
  if (!c) return "";
  std::string out;
  static const char *const mpdu[] = {"", "[MAX-MPDU-7991]", "[MAX-MPDU-11454]", ""};
  out += mpdu[c & 3];
  unsigned widths = (c >> 2) & 3;
  flag(out, vht160 && widths >= 1, "[VHT160]");
  flag(out, vht8080 && widths == 2, "[VHT160-80PLUS80]");
  flag(out, c & (1u << 4), "[RXLDPC]");
  flag(out, shortgi && vht80 && (c & (1u << 5)), "[SHORT-GI-80]");
  flag(out, shortgi && (vht160 || vht8080) && (c & (1u << 6)), "[SHORT-GI-160]");
  flag(out, c & (1u << 7), "[TX-STBC-2BY1]");
  // Eight entries, because the three-bit index can reach 7; the values without a flag add nothing.
  static const char *const rx_stbc[] = {"",           "[RX-STBC-1]", "[RX-STBC-12]", "[RX-STBC-123]",
                                        "[RX-STBC-1234]", "",       "",             ""};
  out += rx_stbc[(c >> 8) & 7];
  flag(out, su_bf && (c & (1u << 11)), "[SU-BEAMFORMER]");
  flag(out, su_bf && (c & (1u << 12)), "[SU-BEAMFORMEE]");
  // Both fields hold the count less one, so 3 is written as 4; a zero writes no flag.
  unsigned bf_antennas = (c >> 13) & 7, sounding = (c >> 16) & 7;
  if (su_bf && (c & (1u << 12)) && bf_antennas)
    out += "[BF-ANTENNA-" + std::to_string(bf_antennas + 1) + "]";
  if (su_bf && (c & (1u << 11)) && sounding)
    out += "[SOUNDING-DIMENSION-" + std::to_string(sounding + 1) + "]";
  flag(out, mu_bf && (c & (1u << 19)), "[MU-BEAMFORMER]");
  flag(out, mu_bf && (c & (1u << 20)), "[MU-BEAMFORMEE]");
  flag(out, c & (1u << 21), "[VHT-TXOP-PS]");
  flag(out, c & (1u << 22), "[HTC-VHT]");
  out += "[MAX-A-MPDU-LEN-EXP" + std::to_string((c >> 23) & 7) + "]";
  unsigned adapt = (c >> 26) & 3;
  if (adapt == 2 || adapt == 3) out += "[VHT-LINK-ADAPT" + std::to_string(adapt) + "]";
  flag(out, c & (1u << 28), "[RX-ANTENNA-PATTERN]");
  flag(out, c & (1u << 29), "[TX-ANTENNA-PATTERN]");
  return out;
}

namespace {
std::map<std::string, PhyInfo> &cache() {
  static std::map<std::string, PhyInfo> c;
  return c;
}

// Any failure yields an empty text, which parses to a PhyInfo with present false.
std::string iw_output(const char *phy) {
  const char *dir = private_dir();
  std::string path, text;
  if (!dir) return text;
  int fd = create_unique(dir, "iwphy.", 0600, &path);
  if (fd < 0) return text;
  // Only the name is needed from here on, since eval_argv() is given the path.
  close(fd);
  if (eval_argv({"iw", "phy", phy, "info"}, path.c_str(), 10) == 0) read_trusted(path.c_str(), &text);
  // Runs whether or not iw succeeded, so no temporary file is left behind.
  unlink(path.c_str());
  return text;
}
}  // namespace

// An empty answer is cached too, so a failed iw is not retried until the cache is cleared. Adding
// other phys leaves the returned reference valid, as map nodes do not move. phy must not be null.
const PhyInfo &phy_info(const char *phy) {
  auto it = cache().find(phy);
  if (it == cache().end()) it = cache().emplace(phy, parse_phy_info(iw_output(phy))).first;
  return it->second;
}

// Ends the life of every reference phy_info() has handed out.
void invalidate_channelcache() { cache().clear(); }

std::string mac80211_get_vhtcaps(const char *ifname, bool shortgi, bool vht80, bool vht160, bool vht8080,
                                 bool su_bf, bool mu_bf) {
  int radio = radio_of_ifname(ifname);
  if (radio < 0) return "";
  return vht_caps_text(phy_info(radio_phy(radio).c_str()).vht_capa(), shortgi, vht80, vht160, vht8080, su_bf, mu_bf);
}
