/*
 * Maps radio numbers to the kernel's phys and reads their properties from sysfs. phys() builds a
 * sorted list afresh on each call, and a radio number is a position in it: get_ath9k_phy_idx picks
 * from that list and radio_present tests against its size. The queries by interface name turn the
 * name into a number, check that the radio is present and only then look at its phy. Nothing is
 * cached, so a number can mean another phy once phys come or go.
 */
#include "framework/platform/wireless/radios.h"

#include <unistd.h>

#include <cctype>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "framework/platform/files/files.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/process/process.h"
#include "framework/platform/wireless/phy.h"

namespace {

const char kClass[] = "/sys/class/ieee80211";

// (kernel index, k) of every phy<k>, by index.
std::vector<std::pair<long, int>> phys() {
  std::vector<std::pair<long, int>> out;
  for (const std::string &name : dir_entries(kClass)) {
    if (name.compare(0, 3, "phy") || name.size() == 3) continue;
    char *end = nullptr;
    long k = std::strtol(name.c_str() + 3, &end, 10);
    // Trailing characters after the digits, as in "phy0x", leave *end nonzero and drop the entry.
    if (*end || k < 0 || k > 1000) continue;
    std::string index = file_to_string((std::string(kClass) + "/" + name + "/index").c_str());
    // Without a readable index file the number in the name stands in for the index.
    long i = index.empty() ? k : std::strtol(index.c_str(), nullptr, 10);
    out.emplace_back(i, static_cast<int>(k));
  }
  // Pairs sort by kernel index first: with phy0 at index 3 and phy1 at index 1, radio 0 is phy1.
  std::sort(out.begin(), out.end());
  return out;
}

std::string link_base(const std::string &path) {
  char target[256];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  // readlink adds no terminator, which is why one byte of the buffer was held back.
  target[n] = 0;
  const char *slash = std::strrchr(target, '/');
  return slash ? slash + 1 : target;
}

bool radio_present(int radio) {
  return radio >= 0 && static_cast<size_t>(radio) < phys().size();
}

}  // namespace

int get_ath9k_phy_idx(int radio) {
  std::vector<std::pair<long, int>> list = phys();
  if (radio >= 0 && static_cast<size_t>(radio) < list.size()) return list[static_cast<size_t>(radio)].second;
  return radio;
}

std::string radio_phy(int radio) { return "phy" + std::to_string(get_ath9k_phy_idx(radio)); }

int radio_of_ifname(const char *ifname) {
  if (!ifname || std::strncmp(ifname, "wlan", 4) || !std::isdigit(static_cast<unsigned char>(ifname[4])))
    return -1;
  char *end = nullptr;
  long n = std::strtol(ifname + 4, &end, 10);
  // "wlan1" and "wlan1.2" both give 1, while "wlan1x" and "wlan65" give -1.
  if ((*end && *end != '.') || n > 64) return -1;
  return static_cast<int>(n);
}

bool is_mac80211(const char *ifname) { return radio_present(radio_of_ifname(ifname)); }

bool is_ath9k(const char *ifname) {
  int radio = radio_of_ifname(ifname);
  if (!radio_present(radio)) return false;
  return link_base(std::string(kClass) + "/" + radio_phy(radio) + "/device/driver") == "ath9k";
}

bool has_airtime_fairness(const char *ifname) {
  int radio = radio_of_ifname(ifname);
  if (!radio_present(radio)) return false;
  std::string phy = radio_phy(radio);
  return phy_info(phy.c_str()).airtime_fairness ||
         f_exists(("/sys/kernel/debug/ieee80211/" + phy + "/airtime_flags").c_str());
}

bool issuperchannel(const char *) { return false; }

int legacy_radio_count() {
  int n = 0;
  while (n < 64 && f_exists(("/sys/class/net/wifi" + std::to_string(n)).c_str())) n++;
  return n;
}

bool isEMP(const char *) { return false; }

void adjust_regulatory(int) {}

std::vector<std::string> phy_netdevs(const std::string &phy) {
  std::vector<std::string> out;
  // A given phy becomes a list of one, so both cases share the loop.
  for (const std::string &p : phy.empty() ? dir_entries(kClass) : std::vector<std::string>{phy}) {
    if (p.compare(0, 3, "phy")) continue;
    for (const std::string &dev : dir_entries((std::string(kClass) + "/" + p + "/device/net").c_str()))
      out.push_back(dev.substr(0, 31));
  }
  return out;
}

void mac80211_set_antennas(int radio, unsigned tx, unsigned rx) {
  eval_va("iw", "phy", radio_phy(radio), "set", "antenna", std::to_string(tx), std::to_string(rx));
}

unsigned mac80211_get_avail_tx_antenna(int radio) {
  return phy_info(radio_phy(radio).c_str()).avail_tx;
}
unsigned mac80211_get_avail_rx_antenna(int radio) {
  return phy_info(radio_phy(radio).c_str()).avail_rx;
}

int wl_hwaddr(const char *ifname, unsigned char mac[6]) {
  // Room for the 17 characters of a colon-separated MAC address and its terminator.
  char text[18];
  return get_hwaddr(ifname, text) && parse_mac(text, mac) ? 0 : -1;
}
