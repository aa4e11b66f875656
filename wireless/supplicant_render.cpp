// The lines of /tmp/<if>_wpa_supplicant.conf.
//
// One of three forms, by the security words of "<if>_akm": a WPA personal
// network (pre-shared key, or SAE for WPA3 and for every secured mesh,
// which wpa_supplicant accepts in no other way), one network block per
// EAP method in the order TLS, PEAP, TTLS, LEAP, or an open or WEP
// network.  A station block names the network and scans for it; a mesh
// point or ad-hoc cell fixes its own frequency and width instead.  The
// capability limits follow "<if>_net_mode".  Key managements come from the
// one table of security words (modes.h), as for the access points.
//
// Values that are text (SSID, identities, passwords, EAP phases) go in
// quotes or as hex (supplicant_string), so that no byte of them starts a
// line, a comment or a network block of its own.  The administrator's
// "<if>_supplicantext" is appended as it is: it is there to add lines.
#include <cstdlib>
#include <cstring>

#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "framework/platform/wireless/modes.h"
#include "framework/platform/wireless/radios.h"
#include "wireless/hostapd_values.h"
#include "wireless/supplicant.h"
#include "wireless/wireless_internal.h"

namespace {

const char kCtrl[] = "ctrl_interface=/var/run/wpa_supplicant";

struct Ctx {
  const ConfigView &config;
  const std::string &ifname;
  const SupplicantFacts &facts;
  SupplicantConf &out;
  KeyReader k;
  bool mesh = false, adhoc = false;
  uint32_t words = 0;

