// Factory defaults and boot-failure recovery.
//
// restore_defaults runs at every boot: it fills in every key of the factory
// table that the store lacks, or clears the store and loads the whole table
// when a reset is requested or the store is empty.  defaults replaces the
// store with the table unconditionally.  check_bootfails counts boots that
// never reached reset_bootfails and, after five, clears the configuration and
// reboots.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/platform/board/board.h"
#include "framework/platform/files/files.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/user_scripts.h"
#include "system/boot.h"
#include "system/defaults.h"

#ifndef FACTORY_HTTP_USERNAME
#define FACTORY_HTTP_USERNAME "$1$Qm7vTe2K$Lp9sWx3Ra8Nf4Jd6Hc1Zy0"
#endif
#ifndef FACTORY_HTTP_PASSWD
#define FACTORY_HTTP_PASSWD "$1$Qm7vTe2K$Vb5nKq8Ut2Ye7Gm3Ws6Po4"
#endif

const char *factory_http_username() { return FACTORY_HTTP_USERNAME; }
const char *factory_http_passwd() { return FACTORY_HTTP_PASSWD; }

namespace {

// Interface names of this board; they take precedence over the table.
const nvram_tuple overrides[] = {
    {"lan_ifname", "br0"},  {"lan_ifnames", "ixp1 wlan0 wlan1 wlan2 wlan3"},
    {"wan_ifname2", "ixp0"}, {"wan_ifname", "ixp0"},
    {"wan_default", "ixp0"}, {"wan_ifnames", "ixp0"},
};

bool is_override(const char *key) {
  for (const nvram_tuple &o : overrides)
    if (std::strcmp(o.name, key) == 0) return true;
  return false;
}

bool starts_with(const char *s, const char *prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// This board keeps no per-device default passphrase.
void setWifiPass() {}

// Forgets the key of one WDS link of a radio.
void del_wds_wsec(int radio, int index) {
  char key[48];
  std::snprintf(key, sizeof key, "wl%d_wds%d_wsec", radio, index);
  nvram_safe_unset(key);
}

void load_default_table(bool full, int radios) {
  const nvram_tuple *table = load_defaults();
  for (const nvram_tuple *t = table; t && t->name; t++) {
    if (!full && nvram_exists(t->name)) continue;
    if (is_override(t->name)) continue;
    // Defaults of radios the board does not have are not kept.
    if (radios <= 1 && (starts_with(t->name, "wl1_") || starts_with(t->name, "wl2_"))) continue;
    if (radios == 2 && starts_with(t->name, "wl2_")) continue;
    nvram_set(t->name, t->value);
  }
  free_defaults();
}

// An old "dhcp_start" holds only the host number: make it a whole address on
// the LAN.  Only host numbers 1 to 254 are converted; anything else (an empty
// value among them) would make an address that is not one.
void convert_dhcp_start() {
  const char *start = nvram_safe_get("dhcp_start");
  if (std::strlen(start) > 3) return;
  char *end = nullptr;
  long host = std::strtol(start, &end, 10);
  if (!*start || *end || host < 1 || host > 254) return;
  std::optional<Ipv4> lan = Ipv4::parse(nvram_safe_get("lan_ipaddr"));
  if (!lan) return;
  Ipv4 address = Ipv4::from_octets(lan->octet(0), lan->octet(1), lan->octet(2), int(host));
  nvram_set("dhcp_start", address.text().c_str());
}

void choose_web_style(bool full) {
  std::string first;
  bool found = false;
  for (const std::string &entry : dir_entries("/www/style")) {
    std::string name = entry.substr(0, 31);
    if (first.empty() && name != "pwc") first = name;
    if (nvram_match("router_style", name.c_str())) found = true;
  }
  if (!found && !first.empty()) {
    nvram_set("router_style", first.c_str());
    if (!full) nvram_async_commit();
  }
}

const char *const full_restore_unsets[] = {
    "ppp_username_1", "ppp_passwd_1", "ppp_idletime_1", "ppp_demand_1", "ppp_redialperiod_1",
    "ppp_service_1", "mpppoe_enable", "mpppoe_dname", "hsiab_mode", "hsiab_provider",
    "hsiab_device_id", "hsiab_device_password", "hsiab_admin_url", "hsiab_registered",
    "hsiab_configured", "hsiab_register_ops", "hsiab_session_ops", "hsiab_config_ops",
    "hsiab_manual_reg_ops", "hsiab_proxy_host", "hsiab_proxy_port", "hsiab_conf_time",
    "hsiab_stats_time", "hsiab_session_time", "hsiab_sync", "hsiab_config", "artemis_enable",
    "artemis_SVCGLOB", "artemis_HB_DB", "artemis_provisioned",
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The keys the boot-failure reset writes into the cleared store: the count,
// the disabled radios and, kept, the LAN address.
std::vector<std::string> boot_reset_keys() {
  std::vector<std::string> keys = {"boot_fails", "boot_last_fail", "lan_ipaddr", "lan_netmask",
                                   "lan_gateway"};
  for (int i = 0; i <= 3; i++) {
    keys.push_back("wlan" + std::to_string(i) + "_net_mode");
    keys.push_back("wl" + std::to_string(i) + "_net_mode");
  }
  return keys;
}

// After that reset the store has no router_name, so the next restore is a
// full one; it must not undo what the reset kept.  The reset's mark is its
// count of 6.  Empty values are not worth keeping over a default.
Pairs kept_after_boot_reset() {
  Pairs kept;
  if (nvram_exists("router_name") || nvram_geti("boot_fails") < 6) return kept;
  for (const std::string &key : boot_reset_keys()) {
    const char *value = nvram_safe_get(key.c_str());
    if (*value) kept.emplace_back(key, value);
  }
  orvane_loginfo("init", "defaults restored after a boot-failure reset: keeping the %zu keys it wrote",
                 kept.size());
  return kept;
}

// A full restore is asked for by a value other than "" and "0": a web page
// that writes the key empty asks for nothing.
bool restore_requested() {
  const char *value = nvram_safe_get("sv_restore_defaults");
  return *value && std::strcmp(value, "0") != 0;
}

}  // namespace

const char *board_interface_default(const char *key) {
  for (const nvram_tuple &o : overrides)
    if (std::strcmp(o.name, key) == 0) return o.value;
  return "";
}

void start_restore_defaults() {
  const int brand = getRouterBrand();
  const Pairs kept = kept_after_boot_reset();
  bool full = false;
  if (restore_requested()) full = true;
  if (nvram_match("product_name", "INSPECTION")) {
    nvram_unset("product_name");
    full = true;
  }
  if (!nvram_exists("router_name")) full = true;
  if (full) nvram_clear();

  int radios = getdevicecount();
  if (brand == 43797 || brand == 46106) radios = 2;

  run_user_scripts(".pf");
  for (const nvram_tuple &o : overrides)
    if (full || !nvram_exists(o.name)) nvram_set(o.name, o.value);
  load_default_table(full, radios);

  if (nvram_match("http_username", "") || nvram_match("http_username", "admin")) {
    nvram_set("http_username", factory_http_username());
    nvram_set("http_passwd", factory_http_passwd());
  }
  if (full) nvram_set("lan_ipaddr", "192.168.1.1");
  for (const auto &[key, value] : kept) nvram_set(key.c_str(), value.c_str());
  nvram_set("os_version", "59171");
  nvram_set("os_date", "Jan 14 2025");
  for (const char *key : {"shutdown", "probe_working", "probe_blacklist"}) nvram_unset(key);
  if (!nvram_exists("overclocking") && nvram_exists("clkfreq")) {
    std::string clk = nvram_safe_get("clkfreq");
    nvram_set("overclocking", clk.substr(0, clk.find(',')).substr(0, 63).c_str());
  }
  nvram_unset("flash_active");
  for (const char *key : {"service_running", "ntp_success", "wanup", "sysup", "ddns_once"})
    nvram_seti(key, 0);
  for (const char *key : {"rc_opt_run", "ipv6_get_dns", "ipv6_get_domain", "ipv6_get_sip_name",
                          "ipv6_get_sip_servers"})
    nvram_unset(key);
  convert_dhcp_start();
  if (check_now_boot()) nvram_seti("portprio_support", 0);
  choose_web_style(full);
  if (!full) return;
  for (const char *key : full_restore_unsets) nvram_safe_unset(key);
  setWifiPass();
  nvram_async_commit();
  for (int i = 0; i < 256; i++) {
    del_wds_wsec(0, i);
    del_wds_wsec(1, i);
  }
}

void start_defaults() {
  std::fputs("restore nvram to defaults\n", stderr);
  nvram_clear();
  for (const nvram_tuple *t = load_defaults(); t && t->name; t++) nvram_set(t->name, t->value);
  free_defaults();
  nvram_commit();
}

namespace {

void reset_after_failed_boots() {
  orvane_loginfo("init", "boot failed %d times, do reset and reboot", 5);
  const std::string ipaddr = std::string(nvram_safe_get("lan_ipaddr")).substr(0, 31);
  const std::string netmask = std::string(nvram_safe_get("lan_netmask")).substr(0, 31);
  const std::string gateway = std::string(nvram_safe_get("lan_gateway")).substr(0, 31);
  const int open = nvram_geti("boot_fail_open");
  const int keepip = nvram_geti("boot_fail_keepip");
  nvram_clear();
  nvram_seti("boot_last_fail", 6);
  nvram_seti("boot_fails", 6);
  if (!open) {
    for (int i = 0; i <= 3; i++) {
      nvram_nset("disabled", "wlan%d_net_mode", i);
      nvram_nset("disabled", "wl%d_net_mode", i);
    }
  }
  if (keepip) {
    nvram_set("lan_ipaddr", ipaddr.c_str());
    nvram_set("lan_netmask", netmask.c_str());
    nvram_set("lan_gateway", gateway.c_str());
  }
  nvram_commit();
  kill(1, SIGTERM);
  sleep(20);
}

}  // namespace

void start_check_bootfails() {
  if (nvram_match("no_bootfails", "1")) return;
  const int n = nvram_geti("boot_fails");
  if (n == 0) {
    orvane_loginfo("init", "no previous bootfails detected! (all ok)");
    nvram_seti("boot_fails", 1);
    nvram_async_commit();
  } else if (n >= 1 && n <= 4) {
    orvane_loginfo("init", "boot failed %d times, will reset after 5 attempts", n);
    if (n + 1 == 5) {
      reset_after_failed_boots();
    } else {
      nvram_seti("boot_last_fail", n + 1);
      nvram_seti("boot_fails", n + 1);
      nvram_async_commit();
    }
  } else if (n == 5) {
    reset_after_failed_boots();
  } else if (n >= 6) {
    orvane_loginfo("init", "boot still failed after reset. hopeless. do not alter count anymore");
  }
}

void start_reset_bootfails() {
  if (nvram_geti("boot_fails") != 0) {
    nvram_seti("boot_fails", 0);
    nvram_async_commit();
  }
}
