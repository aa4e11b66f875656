// Security of an access point: WEP, WPA/WPA2/WPA3 personal and enterprise,
// OWE and the mixed forms, 802.1X with RADIUS.
//
// The key managements, the management-frame protection and the ciphers a
// form needs come from the one table of security words (modes.h), so that
// WPA3, OWE and the transition forms always name a key management hostapd
// knows.  Secrets reach the file only as hostapd reads them as one value:
// a passphrase of 8 to 63 printable characters or 64 hex digits, a RADIUS
// secret of one line; anything else leaves the access point out rather
// than open.
#include <cstring>

#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "framework/platform/wireless/modes.h"
#include "wireless/hostapd.h"
#include "wireless/hostapd_values.h"

namespace {

// Both address families count, so the local address and every RADIUS server may be IPv4 or IPv6.
bool valid_ip(const std::string &ip) { return sv_valid_ipaddr(ip) || sv_valid_ip6addr(ip); }

// One RADIUS server's three lines (kind "auth" or "acct").
bool server_lines(const KeyReader &k, const char *kind, const char *addr_key, const char *port_key,
                  const char *secret_key) {
  // All three values are read and checked before the first line is written, so a refused server
  // leaves a log entry and no partial lines. The address goes out first because hostapd attaches a
  // port and a secret to the server address most recently named.
  std::string addr = k.get(addr_key), port = k.get(port_key), secret = k.get(secret_key);
  if (!valid_ip(addr) || !sv_valid_port(port) || secret.empty() || !one_line(secret)) {
    k.out().skip(k.prefix() + ": the RADIUS server " + k.key(addr_key) +
                 " needs an address, a port and a one-line secret");
    return false;
  }
  k.out().line(std::string(kind) + "_server_addr=" + addr);
  k.out().line(std::string(kind) + "_server_port=" + port);
  k.out().line(std::string(kind) + "_server_shared_secret=" + secret);
  return true;
}

// Picks the address the router reports to the RADIUS server: a configured local_ip first, then the
// WAN address, then the LAN address. Only a configured address also fixes the source of the RADIUS
// packets through radius_client_addr. A malformed local_ip is logged and the search goes on as if
// it were unset.
std::string own_address(const ConfigView &config, const KeyReader &k, const std::string &wan_ip) {
  std::string local = config.get_or(k.key("local_ip").c_str(), "0.0.0.0");
  if (local != "0.0.0.0") {
    if (valid_ip(local)) {
      k.out().line("radius_client_addr=" + local);
      return local;
    }
    k.out().skip(k.key("local_ip") + ": not an address, ignored");
  }
  // The LAN address is returned unchecked and may be empty; ieee8021x_block tests the result
  // before writing own_ip_addr.
  if (config.match("wan_proto", "disabled") || wan_ip.empty()) return config.get("lan_ipaddr");
  return wan_ip;
}

// The 802.1X lines; false when the first server cannot be written.
bool ieee8021x_block(const ConfigView &config, const KeyReader &k, const std::string &wan_ip) {
  Rendered &r = k.out();
  r.line("ieee8021x=1");
  std::string own = own_address(config, k, wan_ip);
  if (valid_ip(own))
    r.line("own_ip_addr=" + own);
  else
    r.skip(k.prefix() + ": no address of the router for own_ip_addr");
  r.line("eap_server=0");
  r.line("auth_algs=1");
  r.line("radius_retry_primary_interval=" + k.num_text("radius_retry", 0, 86400, 600));
  // Without the first server nobody could authenticate, so its failure fails the block. The second
  // server and the accounting server below are extras: their results are ignored, and a bad one is
  // only logged.
  if (!server_lines(k, "auth", "radius_ipaddr", "radius_port", "radius_key")) return false;
  std::string second = config.get_or(k.key("radius2_ipaddr").c_str(), "0.0.0.0");
  if (second != "0.0.0.0" && *k.get("radius2_port"))
    server_lines(k, "auth", "radius2_ipaddr", "radius2_port", "radius2_key");
  if (k.is("acct", "1")) server_lines(k, "acct", "acct_ipaddr", "acct_port", "acct_key");
  return true;
}

// The pre-shared key lines; false when the value cannot be written.
bool key_lines(const KeyReader &k, const WpaForm &form, uint32_t words) {
  std::string key = k.get("wpa_psk");
  // A key of 64 hex digits is already the final PSK, which hostapd takes as wpa_psk, while SAE
  // works from a password and needs sae_password. A form with both PSK2 and SAE therefore gets
  // both lines, and a pure SAE form only the second.
  bool psk_forms = words & (kAkmPsk | kAkmPsk2 | kAkmPsk2Sha256);
  if (valid_raw_psk(key)) {
    if (psk_forms) k.out().line("wpa_psk=" + key);
    if (form.sae) k.out().line("sae_password=" + key);
    return true;
  }
  if (valid_passphrase(key)) {
    // One line serves PSK and SAE alike, since hostapd falls back to wpa_passphrase for SAE when
    // no sae_password is given.
    k.out().line("wpa_passphrase=" + key);
    return true;
  }
  k.out().skip(k.key("wpa_psk") +
               ": not 8 to 63 printable characters or 64 hex digits, access point left out");
  return false;
}

// Finds the pairwise ciphers in three steps and stops at the first that answers: the per-cipher
// flags, the single "crypto" word, then the default of a form that requires management-frame
// protection. If none answers, no line is written and hostapd's own default applies.
void pairwise_lines(const KeyReader &k, bool first, const WpaForm &form, HostapdConf &out,
                    const ConfigView &config) {
  Rendered &r = out.file;
  std::string pairwise;
  build_cipher_lists(config, k.prefix(), pairwise, nullptr, false);
  if (!pairwise.empty()) {
    r.line("wpa_pairwise=" + pairwise);
    return;
  }
  struct Fallback {
    const char *crypto, *flags, *line;
  };
  static const Fallback table[] = {
      {"aes", "ccmp", "CCMP"},          {"ccmp-256", "ccmp-256", "CCMP-256"},
      {"gcmp", "gcmp", "GCMP"},         {"gcmp-256", "gcmp-256", "GCMP-256"},
      {"tkip", "tkip", "TKIP"},         {"tkip+aes", "ccmp tkip", "TKIP CCMP"},
  };
  for (const Fallback &f : table) {
    if (!k.is("crypto", f.crypto)) continue;
    // Queues the per-cipher flags that match the old word. For "tkip+aes" the line reads "TKIP
    // CCMP" and the ccmp and tkip flags are queued as 1; once they are stored, the next run is
    // answered by build_cipher_lists and no longer reaches this table.
    for (const std::string &flag : split_words(f.flags, " ")) out.keys.push_back({k.key(flag.c_str()), "1", false});
    // 802.11n does not allow TKIP as the pairwise cipher of a high-throughput link, so a TKIP-only
    // interface that is not the first turns 802.11n off for itself.
    if (!std::strcmp(f.crypto, "tkip") && !first) r.line("ieee80211n=0");
    r.line(std::string("wpa_pairwise=") + f.line);
    return;
  }
  // Protected management frames, SAE and OWE refuse TKIP, hostapd's
  // cipher when none is named.
  if (form.ieee80211w == 2) r.line("wpa_pairwise=" + (form.pairwise.empty() ? std::string("CCMP") : form.pairwise));
}

}  // namespace

