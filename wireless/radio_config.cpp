// A radio's configuration keys, read once.
#include <cstring>

#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "framework/platform/wireless/modes.h"
#include "wireless/wireless_internal.h"

// Turns the stored keys of one radio into a RadioConfig and derives from it what the daemons and
// iw need: access points, channel offset, HT mode word, debug flags and file paths. parse_radio
// comes first, and access_points and ap_index then work on its result alone, while the channel and
// debug helpers also look up single keys in the ConfigView. Widths travel as numbers from
// width_class, where null or unknown text counts as 20 and kWidth8080 marks 80+80.
int width_class(const char *bw) {
  std::string_view v = bw ? bw : "";
  if (v == "40" || v == "2040") return 40;
  if (v == "10") return 10;
  if (v == "5") return 5;
  if (v == "80") return 80;
  if (v == "160") return 160;
  if (v == "80+80") return kWidth8080;
  return 20;
}

RadioConfig parse_radio(const ConfigView &config, int radio, std::vector<std::string> *skipped) {
  RadioConfig r;
  r.radio = radio;
  r.dev = "wlan" + std::to_string(radio);
  const char *dev = r.dev.c_str();
  r.mode = config.get_or((r.dev + "_mode").c_str(), "ap");
  r.net_mode = config.get_or((r.dev + "_net_mode").c_str(), "mixed");
  const char *bw = config.nget("%s_channelbw", dev);
  r.width = width_class(bw);
  // Both "40" and "2040" give width 40, so this flag is what still tells them apart.
  r.width_2040 = !std::strcmp(bw, "2040");
  int index = 0;
  for (const std::string &word : split_words(config.nget("%s_vifs", dev), " ")) {
    // Counted before the name is checked: if the second of three words is rejected, the third
    // still gets index 3. The index goes into interface names, so it must follow the position in
    // the key.
    index++;
    std::string name = word.substr(0, 80);
    if (!sv_valid_ifname(name)) {
      if (skipped) skipped->push_back(r.dev + "_vifs: entry " + std::to_string(index) + " is not an interface name, left out");
      continue;
    }
    VifEntry v;
    v.name = name;
    v.index = index;
    v.mode = config.nget("%s_mode", name.c_str());
    v.enabled = v.mode != "disabled" && !config.nmatch("disabled", "%s_net_mode", name.c_str());
    r.vifs.push_back(v);
  }
  return r;
}

// The third member is true for the first entry alone. A station radio has no entry of its own, so
// there its first virtual interface that is neither disabled nor mesh takes that place.
std::vector<AccessPoint> access_points(const RadioConfig &radio) {
  std::vector<AccessPoint> aps;
  if (!op_mode(radio.mode).station) aps.push_back({radio.dev, 0, true});
  for (const VifEntry &v : radio.vifs) {
    if (v.mode == "disabled" || v.mode == "mesh") continue;
    aps.push_back({radio.dev + "." + std::to_string(v.index), v.index, aps.empty()});
  }
  return aps;
}

// The first enabled interface whose mode has the ap_index flag wins, else the last enabled one.
// Indexes start at 1, so 0 means that none is enabled.
int ap_index(const RadioConfig &rc) {
  int last = 0;
  for (const VifEntry &v : rc.vifs) {
    if (!v.enabled) continue;
    if (op_mode(v.mode).ap_index) return v.index;
    last = v.index;
  }
  return last;
}

namespace {
bool upper_sideband(const ConfigView &config, const std::string &dev) {
  const char *sb = config.get_or((dev + "_nctrlsb").c_str(), "luu");
  return !std::strcmp(sb, "ull") || !std::strcmp(sb, "upper");
}
}  // namespace

ChannelOffset get_channeloffset(const ConfigView &config, const RadioConfig &radio, int freq) {
  ChannelOffset none;
  // 80+80 is placed by its first 80 MHz block; freq_words adds the second centre.
  int width = radio.width == kWidth8080 ? 80 : radio.width;
  if (width < 40) return none;
  int flag = block_position_flag(freq, width);
  // With both bits set the position leaves either side open, so the sideband key picks one.
  if (width == 40 && band_of(freq) == Band::Ghz24 && flag == (0x08 | 0x10))
    flag = upper_sideband(config, radio.dev) ? 0x08 : 0x10;
  std::optional<ChannelOffset> o = offset_for_position(flag, width);
  return o ? *o : none;
}

const char *gethtmode(const ConfigView &config, const RadioConfig &radio) {
  // HT switched off or WEP overrides the configured width. Widths 5 and 10 end in the default
  // branch as HT20.
  if (!(net_mode_flags(radio.net_mode) & kNetHt) || config.nmatch("wep", "%s_akm", radio.dev.c_str()))
    return "NOHT";
  switch (radio.width) {
    case kWidth8080:
      return "80+80MHz";
    case 160:
      return "160MHz";
    case 80:
      return "80MHz";
    case 40:
      return upper_sideband(config, radio.dev) ? "HT40+" : "HT40-";
    default:
      return "HT20";
  }
}

namespace {
// The flag of debug level "<dev>_wpa_debug" (1 to 3) from flags, else flags[0].
const char *debug_flag(const ConfigView &config, const std::string &dev, const char *const (&flags)[4]) {
  // The fallback 0 lies outside the accepted 1 to 3 and selects flags[0], so the index stays
  // within the four entries.
  long level = config.get_int((dev + "_wpa_debug").c_str(), 1, 3, 0);
  return flags[level];
}
}  // namespace

const char *supplicant_debug_flag(const ConfigView &config, const std::string &dev) {
  static const char *const flags[4] = {"-B", "-Bds", "-Bdds", "-Bddds"};
  return debug_flag(config, dev, flags);
}

const char *hostapd_debug_flag(const ConfigView &config, const std::string &dev) {
  static const char *const flags[4] = {"", "-d", "-dd", "-ddd"};
  return debug_flag(config, dev, flags);
}

std::string hostapd_conf_path(const std::string &ifname) { return "/tmp/" + ifname + "_hostap.conf"; }
std::string supplicant_conf_path(const std::string &ifname) {
  return "/tmp/" + ifname + "_wpa_supplicant.conf";
}
// Supervision looks for this very path among the arguments of the running daemon, so starter and
// checker must both build it here, with the name cut to 31 characters.
std::string hostapd_pid_path(const std::string &ifname) {
  return "/var/run/" + ifname.substr(0, 31) + "_hostapd.pid";
}
std::string supplicant_pid_path(const std::string &ifname) {
  return "/var/run/" + ifname + "_wpa_supplicant.pid";
}
