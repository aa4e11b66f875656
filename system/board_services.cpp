// The small device services: the host name, the temperature sensor's
// limits, the watchdog daemon and the crash test.
#include <csignal>
#include <cstdlib>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/files.h"
#include "framework/platform/process/host.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "system/devinit.h"

void start_hostname() {
  const char *name = nvram_safe_get("router_name");
  set_host_name(*name ? name : "orvane");
  if (!nvram_empty("wan_domain")) set_domain_name(nvram_safe_get("wan_domain"));
}

// The sensor's alarm and its hysteresis, in its unit of 1/100 degree; the
// sysfs directory and file names differ between kernel versions.
void start_hwmon() {
  const std::string max = std::to_string(nvram_geti("hwmon_temp_max") * 100) + "\n";
  const std::string hyst = std::to_string(nvram_geti("hwmon_temp_hyst") * 100) + "\n";
  const struct {
    const char *dir, *sensor;
  } places[] = {{"/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0028", "temp"},
                {"/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028", "temp1"}};
  for (const auto &p : places) {
    const std::string base = std::string(p.dir) + "/" + p.sensor;
    writeproc((base + "_max").c_str(), max.c_str());
    writeproc((base + "_max_hyst").c_str(), hyst.c_str());
  }
  orvane_loginfo("hwmon", "successfully started");
}

void start_watchdog() {
  if (nvram_matchi("disable_watchdog", 1) || pidof("watchdog") != -1) return;
  log_eval_va("watchdog");
}

void stop_watchdog() { stop_process("watchdog", "watchdog timer"); }

// Ends the process as a fault would, so that the crash report installed
// for every call can be seen at work.
void start_crashtest() {
  std::raise(SIGSEGV);
  std::abort();
}
