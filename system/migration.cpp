// Configuration migration at boot (service `nvram`).
//
// Every boot clears the run-time keys that must not survive a restart and
// normalises a few values whose accepted forms changed.  Configurations of
// older firmware are then brought to the current format version, recorded in
// "nvram_ver"; each version step raises the version first, so it runs once.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/board/board.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "system/boot.h"
#include "system/migration.h"

namespace {

constexpr int kCurrentVersion = 10;


void reset_runtime_keys() {
  nvram_unset("wl0_hwaddr");
  nvram_set("wan_get_dns", "");
  nvram_set("openvpn_get_dns", "");
  nvram_seti("filter_id", 1);
  nvram_set("ddns_change", "");
  nvram_unset("action_service");
  nvram_set("wan_get_domain", "");
  nvram_unset("sshd_keyready");
  for (const char *key : {"ping_ip", "ping_times", "filter_port", "upnp_wan_proto"}) nvram_set(key, "");
  for (int i = 0; i < 1000; i++) {
    char key[32];
    std::snprintf(key, sizeof key, "forward_port%d", i);
    nvram_unset(key);
  }
  nvram_seti("forward_cur", 0);
  if (check_hw_type() == 6) {
    nvram_seti("opo", 0);
    nvram_seti("ag0", 0);
  }
  for (int port = 1; port <= 4; port++) {
    char key[32];
    std::snprintf(key, sizeof key, "svqos_port%dbw", port);
    if (nvram_match(key, "full")) nvram_set(key, "FULL");
  }
  for (int i = 0; i <= 7; i++) {
    char key[32];
    std::snprintf(key, sizeof key, "filter_services%d", i);
    nvram_unset(key);
  }
  for (int i = 1; i <= 20; i++) {
    char key[32];
    std::snprintf(key, sizeof key, "tod%d_enabled", i);
    nvram_unset(key);
  }
  for (const char *key :
       {"3gcontrol", "3gdata", "wan_3g_mode", "wan_3g_signal", "wan_3g_status", "wan_3g_imsi"})
    nvram_unset(key);
  for (const char *key : {"openvpn_lzo", "openvpncl_lzo"}) {
    if (nvram_match(key, "0"))
      nvram_set(key, "no");
    else if (nvram_match(key, "1"))
      nvram_set(key, "adaptive");
  }
  nvram_unset("vdsl_state");
  nvram_unset("fromvdsl");
  nvram_unset("do_reboot");
  nvram_seti("auth_time", 0);
  nvram_set("dist_type", "std");
  if (nvram_match("hopseq", "") || nvram_match("hopdwell", "")) {
    nvram_seti("hopdwell", 1000);
    nvram_seti("hopseq", 0);
  }
  nvram_unset("lasthour");
  const char *aqd = nvram_safe_get("svqos_aqd");
  if (std::strcmp(aqd, "codel") && std::strcmp(aqd, "fq_codel") && std::strcmp(aqd, "pie"))
    nvram_set("svqos_aqd", "sfq");
}

void normalise_qos_lists() {
  if (!nvram_match("svqos_macs", ""))
    nvram_set("svqos_macs", migrate_qos_list(nvram_safe_get("svqos_macs"), 6).c_str());
  if (!nvram_match("svqos_ips", ""))
    nvram_set("svqos_ips", migrate_qos_list(nvram_safe_get("svqos_ips"), 5).c_str());
}

// Renames ath* keys to wlan* and rewrites ath* words in every value.
void rename_ath_keys() {
  size_t size = nvram_size();
  std::vector<char> buffer(size + 1);
  if (nvram_getall(buffer.data(), buffer.size()) != 0) return;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const char *p = buffer.data(); *p; p += std::strlen(p) + 1) {
    const char *eq = std::strchr(p, '=');
    if (!eq) continue;
    entries.emplace_back(std::string(p, eq), std::string(eq + 1));
  }
  for (const auto &[key, value] : entries) {
    std::string new_key = key;
    if (key.size() > 3 && key.compare(0, 3, "ath") == 0 && std::isdigit((unsigned char)key[3]))
      new_key = "wlan" + key.substr(3);
    else if (key.size() > 7 && key.compare(0, 7, "bat_ath") == 0 &&
             std::isdigit((unsigned char)key[7]))
      new_key = "bat_wlan" + key.substr(7);
    const std::string new_value = ath_words_to_wlan(value);
    if (new_key == key && new_value == value) continue;
    // The new entry first: the version is already raised, so a process
    // killed in between must not have lost the old one.
    nvram_set(new_key.c_str(), new_value.c_str());
    if (new_key != key) nvram_unset(key.c_str());
  }
}

struct RecordList {
  const char *key;
  int fields;
  char separator;
  int converted;        // the field that names an interface
  bool trailing;        // every field followed by the separator
  const char *pad[10];  // values of missing fields (null: "")
};