// The setting does not rise with hostapd's level: 3 maps to level 0, the most talkative, while 1
// and 2 map to themselves. Any other value writes no syslog level. The module mask -1 selects all
// modules.
void logger_lines(const KeyReader &k) {
  Rendered &r = k.out();
  r.line("logger_syslog=-1");
  const char *d = k.get("wpa_debug");
  if (!std::strcmp(d, "1")) r.line("logger_syslog_level=1");
  if (!std::strcmp(d, "2")) r.line("logger_syslog_level=2");
  if (!std::strcmp(d, "3")) r.line("logger_syslog_level=0");
  r.line("logger_stdout=-1");
  r.line("logger_stdout_level=2");
}

// Lines are written as the keys are checked, so a false result can leave some behind. The caller
// must then discard the text, as render_legacy_hostapd_conf does.
bool wep_lines(const KeyReader &k) {
  Rendered &r = k.out();
  // auth_algs is a bit mask: 1 is open system, 2 is shared key, and 3 accepts both.
  r.line(k.is("authmode", "shared") ? "auth_algs=2" : k.is("authmode", "auto") ? "auth_algs=3" : "auth_algs=1");
  bool have[4] = {};
  for (int i = 1; i <= 4; i++) {
    std::string name = "key" + std::to_string(i);
    std::string key = k.get(name.c_str());
    if (key.empty()) continue;
    if (!sv_valid_hex(key) || (key.size() != 10 && key.size() != 26 && key.size() != 32)) {
      k.out().skip(k.key(name.c_str()) + ": not a WEP key of 10, 26 or 32 hex digits, access point left out");
      return false;
    }
    // The store counts keys from 1 and hostapd from 0, so key1 becomes wep_key0. The same shift
    // applies to wep_default_key below.
    r.line("wep_key" + std::to_string(i - 1) + "=" + key);
    have[i - 1] = true;
  }
  // An unset or unknown transmit key is key 1.
  long index = k.num("key", 1, 4, 1);
  // The transmit key must be one of those just written: with only key1 set and "key" at 3, have[2]
  // is false and the access point is refused.
  if (!have[index - 1]) {
    k.out().skip(k.prefix() + ": WEP transmit key " + std::to_string(index) + " is not set, access point left out");
    return false;
  }
  r.line("wep_default_key=" + std::to_string(index - 1));
  return true;
}

