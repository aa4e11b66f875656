// LEDs.  The platform numbers its LEDs; a board's LEDs are the entries of
// /sys/class/leds, named "device:colour:function" or "colour:function".
// Each number stands for a function, tried by the names below in order;
// the first entry whose last ':'-separated part equals one of them (letter
// case ignored) drives it.  A board without such an LED is left alone.
//
// Actions are the platform's: 0 switches the LED on, 1 off, 2 makes it
// blink (the kernel's "timer" trigger; on when the board lacks it).
#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/platform/process/shutils_detail.h"
#include "framework/platform/shutils.h"

namespace {

// Constant data, not containers: nothing is built at every start of the
// program for the few calls that light a LED.
struct LedNames {
  int led;
  const char *names[3];  // in order of preference; unused ones null
};

constexpr LedNames led_table[] = {
    {0, {"power", "pwr"}},
    {1, {"diag", "status", "system"}},
    {2, {"dmz"}},
    {3, {"usb"}},
    {4, {"wan", "internet"}},        // connection indicator
    {5, {"lan"}},
    {6, {"wlan", "wifi"}},
    {7, {"usb2"}},
    {8, {"ses", "wps"}},
    {9, {"ses2", "wps2"}},
    {10, {"voip", "phone"}},
    {11, {"wlan0", "wlan2g", "phy0"}},  // radio 0
    {12, {"wlan1", "wlan5g", "phy1"}},  // radio 1
    {13, {"wlan2", "wlan6g", "phy2"}},  // radio 2
    {14, {"sata", "disk"}},
    {15, {"vpn"}},
    {16, {"radio_off", "airplane"}},
    {17, {"sec0", "wlan0_sec"}},  // security of radio 0
    {18, {"sec1", "wlan1_sec"}},  // security of radio 1
};

std::vector<std::string> sorted_entries(const std::string &root) {
  std::vector<std::string> names;
  DIR *d = opendir(root.c_str());
  if (!d) return names;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string function_of(const std::string &entry) {
  size_t colon = entry.rfind(':');
  return colon == std::string::npos ? entry : entry.substr(colon + 1);
}

int write_led(const std::string &dir, const char *file, const std::string &text) {
  return writeproc((dir + "/" + file).c_str(), text.c_str());
}

}  // namespace

namespace shutils_detail {

std::string led_path(const std::string &leds_root, int led) {
  const LedNames *row = nullptr;
  for (const LedNames &r : led_table) {
    if (r.led == led) row = &r;
  }
  if (!row) return "";
  std::vector<std::string> names = sorted_entries(leds_root);
  for (const char *wanted : row->names) {
    if (!wanted) break;
    for (const std::string &entry : names) {
      if (strcasecmp(function_of(entry).c_str(), wanted) == 0) return leds_root + "/" + entry;
    }
  }
  return "";
}

int led_apply(const std::string &dir, int action) {
  if (action < 0 || action > 2) return -1;
  std::string max = file_to_string((dir + "/max_brightness").c_str());
  if (max.empty() || max[0] < '1' || max[0] > '9') max = "1";
  while (!max.empty() && (max.back() == '\n' || max.back() == ' ')) max.pop_back();
  if (action == 2 && write_led(dir, "trigger", "timer") == 0) return 0;
  write_led(dir, "trigger", "none");
  return write_led(dir, "brightness", action == 1 ? "0" : max);
}

}  // namespace shutils_detail

void led_control(int led, int action) {
  std::string dir = shutils_detail::led_path("/sys/class/leds", led);
  if (!dir.empty()) shutils_detail::led_apply(dir, action);
}
