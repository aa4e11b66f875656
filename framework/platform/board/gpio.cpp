// GPIO pins through the kernel's /sys/class/gpio interface: a pin not yet
// exported is exported on first use; set_gpio makes it an output.  A board
// without the interface or the pin reads -1 and ignores writes.
#include <string>

#include "framework/platform/process/shutils_detail.h"
#include "framework/platform/shutils.h"

namespace {

// The pin's directory, exported when missing; "" when there is none.
std::string pin_dir(const std::string &root, int pin) {
  if (pin < 0) return "";
  std::string dir = root + "/gpio" + std::to_string(pin);
  if (!f_exists((dir + "/value").c_str())) {
    writeproc((root + "/export").c_str(), std::to_string(pin).c_str());
    if (!f_exists((dir + "/value").c_str())) return "";
  }
  return dir;
}

}  // namespace

namespace shutils_detail {

int gpio_get(const std::string &root, int pin) {
  std::string dir = pin_dir(root, pin);
  if (dir.empty()) return -1;
  std::string value = file_to_string((dir + "/value").c_str());
  if (value.empty() || value[0] < '0' || value[0] > '9') return -1;
  return value[0] == '0' ? 0 : 1;
}

int gpio_set(const std::string &root, int pin, int value) {
  std::string dir = pin_dir(root, pin);
  if (dir.empty()) return -1;
  // "high"/"low" set the direction and the level in one write, without a
  // glitch to the old level; older kernels know only "out".
  if (writeproc((dir + "/direction").c_str(), value ? "high" : "low") == 0) return 0;
  writeproc((dir + "/direction").c_str(), "out");
  return writeproc((dir + "/value").c_str(), value ? "1" : "0");
}

}  // namespace shutils_detail

int get_gpio(int pin) { return shutils_detail::gpio_get("/sys/class/gpio", pin); }

void set_gpio(int pin, int value) { shutils_detail::gpio_set("/sys/class/gpio", pin, value); }