const RecordList record_lists[] = {
    {"bridgesif", 6, '>', 1, false, {nullptr, nullptr, nullptr, "0", "1", "100"}},
    {"vlan_tags", 3, '>', 0, false, {}},
    {"static_route", 5, ':', 4, true, {}},
    {"mdhcpd", 5, '>', 0, false, {}},
    {"olsrd_interfaces", 10, '>', 0, false, {}},
};

std::string migrate_record(const RecordList &list, const std::string &record) {
  const char delim[2] = {list.separator, 0};
  std::string out;
  for (int i = 0; i < list.fields; i++) {
    char field[64];
    const char *value = getentrybyidx_d(field, record.c_str(), i, delim);
    std::string text = value ? value : (list.pad[i] ? list.pad[i] : "");
    if (i == list.converted) text = ath_to_wlan(text).substr(0, 63);
    if (i && !list.trailing) out += list.separator;
    out += text;
    if (list.trailing) out += list.separator;
  }
  return out;
}

void migrate_record_lists() {
  for (const RecordList &list : record_lists) {
    std::vector<std::string> records = split_words(nvram_safe_get(list.key));
    for (std::string &r : records) r = migrate_record(list, r);
    nvram_set(list.key, join(records, " ").c_str());
  }
}

void version_5() {
  nvram_seti("nvram_ver", 5);
  nvram_seti("block_multicast", 1);
  rename_ath_keys();
  migrate_record_lists();
  nvram_async_commit();
}

void version_6() {
  nvram_seti("nvram_ver", 6);
  nvram_seti("portvlan_count", 16);
  for (int port = 0; port <= 6; port++) {
    char key[32];
    std::snprintf(key, sizeof key, "port%dvlans", port);
    nvram_set(key, migrate_port_vlans(nvram_safe_get(key)).c_str());
  }
  nvram_set("portvlanlist", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
}

void version_10() {
  nvram_seti("nvram_ver", 10);
  for (int port = 0; port <= 6; port++) {
    char key[32];
    std::snprintf(key, sizeof key, "port%dvlans", port);
    nvram_unset(key);
  }
  nvram_seti("vlans", 0);
  nvram_commit();
}

}  // namespace

std::string ath_to_wlan(const std::string &word) {
  if (word.compare(0, 3, "ath") != 0) return word;
  return "wlan" + word.substr(3);
}

// Words are runs between blanks, tabs and line ends; each one that names an
// ath interface (ath, a digit, anything) is renamed where it stands, and
// every other byte stays: values hold scripts (rc_startup) whose
// indentation and blank runs must survive.
std::string ath_words_to_wlan(const std::string &value) {
  static const char blanks[] = " \t\r\n";
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    size_t start = value.find_first_not_of(blanks, i);
    if (start == std::string::npos) start = value.size();
    out.append(value, i, start - i);
    if (start == value.size()) break;
    size_t end = value.find_first_of(blanks, start);
    if (end == std::string::npos) end = value.size();
    std::string word = value.substr(start, end - start);
    out += word.size() > 3 && std::isdigit(static_cast<unsigned char>(word[3])) ? ath_to_wlan(word) : word;
    i = end;
  }
  return out;
}

// Entries are the words between "|" marks.  Short entries are padded with
// "0" to the full number of words and long ones cut, so that no entry is
// lost, the last one included; entries for the hostapd and pppd helper
// processes (fourth word) are dropped from the MAC list.
std::string migrate_qos_list(const std::string &list, int words) {
  std::string out;
  std::vector<std::string> entry;
  auto flush = [&]() {
    if (entry.empty()) return;
    entry.resize(words, "0");
    if (words == 6 && (entry[3] == "hostapd" || entry[3] == "pppd")) {
      entry.clear();
      return;
    }
    if (!out.empty()) out += ' ';
    out += join(entry, " ") + " |";
    entry.clear();
  };
  for (std::string &w : split_words(list)) {
    if (w == "|")
      flush();
    else
      entry.push_back(w.substr(0, 31));
  }
  flush();
  return out;
}

std::string migrate_port_vlans(const std::string &list) {
  std::vector<std::string> out;
  for (std::string &w : split_words(list)) {
    std::string word = w.substr(0, 31);
    char *end = nullptr;
    long n = std::strtol(word.c_str(), &end, 10);
    if (end && *end == 0 && !word.empty() && n >= 16 && n <= 31) {
      if (n == 18) n = 19;
      else if (n == 19) n = 20;
      else if (n == 20) n = 21;
      else if (n == 21) n = 18;
      word = std::to_string(n * 1000);
    }
    out.push_back(word);
  }
  std::string text = join(out, " ");
  return text.substr(0, 1023);
}

void start_nvram() {
  reset_runtime_keys();
  normalise_qos_lists();
  const int version = nvram_geti("nvram_ver");
  if (version >= kCurrentVersion) return;
  if (version <= 4) version_5();
  if (version <= 5) version_6();
  if (version <= 6) {
    nvram_seti("nvram_ver", 7);
    nvram_set("wifi_display", "wlan0");
  }
  if (version <= 8) nvram_seti("nvram_ver", 9);
  version_10();
}