// Appends to the caller's strings rather than replacing them, so they should start empty. A null
// group asks for the pairwise list alone, and strict then has no effect.
void build_cipher_lists(const ConfigView &config, const std::string &ifname, std::string &pairwise,
                        std::string *group, bool strict) {
  uint32_t words = akm_words(config.get((ifname + "_akm").c_str()));
  auto flag = [&](const char *name) { return config.match((ifname + "_" + name).c_str(), "1"); };
  struct Cipher {
    const char *word;
    bool on;
    const char *group, *group_loose;
  };
  // Row order is the order of the output. The two WPA3 key managements switch on GCMP-256 or GCMP
  // even when the cipher's own flag is unset. In the loose column every row also admits TKIP as a
  // group cipher.
  const Cipher ciphers[] = {
      {"CCMP", flag("ccmp"), "CCMP", "CCMP TKIP"},
      {"TKIP", flag("tkip"), "TKIP", "TKIP"},
      {"CCMP-256", flag("ccmp-256"), "CCMP-256 GCMP-256 GCMP CCMP", "CCMP-256 GCMP-256 GCMP CCMP TKIP"},
      {"GCMP-256", (words & kAkmWpa3_192) || flag("gcmp-256"), "GCMP-256 GCMP CCMP", "GCMP-256 GCMP CCMP TKIP"},
      {"GCMP", (words & kAkmWpa3_128) || flag("gcmp"), "GCMP CCMP", "GCMP CCMP TKIP"},
  };
  for (const Cipher &c : ciphers) {
    if (!c.on) continue;
    pairwise += (pairwise.empty() ? "" : " ") + std::string(c.word);
    if (!group) continue;
    // Group words already present are skipped, so overlapping rows do not repeat them. In strict
    // mode with ccmp and gcmp on, the first row gives "CCMP" and the GCMP row adds only "GCMP",
    // which makes "CCMP GCMP".
    for (const std::string &w : split_words(strict ? c.group : c.group_loose, " "))
      if (!strhas(group->c_str(), w.c_str())) *group += (group->empty() ? "" : " ") + w;
  }
}

