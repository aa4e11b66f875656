// Pieces of the helper library that the library itself shares between its
// files, and that the unit tests feed with fixtures.  Not for the services.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// "/lib/modules/x/nf-nat.ko" -> "nf_nat": the name the kernel gives it.
std::string kernel_module_name(std::string_view word);

// What the kernel has of modules, from the texts of /proc/modules, the
// running kernel's modules.builtin, the netfilter matches and targets
// (/proc/net/ip_tables_matches and _targets, one text) and tables
// (ip_tables_names), and their IPv6 twins.
class KernelModules {
 public:
  KernelModules(std::string_view proc_modules, std::string_view builtin,
                std::string_view netfilter, std::string_view tables,
                std::string_view netfilter6, std::string_view tables6);
  // Whether the module (a name or a path, '-' and '_' alike) is loaded or
  // built in, or what it provides to netfilter is registered.
  bool has(std::string_view module) const;
  // Whether it is loaded as a module (listed in /proc/modules).
  bool loaded(std::string_view module) const { return loaded_.count(kernel_module_name(module)) > 0; }

 private:
  std::set<std::string> loaded_, modules_, v4_, tables_, v6_, tables6_;
};

// sysctl_apply below any root for the given keys (the paths below root
// with '/' replaced by '.'): the callback for each one that names a
// setting, in key order.
void sysctl_keys(const std::string &root, std::vector<std::string> keys, int cleanup,
                 sysctl_callback callback);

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
