// Pieces of the helper library that the library itself shares between its
// files, and that the unit tests feed with fixtures.  Not for the services.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "framework/platform/files/fd.h"
#include "framework/platform/shutils.h"

namespace shutils_detail {

using ::Fd;

// "/usr/sbin/dnsmasq" -> "dnsmasq"; "dnsmasq" -> "dnsmasq".
std::string base_name(std::string_view path);

// Whether a process whose /proc entries read stat (the text of
// /proc/PID/stat) and cmdline (of /proc/PID/cmdline, NUL-separated) is
// called name.
bool process_matches(std::string_view name, std::string_view stat, std::string_view cmdline);
// The same, reading the entries of a running process.
bool process_is(pid_t pid, std::string_view name);
// process_is, and some word of its argument vector is arg (one read of
// its entries for both).
bool process_is_with_arg(pid_t pid, std::string_view name, std::string_view arg);

// sysctl_apply over any tree: keys are the paths below root with '/'
// replaced by '.'.
void sysctl_walk(const std::string &root, int cleanup, sysctl_callback callback);

// The directory under leds_root (normally /sys/class/leds) that drives the
// platform's LED number, "" when the board has none.
std::string led_path(const std::string &leds_root, int led);
// Writes the LED files under dir for action (0 on, 1 off, 2 blink).
int led_apply(const std::string &dir, int action);

// get_gpio and set_gpio under root (normally /sys/class/gpio); set returns
// 0 when written, -1 when there is no such pin.
int gpio_get(const std::string &root, int pin);
int gpio_set(const std::string &root, int pin, int value);

}  // namespace shutils_detail
