/*
 * Answers from the store, /proc and the interface list at each call and keeps nothing between
 * calls, so a changed setting shows in the next answer.
 */
#include "network/common/fwquery.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanquery.h"

bool has_gateway() {
  const char *mode = nvram_safe_get("wk_mode");
  return !*mode || !std::strcmp(mode, "gateway");
}

bool wanactive(const char *address) {
  if (nvram_match("wan_proto", "disabled")) return false;
  if (!address || !sv_valid_ipaddr(address)) return false;
  return std::strcmp(address, "0.0.0.0") != 0;
}

bool isvlan(const char *name) {
  // The name becomes part of a path, so it must pass as an interface name first; a slash in it
  // would lead to another directory.
  if (!name || !sv_valid_ifname(name)) return false;
  std::string path = std::string("/proc/net/vlan/") + name;
  return f_exists(path.c_str());
}

std::string get_complete_ip(const char *start, const char *end) {
  if (!start || !end) return "";
  if (sv_valid_ipaddr(end)) return end;
  if (!sv_valid_ipaddr(start) || !sv_valid_uint(end) || std::strlen(end) > 3) return "";
  unsigned last = 0;
  for (const char *p = end; *p; ++p) last = last * 10 + unsigned(*p - '0');  // 1 to 3 digits
  if (last > 255) return "";
  std::string s(start);
  return s.substr(0, s.rfind('.') + 1) + std::to_string(last);
}

int doMultiCast() {
  int count = nvram_match("block_multicast", "0") ? 1 : 0;
  char list[4096];
  getIfLists(list, sizeof list);
  const char *lan = nvram_safe_get("lan_ifname");
  for (const auto &name : split_words(list)) {
    // The LAN was counted above by its own setting, so it is skipped here to avoid counting it
    // twice.
    if (name == lan || name == nvram_safe_get("wan_ifname")) continue;
    bool separate = nvram_nmatch("0", "%s_bridged", name.c_str()) || isbridge(name.c_str());
    if (separate && nvram_nmatch("1", "%s_multicast", name.c_str())) ++count;
  }
  return count;
}
