// Device and kernel preparation at power-on (devinit, sysinit), the search
// for drivers of add-in Ethernet adapters (detectdrivers), and the small
// device services: host name, temperature sensor limits, the watchdog
// daemon and the crash test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Operations and routines the rest of the program calls.
void start_devinit();
void start_sysinit();
void start_detectdrivers();
void start_hostname();
void start_hwmon();
void start_watchdog();
void stop_watchdog();
void start_crashtest();

// The LED generic_<led> follows the traffic of PHY phy ("phy<phy>tpt").
void set_led_trigger(int phy, int led);

// Finds the drivers of the adapters listed in path ("/proc/bus/pci/devices",
// "/proc/bus/usb/devices"): when the adapters are the ones hash_key
// remembers, loads the modules remembered in drivers_key; otherwise tries
// each module of the list and remembers those that added an "eth"
// interface.  True when a driver was loaded.
bool detect_drivers(const char *path, const char *hash_key, const char *drivers_key,
                    const std::vector<const char *> &modules, bool use_insmod);
bool detect_pci_drivers();
bool detect_usb_drivers();

// Pieces shown to the tests.
// The default queueing discipline for "svqos_aqd" and the module it needs.
struct QdiscChoice {
  const char *module;
  const char *qdisc;
};
QdiscChoice default_qdisc_for(std::string_view aqd);
// The device list of /proc/bus/pci/devices as the text that is hashed: the
// second number (vendor and device) of every line, each as " %x ".
std::string pci_fingerprint(std::string_view devices);
// Six bytes as "AA:BB:CC:DD:EE:FF".
std::string mac_text(const unsigned char *bytes);