bool wpa_section(const ConfigView &config, const std::string &ifname, bool first,
                 const std::string &bridge, const std::string &wan_ipaddr, HostapdConf &out) {
  Rendered &r = out.file;
  KeyReader k(config, ifname, r);
  uint32_t words = akm_words(k.get("akm"));
  WpaForm form = wpa_form(words);
  out.secured = true;
  if (k.is("bridged", "1") && !bridge.empty()) r.line("bridge=" + bridge);
  logger_lines(k);
  r.line("eapol_version=" + k.num_text("eapol_version", 1, 2, 1));
  r.line("eapol_key_index_workaround=0");
  if (k.num("disable_eapol_key_retries", 0, 1, 0) == 1) r.line("wpa_disable_eapol_key_retries=1");
  if (k.is("ssid_protection", "1")) r.line("ssid_protection=1");
  r.line("wpa=" + std::to_string(form.wpa));
  // Queues a flag of value 1 for each of these words found in the akm setting; the flags travel in
  // out.keys beside the text and are applied by the caller.
  for (const char *w : {"psk", "psk2", "owe", "wpa", "wpa2"})
    if (words & akm_words(w)) out.keys.push_back({k.key(w), "1", false});
  // Returning here, or at the enterprise block below, leaves a half-written section in the buffer,
  // which the caller must not hand to hostapd.
  if ((words & kAkmPersonal) && !key_lines(k, form, words)) return false;
  std::string mgmt;
  for (const std::string &m : form.key_mgmt) mgmt += m + " ";
  r.line("wpa_key_mgmt=" + mgmt);
  if (form.ieee80211w) r.line("ieee80211w=" + std::to_string(form.ieee80211w));
  // With protection merely optional, PSK stations may join without it, but stations using SAE are
  // still made to use it.
  if (form.sae && form.ieee80211w == 1) r.line("sae_require_mfp=1");
  if (!form.group_mgmt.empty()) r.line("group_mgmt_cipher=" + form.group_mgmt);
  if ((words & kAkmEnterprise) && !ieee8021x_block(config, k, wan_ipaddr)) return false;
  pairwise_lines(k, first, form, out, config);
  // OWE keeps its cached pairwise master keys and allows opportunistic caching. The other forms
  // switch both off, so a returning station cannot skip authentication with a cached key.
  if (words & kAkmOwe) {
    r.line("okc=1");
  } else {
    r.line("okc=0");
    r.line("disable_pmksa_caching=1");
  }
  std::string rekey = k.get("wpa_gtk_rekey");
  // The upper bound is one year, 31536000 seconds.
  if (rekey.empty() || sv_valid_range(rekey, 0, 86400 * 365))
    r.line("wpa_group_rekey=" + rekey);
  else
    r.skip(k.key("wpa_gtk_rekey") + ": not a number of seconds, left out");
  r.line("wpa_strict_rekey=" + k.num_text("wpa_strict_rekey", 0, 1, 0));
  return true;
}

bool bss_security(const ConfigView &config, const KeyReader &bss, bool first,
                  const HostapdFacts &facts, HostapdConf &out) {
  uint32_t words = akm_words(bss.get("akm"));
  auto bridge = facts.bridges.find(bss.prefix());
  // An interface missing from the map gets an empty name, which makes wpa_section leave out the
  // bridge line.
  std::string bridge_name = bridge == facts.bridges.end() ? "" : bridge->second;
  if (words & kAkmWep) {
    out.secured = true;
    logger_lines(bss);
    return wep_lines(bss);
  }
  // Success with no security lines written: the access point is meant to be open.
  if (bss.is("akm", "disabled")) return true;
  if (words & kAkmAnyWpa) return wpa_section(config, bss.prefix(), first, bridge_name, facts.wan_ipaddr, out);
  if (words & kAkmRadius) return ieee8021x_block(config, bss, facts.wan_ipaddr);
  return true;
}
