// Kernel settings kept in the configuration store, and a setter that writes
// only on a change.
//
// The helper library's sysctl_apply hands each writable setting whose key
// the store holds to write_sysctl_setting: row sysctl_config writes every
// setting whose key holds a value (where the kernel holds another), row
// sysctl_cleanup forgets those keys.
#include <cstring>

#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/sysctl_services.h"

void write_sysctl_setting(const char *directory, const char *key, const char *name, void *,
                          int cleanup) {
  if (!directory) return;
  if (cleanup) {
    if (nvram_exists(key)) nvram_unset(key);
    return;
  }
  const char *value = nvram_safe_get(key);
  if (!*value) return;
  char path[128];
  int len = orvane_snprintf(path, sizeof path, "%s/%s", directory, name);
  if (len < 0 || static_cast<size_t>(len) >= sizeof path) {
    // A cut path would be another setting.
    orvane_loginfo("sysctl", "path too long, not written: %s/%s", directory, name);
    return;
  }
  writeproc_if_changed(path, value);
}

void start_sysctl_config() { sysctl_apply(0, write_sysctl_setting); }
void start_sysctl_cleanup() { sysctl_apply(1, write_sysctl_setting); }

int nvram_set_if_changed(const char *key, const char *value) {
  const char *current = nvram_safe_get(key);
  if (!value) {
    if (!nvram_exists(key)) return 0;
    nvram_unset(key);
    return 1;
  }
  if (std::strcmp(current, value) == 0) return 0;
  nvram_set(key, value);
  return 1;
}
