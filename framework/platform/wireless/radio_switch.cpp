// Radios off and on.  Every phy the kernel registers has a soft rfkill
// switch: blocking it takes the radio off the air and its interfaces down,
// and hostapd and the supplicant bring them back when it is unblocked.
#include <string>

#include "framework/platform/board/board.h"
#include "framework/platform/files/files.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/wireless/radios.h"

namespace {

// The soft switches of a phy ("/sys/class/ieee80211/phy0/rfkill3/soft"),
// in name order.  (Listed by hand: glob would pull the user database and the
// dynamic loader into the static program for its ~ expansion.)
std::vector<std::string> soft_switches(const std::string &phy) {
  std::vector<std::string> found;
  std::string dir = "/sys/class/ieee80211/" + phy;
  for (const std::string &rfkill : dir_entries(dir.c_str(), "rfkill")) {
    std::string soft = dir + "/" + rfkill + "/soft";
    if (f_exists(soft.c_str())) found.push_back(std::move(soft));
  }
  return found;
}

void switch_radio(int radio, bool on) {
  if (is_mac80211(("wlan" + std::to_string(radio)).c_str())) {
    std::string phy = radio_phy(radio);
    std::vector<std::string> switches = soft_switches(phy);
    for (const std::string &soft : switches) writeproc(soft.c_str(), on ? "0" : "1");
    if (switches.empty())
      for (const std::string &name : phy_netdevs(phy)) ifconfig(name.c_str(), on ? IFUP : 0, nullptr, nullptr);
    return;
  }
  std::string parent = "wifi" + std::to_string(radio);
  if (ifexists(parent.c_str())) ifconfig(parent.c_str(), on ? IFUP : 0, nullptr, nullptr);
}

void switch_radios(int radio, bool on) {
  if (radio >= 0) return switch_radio(radio, on);
  int count = getdevicecount();
  for (int r = 0; r < count; r++) switch_radio(r, on);
}

}  // namespace

void radio_off(int radio) { switch_radios(radio, false); }
void radio_on(int radio) { switch_radios(radio, true); }