  Rendered &r() const { return out.file; }
  // The radio's value of a channel key: a virtual interface "wlanN.x"
  // without one of its own runs on its radio's channel.
  std::string radio_key(const char *name) const {
    if (!k.empty(name)) return k.get(name);
    int radio = radio_of_ifname(ifname.c_str());
    std::string dev = "wlan" + std::to_string(radio);
    if (radio < 0 || dev == ifname) return "";
    return config.get((dev + "_" + name).c_str());
  }
  // Whose keys name the channel's side: the interface's or its radio's.
  std::string radio_dev() const {
    int radio = radio_of_ifname(ifname.c_str());
    return radio < 0 || !k.empty("channel") ? ifname : "wlan" + std::to_string(radio);
  }
};

// The leading decimal number of a text ("80+80" is 80), 0 when none.
long leading_number(const std::string &text) { return std::strtol(text.c_str(), nullptr, 10); }

std::string network_ssid(const Ctx &c) { return c.facts.ssid.empty() ? c.k.get("ssid") : c.facts.ssid; }

bool ht_allowed(const std::string &net_mode) {
  return (net_mode_flags(net_mode) & kNetHt) || net_mode == "n-only";
}

void disable_sgi(const Ctx &c) {
  if (c.facts.mac80211 && c.k.is("shortgi", "0")) c.r().line("\tdisable_sgi=1");
}

void bssid_line(const Ctx &c) {
  std::string bssid;
  for (char ch : std::string(c.k.get("bssid")).substr(0, 31))
    if (ch != ' ') bssid += ch;
  if (bssid.size() != 17 || bssid == "00:00:00:00:00:00") return;
  if (sv_valid_hwaddr(bssid))
    c.r().line("\tbssid=" + bssid);
  else
    c.r().skip(c.k.key("bssid") + ": not a MAC address, left out");
}

// Capability limits of a WPA station by its wireless mode.
void personal_limits(const Ctx &c) {
  std::string m = c.radio_key("net_mode");
  unsigned flags = net_mode_flags(m);
  if (!(flags & (kNetAcAllowed | kNetAxAllowed))) c.r().line("\tdisable_vht=1");
  if (c.facts.has_ax && !(flags & kNetAxAllowed)) c.r().line("\tdisable_he=1");
  if (ht_allowed(m))
    c.r().line("\tsmps=" + c.k.num_text("smps", 0, 3, 0));
  else
    c.r().line("\tdisable_ht=1");
  if (leading_number(c.radio_key("channelbw")) < 40) c.r().line("\tdisable_ht40=1");
}

// The same for an open or WEP station.
void open_limits(const Ctx &c) {
  std::string m = c.radio_key("net_mode");
  if (!(net_mode_flags(m) & kNetAcAllowed)) c.r().line("\tdisable_vht=1");
  if (!ht_allowed(m))
    c.r().line("\tdisable_ht=1");
  else if (leading_number(c.radio_key("channelbw")) < 40)
    c.r().line("\tdisable_ht40=1");
}

const char *mesh_rates(long freq, long density, bool legacy) {
  if (freq >= 4000) {
    if (density == 0 || density == 1) return "60 120 240";
    return density == 2 ? "120 240" : "240";
  }
  if (density == 0 || density == 1) return legacy ? "55 60 110 120 240" : "60 90 120 240";
  if (density == 2) return legacy ? "110 120 240" : "120 240";
  return "240";
}

// The frequency, width and beacon of a mesh point or ad-hoc cell.
void fixed_freq_params(const Ctx &c) {
  Rendered &r = c.r();
  const KeyReader &k = c.k;
  std::string chan = c.radio_key("channel");
  bool known = sv_valid_range(chan, 0, 100000);
  long f = known ? std::strtol(chan.c_str(), nullptr, 10) : 0;
  if (!known && !chan.empty()) r.skip(k.key("channel") + ": not a frequency in MHz, 0 used");
  long bcn = k.num("bcn", 15, 65535, 100);
  if (!k.empty("vifs") && c.facts.beacon_limit && bcn < 100) bcn = 100;
  r.line("\tbeacon_int=" + std::to_string(bcn));
  r.line("\tdtim_period=" + k.num_text("dtim", 1, 255, 2));
  if (c.mesh) {
    r.line("\tmode=5");
    r.line("\tmesh_fwding=" + k.num_text("mesh_fwding", 0, 1, 1));
    long density = k.num("cell_density", -1000, 1000, 0);
    r.line(std::string("\tmesh_basic_rates=") + mesh_rates(f, density, k.num("legacy", 0, 1, 1) == 1));
  } else {
    r.line("\tmode=1");
  }
  r.line("\tfixed_freq=1");
  r.line("\tfrequency=" + std::to_string(f));
  std::string bw = c.radio_key("channelbw");
  if (bw.empty()) bw = "20";
  bool wide = bw == "40" || bw == "2040" || bw == "80" || bw == "80+80" || bw == "160";
  RadioConfig rc;
  rc.dev = c.radio_dev();
  rc.width = width_class(bw.c_str());
  ChannelOffset off = get_channeloffset(c.config, rc, static_cast<int>(f));
  std::string word = wide && off.ht.compare(0, 2, "HT") == 0 ? off.ht.substr(2) : "20";
  if (wide) r.line("\tht40=1");
  r.line("\thtmode=HT" + word);
  bool vht = bw == "80" || bw == "80+80" || bw == "160";
  if (vht) {
    r.line("\tvht=1");
    if (c.facts.has_ax) r.line("\the=1");
  }
  std::string centre = std::to_string(f + off.sign * off.offset * 5);
  if (bw == "80") {
    r.line("\tmax_oper_chwidth=1");
    r.line("\tvht_center_freq1=" + centre);
  } else if (bw == "80+80") {
    std::string second = c.radio_key("channel2");
    r.line("\tmax_oper_chwidth=3");
    r.line("\tvht_center_freq1=" + centre);
    r.line("\tvht_center_freq2=" + std::to_string(sv_valid_range(second, 0, 100000) ? leading_number(second) : 0));
  } else if (bw == "160") {
    r.line("\tmax_oper_chwidth=2");
    r.line("\tvht_center_freq1=" + centre);
  }
  if (c.adhoc && !k.empty("cellid")) {
    if (sv_valid_hwaddr(k.get("cellid")))
      r.line(std::string("\tbssid=") + k.get("cellid"));
    else
      r.skip(k.key("cellid") + ": not a MAC address, left out");
  }
}

// The SSID line; false, with a skip, when it is not 1 to 32 bytes.
bool ssid_line(const Ctx &c) {
  std::string ssid = network_ssid(c);
  if (ssid.empty() || ssid.size() > 32) {
    c.r().skip(c.k.key("ssid") + ": not 1 to 32 bytes, no file written");
    return false;
  }
  c.r().line("\tssid=" + supplicant_string(ssid));
  return true;
}

// After the SSID: the cell's own frequency, or the network to look for.
bool network_head(const Ctx &c) {
  disable_sgi(c);
  if (!ssid_line(c)) return false;
  if (!c.facts.legacy && (c.mesh || c.adhoc)) {
    fixed_freq_params(c);
  } else {
    bssid_line(c);
    c.r().line("\tscan_ssid=1");
  }
  return true;
}

void bgscan_line(const Ctx &c) {
  bool simple = c.k.is("bgscan_mode", "simple"), learn = c.k.is("bgscan_mode", "learn");
  if (!simple && !learn) return;
  long s = c.k.num("bgscan_short_int", 0, 86400, 0), t = c.k.num("bgscan_threshold", -150, 0, 0);
  long l = c.k.num("bgscan_long_int", 0, 86400, 0);
  std::string text = std::string(simple ? "simple" : "learn") + ":" + std::to_string(s ? s : 30) + ":" +
                     std::to_string(t ? t : -45) + ":" + std::to_string(l ? l : 300);
  if (learn) text += ":/tmp/" + c.ifname + "_bgscan.db";
  c.r().line("\tbgscan=\"" + text + "\"");
}

void join(std::string &out, const std::vector<std::string> &words) {
  for (const std::string &w : words) out += w + " ";
}

// The cipher lines of a personal network: the cipher flags, else the
// fallback of "<if>_crypto" (its flags are set).
void personal_ciphers(const Ctx &c, bool strict) {
  std::string pairwise, group;
  build_cipher_lists(c.config, c.ifname, pairwise, &group, strict);
  if (strict) c.r().line("\tnoscan=1");
  if (!pairwise.empty()) {
    c.r().line("\tpairwise=" + pairwise);
    c.r().line("\tgroup=" + group);
    return;
  }
  struct Fallback {
    const char *crypto, *flags, *pairwise, *group;
  };
  static const Fallback table[] = {
      {"aes", "ccmp", "CCMP", "CCMP TKIP"},       {"tkip", "tkip", "TKIP", "TKIP"},
      {"ccmp-256", "ccmp-256", "CCMP-256", "CCMP-256"}, {"gcmp", "gcmp", "GCMP", "GCMP"},
      {"gcmp-256", "gcmp-256", "GCMP-256", "GCMP-256"}, {"tkip+aes", "tkip ccmp", "CCMP TKIP", "CCMP TKIP"},
  };
  for (const Fallback &f : table) {
    if (!c.k.is("crypto", f.crypto)) continue;
    for (const std::string &flag : split_words(f.flags, " ")) c.out.keys.push_back({c.k.key(flag.c_str()), "1", false});
    c.r().line(std::string("\tpairwise=") + f.pairwise);
    // A mesh takes one group cipher: TKIP is no choice for it.
    c.r().line(std::string("\tgroup=") + (strict && !std::strcmp(f.crypto, "aes") ? "CCMP" : f.group));
    return;
  }
}

// The key lines; false, with a skip, when the key is neither a passphrase
// nor a raw key.  The line reader ends a quoted value at its second quote
// and takes a '#' after it for a comment: a passphrase with a quote goes
// as the key it stands for, and as hex for SAE, which needs the password.
bool key_lines(const Ctx &c, bool sae, bool psk) {
  std::string key = c.k.get("wpa_psk");
  bool raw = valid_raw_psk(key);
  if (!raw && !valid_passphrase(key)) {
    c.r().skip(c.k.key("wpa_psk") + ": not 8 to 63 printable characters or 64 hex digits, no file written");
    return false;
  }
  bool quotable = key.find('"') == std::string::npos;
  if (psk || (!raw && quotable)) {
    if (raw)
      c.r().line("\tpsk=" + key);
    else if (quotable)
      c.r().line("\tpsk=\"" + key + "\"");
    else
      c.r().line("\tpsk=" + wpa_psk_hex(key, network_ssid(c)));
  }
  // SAE derives its keys from a password, never from a raw key.
  if (sae && (raw || !quotable)) c.r().line("\tsae_password=" + supplicant_string(key));
  return true;
}

bool personal_network(Ctx &c) {
  Rendered &r = c.r();
  uint32_t personal = c.words & kAkmPersonal;
  WpaForm form = wpa_form(personal);
  bool sae = c.mesh || form.sae;
  r.line("network={");
  if (!c.facts.legacy) personal_limits(c);
  if (!network_head(c)) return false;
  if (!c.facts.legacy) bgscan_line(c);
  std::string mgmt;
  if (c.mesh)
    mgmt = "SAE ";
  else
    join(mgmt, form.key_mgmt);
  r.line("\tkey_mgmt=" + mgmt);
  if (!c.mesh && form.ieee80211w) r.line("\tieee80211w=" + std::to_string(form.ieee80211w));
  personal_ciphers(c, c.mesh);
  r.line(c.mesh || form.wpa == 2 ? "\tproto=RSN" : form.wpa == 3 ? "\tproto=WPA RSN" : "\tproto=WPA");
  bool psk = !c.mesh && (personal & (kAkmPsk | kAkmPsk2 | kAkmPsk2Sha256));
  if (!key_lines(c, sae, psk)) return false;
  r.line("}");
  return true;
}

// A string field of an EAP block: "\t<field>=<value>".
void eap_string(const Ctx &c, const char *field, const std::string &value) {
  c.r().line(std::string("\t") + field + "=" + supplicant_string(value));
}

// The PEM text of key under /tmp/<if>/ and the line naming it.  Two
// methods with different certificates of one name keep one file each.
void cert_file(Ctx &c, const char *field, const char *method, const char *key, const char *file) {
  std::string dir = "/tmp/" + c.ifname + "/";
  std::string text = c.k.get(key), path = dir + file;
  auto known = c.out.cert_files.find(path);
  if (known != c.out.cert_files.end() && known->second != text) path = dir + method + "-" + file;
  c.out.cert_files[path] = text;
  c.r().line(std::string("\t") + field + "=\"" + path + "\"");
}

void eap_key_mgmt(const Ctx &c) {
  std::string pairwise, group;
  build_cipher_lists(c.config, c.ifname, pairwise, &group, false);
  uint32_t enterprise = c.words & kAkmEnterprise;
  if (!pairwise.empty() && enterprise) {
    c.r().line("\tpairwise=" + pairwise);
    c.r().line("\tgroup=" + group);
  }
  WpaForm form = wpa_form(enterprise);
  std::string mgmt;
  join(mgmt, form.key_mgmt);
  if (c.words & kAkm8021x) mgmt += "IEEE8021X ";
  // No word names one: whatever the network offers, WPA or dynamic WEP.
  if (mgmt.empty()) mgmt = "WPA-EAP IEEE8021X ";
  c.r().line("\tkey_mgmt=" + mgmt);
  if (form.ieee80211w) c.r().line("\tieee80211w=" + std::to_string(form.ieee80211w));
}

struct Method {
  uint32_t bit;
  const char *prefix;  // of the keys: "<if>_<prefix>8021xuser", ...
  const char *eap;
};
const Method kMethods[] = {
    {kAkmTls, "tls", "TLS"}, {kAkmPeap, "peap", "PEAP"}, {kAkmTtls, "ttls", "TTLS"}, {kAkmLeap, "leap", "LEAP"}};

std::string method_key(const Method &m, const char *what) { return std::string(m.prefix) + "8021x" + what; }

void method_lines(Ctx &c, const Method &m) {
  Rendered &r = c.r();
  auto get = [&](const char *what) { return std::string(c.k.get(method_key(m, what).c_str())); };
  r.line(std::string("\teap=") + m.eap);
  if (m.bit == kAkmLeap) {
    r.line("\tauth_alg=LEAP");
    r.line("\tproto=WPA RSN");
  }
  eap_string(c, "identity", get("user"));
  if (m.bit == kAkmTls) {
    cert_file(c, "ca_cert", m.prefix, method_key(m, "ca").c_str(), "ca.pem");
    cert_file(c, "client_cert", m.prefix, method_key(m, "pem").c_str(), "user.pem");
    cert_file(c, "private_key", m.prefix, method_key(m, "prv").c_str(), "user.prv");
    eap_string(c, "private_key_passwd", get("passwd"));
    r.line("\teapol_flags=3");
  } else {
    eap_string(c, "password", get("passwd"));
    if (m.bit != kAkmLeap && !get("ca").empty()) cert_file(c, "ca_cert", m.prefix, method_key(m, "ca").c_str(), "ca.pem");
  }
  if (m.bit == kAkmPeap) eap_string(c, "phase1", get("phase1").empty() ? "peapver=0" : get("phase1"));
  if (!get("phase2").empty()) eap_string(c, "phase2", get("phase2"));
  if (!get("anon").empty()) eap_string(c, "anonymous_identity", get("anon"));
}

bool eap_networks(Ctx &c) {
  for (const Method &m : kMethods) {
    if (!(c.words & m.bit)) continue;
    c.r().line("network={");
    if (!c.facts.legacy) disable_sgi(c);
    if (!ssid_line(c)) return false;
    bssid_line(c);
    c.r().line("\tscan_ssid=1");
    eap_key_mgmt(c);
    method_lines(c, m);
    std::string extra = c.k.get(method_key(m, "addopt").c_str());
    if (one_line(extra)) {
      if (!extra.empty()) c.r().line("\t" + extra);
    } else {
      c.r().skip(c.k.key(method_key(m, "addopt").c_str()) + ": not one line, left out");
    }
    c.r().line("}");
  }
  return true;
}

bool valid_wep_key(const std::string &key) {
  return sv_valid_hex(key) && (key.size() == 10 || key.size() == 26 || key.size() == 32);
}

bool wep_lines(const Ctx &c) {
  Rendered &r = c.r();
  r.line(c.k.is("authmode", "shared") ? "auth_alg=SHARED" : "auth_alg=OPEN");
  bool have[4] = {};
  for (int i = 1; i <= 4; i++) {
    std::string name = "key" + std::to_string(i), key = c.k.get(name.c_str());
    if (key.empty()) continue;
    if (!valid_wep_key(key)) {
      r.skip(c.k.key(name.c_str()) + ": not a WEP key of 10, 26 or 32 hex digits, no file written");
      return false;
    }
    r.line("wep_key" + std::to_string(i - 1) + "=" + key);
    have[i - 1] = true;
  }
  long index = c.k.num("key", 1, 4, 1);
  if (!have[index - 1]) {
    r.skip(c.ifname + ": WEP transmit key " + std::to_string(index) + " is not set, no file written");
    return false;
  }
  r.line("wep_tx_keyidx=" + std::to_string(index - 1));
  return true;
}

bool open_network(Ctx &c) {
  c.r().line("network={");
  if (!c.facts.legacy) open_limits(c);
  if (!network_head(c)) return false;
  c.r().line("\tkey_mgmt=NONE");
  if ((c.words & kAkmWep) && !wep_lines(c)) return false;
  c.r().line("}");
  return true;
}

// The global lines of the WPA and EAP forms.  Only a mac80211 WPA station
// names its scan mode first (a mesh point none, an ad-hoc cell 2).
void header(const Ctx &c, bool eap) {
  Rendered &r = c.r();
  bool scan_first = !c.facts.legacy && !eap;
  if (scan_first && !c.mesh) r.line(c.adhoc ? "ap_scan=2" : "ap_scan=1");
  r.line(kCtrl);
  if (!scan_first) r.line("ap_scan=1");
  r.line("fast_reauth=1");
  r.line("eapol_version=" + c.k.num_text("eapol_version", 1, 3, 1));
}

bool render_form(Ctx &c) {
  Rendered &r = c.r();
  if (c.words & kAkmPersonal) {
    c.out.form = SupplicantForm::Personal;
    header(c, false);
    return personal_network(c);
  }
  if (c.words & (kAkmLeap | kAkmPeap | kAkmTls | kAkmTtls)) {
    c.out.form = SupplicantForm::Eap;
    header(c, true);
    return eap_networks(c);
  }
  std::string akm = c.k.get("akm");
  if (akm != "disabled" && akm != "wep") return true;
  c.out.form = SupplicantForm::Open;
  r.line(kCtrl);
  if (!c.mesh) r.line(c.adhoc ? "ap_scan=2" : "ap_scan=1");
  return open_network(c);
}

}  // namespace

std::string supplicant_string(const std::string &text) {
  bool plain = true;
  for (unsigned char ch : text)
    if (ch < 0x20 || ch > 0x7e || ch == '"') plain = false;
  if (plain) return "\"" + text + "\"";
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char ch : text) {
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  return hex;
}

SupplicantConf render_supplicant_conf(const ConfigView &config, const std::string &ifname, bool adhoc,
                                      const SupplicantFacts &facts) {
  SupplicantConf out;
  Ctx c{config, ifname, facts, out, KeyReader(config, ifname, out.file)};
  c.mesh = !facts.legacy && c.k.is("mode", "mesh");
  c.adhoc = adhoc && !c.mesh;
  c.words = akm_words(c.k.empty("akm") ? "disabled" : c.k.get("akm"));
  for (const char *w : {"psk", "psk2"})
    if (c.words & akm_words(w)) out.keys.push_back({c.k.key(w), "1", false});
  bool ok = render_form(c);
  if (!ok || out.form == SupplicantForm::None) {
    out.file.text.clear();
    out.form = SupplicantForm::None;
    return out;
  }
  out.secured = out.form != SupplicantForm::Open || (c.words & kAkmWep);
  out.file.text += config.get((ifname + "_supplicantext").c_str());
  return out;
}
