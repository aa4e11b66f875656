// LAN-side queries: bridges of interfaces, their settings, MTU and queue
// lengths, the base MAC address and MAC arithmetic.
#include "network/common/lanquery.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"

namespace {

// The "bridges" record of bridge, copied into record; false when none.
bool bridge_record(const char *bridge, std::string &record) {
  for (const std::string &word : split_words(nvram_safe_get("bridges"))) {
    char name[32];
    if (getentrybyidx(name, word.c_str(), 0) && !strcmp(name, bridge)) {
      record = word;
      return true;
    }
  }
  return false;
}

// def covers a missing bridge, a missing field and a field that is not an unsigned number, so a
// text with a sign gives the default.
int bridge_field_int(const char *bridge, int index, int def) {
  std::string record;
  char field[32];
  if (!bridge_record(bridge, record) || !getentrybyidx(field, record.c_str(), index) ||
      !sv_valid_uint(field))
    return def;
  return atoi(field);
}

// A number text within [low, high], or null.
const char *number_in(const char *text, long low, long high) {
  // Digits are checked first because strtol alone would take a sign or trailing text. A number too
  // big for long comes back as LONG_MAX, which is above the limits used here, so it is refused.
  if (!sv_valid_uint(text)) return nullptr;
  long n = strtol(text, nullptr, 10);
  return (n >= low && n <= high) ? text : nullptr;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// Positions of the twelve hex digits of a MAC text; false when it is none.
bool mac_digits(const char *text, int pos[12]) {
  // Takes twelve bare digits, or six pairs joined by the same separator throughout. In the paired
  // form byte 2 starts at 6, so pos[4] is 6 and pos[5] is 7. The positions let mac_step rewrite
  // the digits and leave the separators alone.
  size_t len = strlen(text);
  if (len == 12) {
    for (int i = 0; i < 12; ++i) {
      if (hexval(text[i]) < 0) return false;
      pos[i] = i;
    }
    return true;
  }
  if (len != 17) return false;
  char sep = text[2];
  if (sep != ':' && sep != '-') return false;
  for (int byte = 0; byte < 6; ++byte) {
    int at = byte * 3;
    if (hexval(text[at]) < 0 || hexval(text[at + 1]) < 0) return false;
    if (byte < 5 && text[at + 2] != sep) return false;
    pos[byte * 2] = at;
    pos[byte * 2 + 1] = at + 1;
  }
  return true;
}

bool mac_step(char *text, int delta) {
  int pos[12];
  if (!text || !mac_digits(text, pos)) return false;
  uint64_t value = 0;
  for (int i = 0; i < 12; ++i) value = (value << 4) | static_cast<uint64_t>(hexval(text[pos[i]]));
  // Sign extension turns -1 into all ones, so the unsigned sum subtracts, and the mask keeps 48
  // bits: all zeros less one becomes all F, and a tail of 00:FF plus one becomes 01:00.
  value = (value + static_cast<uint64_t>(static_cast<int64_t>(delta))) & 0xffffffffffffULL;
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 11; i >= 0; --i, value >>= 4) text[pos[i]] = digits[value & 0xf];
  return true;
}

}  // namespace

// A port with no usable record is taken to be on the LAN bridge, as is a null name. A record with
// an invalid bridge name is passed over and the search goes on.
char *getBridge(const char *name, char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = 0;
  if (name) {
    for (const std::string &word : split_words(nvram_safe_get("bridgesif"))) {
      char bridge[32], port[32];
      if (getentrybyidx(bridge, word.c_str(), 0) && getentrybyidx(port, word.c_str(), 1) &&
          !strcmp(port, name) && sv_valid_ifname(bridge)) {
        orvane_snprintf(buffer, size, "%s", bridge);
        return buffer;
      }
    }
  }
  const char *lan = nvram_safe_get("lan_ifname");
  orvane_snprintf(buffer, size, "%s", sv_valid_ifname(lan) ? lan : "br0");
  return buffer;
}

// Only the exact text "Off" in the record turns it off; lan_stp decides when the bridge has no
// record or the record lacks that field.
int getBridgeSTP(const char *bridge) {
  std::string record;
  char field[32];
  if (bridge && bridge_record(bridge, record) && getentrybyidx(field, record.c_str(), 1))
    return strcmp(field, "Off") ? 1 : 0;
  return nvram_matchi("lan_stp", 1) ? 1 : 0;
}

int getBridgeMaxAge(const char *bridge) { return bridge ? bridge_field_int(bridge, 5, 20) : 20; }

int getBridgeForwardDelay(const char *bridge) {
  return bridge ? bridge_field_int(bridge, 4, 15) : 15;
}

const char *getMTU(const char *name) {
  const char *mtu = name ? nvram_nget("%s_mtu", name) : "";
  return number_in(mtu, 576, 9000) ? mtu : "1500";
}

const char *getTXQ(const char *name) {
  const char *txq = name ? nvram_nget("%s_txq", name) : "";
  return number_in(txq, 0, 100000) ? txq : "1000";
}

// buffer needs 18 bytes: 17 characters and the NUL. The first valid stored address wins, then the
// one ixp0 reports; the text is empty when none is found.
char *getSystemMac(char *buffer) {
  buffer[0] = 0;
  for (const char *key : {"et0macaddr_safe", "et0macaddr"}) {
    const char *mac = nvram_safe_get(key);
    if (sv_valid_hwaddr(mac)) {
      orvane_snprintf(buffer, 18, "%s", mac);
      return buffer;
    }
  }
  char hw[18];
  if (get_hwaddr("ixp0", hw)) orvane_snprintf(buffer, 18, "%s", hw);
  return buffer;
}

bool MAC_ADD(char *text) { return mac_step(text, 1); }
bool MAC_SUB(char *text) { return mac_step(text, -1); }

const char *get_wdev() { return ifexists("wifi0") ? "wifi0" : ""; }

int get_wl_instance(const char *name) {
  if (!name) return -1;
  const char *digits = nullptr;
  // The longer prefix must be tried first: "wl" also matches wlan0 and would leave "an0", which
  // does not start with a digit. atoi stops at the first other character, so wl1.2 gives 1.
  if (!strncmp(name, "wlan", 4))
    digits = name + 4;
  else if (!strncmp(name, "wl", 2))
    digits = name + 2;
  if (!digits || !isdigit(static_cast<unsigned char>(*digits))) return -1;
  return atoi(digits);
}
