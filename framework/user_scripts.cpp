// The user's own scripts.
//
// Two kinds: scripts kept as values in the configuration store ("rc_startup",
// "rc_shutdown", "rc_usb", "rc_firewall", "rc_custom"), written out as
// /tmp/.<key> with mode 0700, and files in the configuration directories
// below, picked by their names: a suffix (".startup", ".wanup", ".ipup", ...)
// selects a file whatever its mode (one without any execute bit cannot run,
// and is named in the log instead); the start-up and shutdown patterns "S**"
// and "K**" select owner-executable files named S or K, then two more
// characters from S/K and digits, then anything else (S01firewall, K10vpn).
// Within a directory files run in byte order of their names; directories in
// the order of the list.
#include "framework/user_scripts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/user_scripts.h"

namespace {

const char *const config_dirs[] = {
    "/etc/config",           "/jffs/etc/config", "/mmc/etc/config", "/tmp/etc/config",
    "/usr/local/etc/config", "/sd/etc/config",   "/opt/etc/init.d",
};

bool ends_with(const char *name, const char *suffix) {
  size_t n = std::strlen(name), s = std::strlen(suffix);
  return n >= s && std::strcmp(name + n - s, suffix) == 0;
}

bool owner_executable(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && (st.st_mode & S_IXUSR);
}

// A hook picked by its suffix that cannot be run is named in the log: the
// user dropped it there to have it run.
bool runnable_hook(const char *path) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) return true;
  orvane_loginfo("user_scripts", "%s is not an executable file: not run", path);
  return false;
}

// Whether the entry name (at path) runs for pattern.
bool wanted(const char *path, const char *name, const char *pattern) {
  for (char letter : {'K', 'S'}) {
    const char order[] = {letter, '*', '*', 0};
    if (std::strcmp(pattern, order) == 0 && order_pattern_match(name, letter))
      return owner_executable(path);
  }
  return ends_with(name, pattern) && runnable_hook(path);
}

// A stored script runs only when it is a file of ours that nobody else can
// change: /tmp is open to every user, and a file planted there under the
// script's name (while the key is empty, nothing replaces it) would run as
// root.
bool own_script(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & 022)) return true;
  orvane_loginfo("user_scripts", "%s is not a file of ours: not run", path);
  return false;
}

void free_entries(struct dirent **list, int count) {
  for (int i = 0; i < count; i++) std::free(list[i]);
  std::free(list);
}

}  // namespace

// "K**"/"S**": at least four characters, the first the letter, the first
// three from the letter and digits, the fourth not.
bool order_pattern_match(const char *name, char letter) {
  const char set[] = {letter, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 0};
  if (std::strlen(name) < 4 || name[0] != letter) return false;
  for (int i = 1; i < 3; i++)
    if (!std::strchr(set, name[i])) return false;
  return !std::strchr(set, name[3]);
}

// The stored script of key as the file's bytes: an interpreter line unless
// the value brings its own, carriage returns dropped.
std::string rc_script_text(const char *value) {
  std::string text;
  if (!(std::strlen(value) > 2 && std::strncmp(value, "#!", 2) == 0)) text = "#!/bin/sh\n";
  for (const char *p = value; *p; p++)
    if (*p != '\r') text += *p;
  return text;
}

void run_scripts_in_dir(const char *directory, const char *pattern) {
  DIR *dir = opendir(directory);
  if (!dir) return;
  closedir(dir);
  struct dirent **list = nullptr;
  int count = scandir(directory, &list, nullptr, alphasort);
  if (count < 0) return;
  for (int i = 0; i < count; i++) {
    const char *name = list[i]->d_name;
    char path[128];
    int len = orvane_snprintf(path, sizeof path, "%s/%s", directory, name);
    if (len < 0 || static_cast<size_t>(len) >= sizeof path) {
      // A cut path would name another file: leave this one out.
      orvane_loginfo("user_scripts", "path too long, not run: %s/%s", directory, name);
      continue;
    }
    if (wanted(path, name, pattern)) eval_va_silence(path);
  }
  free_entries(list, count);
}

void run_user_scripts(const char *suffix) {
  for (const char *dir : config_dirs) run_scripts_in_dir(dir, suffix);
}

void write_rc_script(const char *key) {
  const char *value = nvram_safe_get(key);
  if (!*value) return;
  char path[100];
  orvane_snprintf(path, sizeof path, "/tmp/.%s", key);
  // Created 0700 under a temporary name and renamed into place: a file or
  // link planted at path is replaced, never followed.  When that fails (the
  // writer logs why), the script of an older value must not run instead.
  if (write_file_atomic(path, rc_script_text(value), 0700) != 0) unlink(path);
}

void start_run_rc_startup() {
  write_rc_script("rc_startup");
  if (own_script("/tmp/.rc_startup")) eval_va("/tmp/.rc_startup");
  run_scripts_in_dir("/opt/etc/init.d", "S**");
}
void stop_run_rc_startup() {}

void start_run_rc_shutdown() {
  led_control(1, 0);
  run_user_scripts("K**");
  write_rc_script("rc_shutdown");
  if (own_script("/tmp/.rc_shutdown")) eval_va("/tmp/.rc_shutdown");
}
void stop_run_rc_shutdown() {}

void start_run_rc_usb() {
  write_rc_script("rc_usb");
  if (own_script("/tmp/.rc_usb"))
    eval_va("/tmp/.rc_usb", nvram_safe_get("usb_reason"), nvram_safe_get("usb_dev"));
  nvram_unset("usb_reason");
  nvram_unset("usb_dev");
}
void stop_run_rc_usb() {}

void start_modules() { run_user_scripts(".startup"); }
void stop_modules() {}

void start_wanup() { run_user_scripts(".wanup"); }

// The end of the boot: the init scripts of the storage devices, the
// ".startup" hooks, the custom script (written, not run) and the start-up
// script.
void start_modules_wait() {
  for (const char *script :
       {"/etc/init.d/rcS", "/opt/etc/init.d/rcS", "/jffs/etc/init.d/rcS", "/mmc/etc/init.d/rcS"})
    eval_va(script);
  start_modules();
  if (nvram_invmatch("rc_custom", ""))
    write_file_atomic("/tmp/.rc_custom", nvram_safe_get("rc_custom"), 0700);
  start_run_rc_startup();
}
