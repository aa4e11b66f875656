// Service chilli: the captive portal with RADIUS.
//
// A start settles the mode first: the generic portal ("chilli_enable") or
// the outside hotspot service ("hotss_enable"), which switches the portal on
// by itself and records that with "chilli_def_enable" 0, so that a later
// start switches it off again once the hotspot service is disabled.  Then,
// in /tmp/chilli (0700): the tunnel hooks ip-up.sh and ip-down.sh (0700),
// and the file of the mode, hotss.conf or chilli.conf with fonusers.local
// (0600: they hold secrets and passwords); the other mode's file goes, so
// the daemon never starts on a stale one.  A running daemon rereads its
// files on SIGHUP; otherwise one is started with its state in
// /var/run/chilli1.
//
// The hotspot service mode presets the SSID once ("hotss_preconfig") and,
// while "hotss_remotekey" is not 12 characters long, derives the remote key
// from the router's MAC as the service does and registers the router with
// the service over HTTPS, never through a shell.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/fd.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "network/common/lanquery.h"
#include "network/common/wanquery.h"
#include "network/lan/lan.h"
#include "services/hotspot/hotspot.h"
#include "services/hotspot/hotspot_internal.h"
#include "system/cron.h"

using namespace hotspot;

namespace {

const char kTag[] = "chilli";
const char kStateDir[] = "/var/run/chilli1";

// The user's own hooks live on persistent storage: the flash file system, or
// a USB disk mounted in its place.
bool storage_available() {
  bool usb = nvram_matchi("usb_enable", 1) && nvram_matchi("usb_storage", 1) &&
             nvram_matchi("usb_automnt", 1) && nvram_match("usb_mntpoint", "jffs");
  return usb || nvram_matchi("jffs_mounted", 1);
}

ChilliFacts chilli_facts() {
  ChilliFacts facts;
  facts.mode = nvram_matchi("hotss_enable", 1) ? PortalMode::hotspot : PortalMode::generic;
  facts.storage = storage_available();
  char face[32];
  facts.wan_face = safe_get_wan_face(face);
  facts.wan_ipaddr = get_wan_ipaddr();
  facts.service = hotspot_service();
  facts.macpasswd = chilli_default_macpasswd();
  return facts;
}

// A generated file; false, reported with its name, when it cannot be made.
bool write_generated(const char *path, const std::string &text, mode_t mode) {
  if (write_file_if_changed(path, text, mode) >= 0) return true;
  std::perror(path);
  return false;
}

// "#!/bin/sh" at path unless the user's script is there already; mode 0700
// either way, set on the file itself (never through a link).
void user_hook(const char *path) {
  Fd created(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (created.fd >= 0 && !write_all(created.fd, "#!/bin/sh\n")) std::perror(path);
  if (created.fd < 0 && errno != EEXIST) std::perror(path);
  Fd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (fd.fd >= 0 && fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd.fd, 0700);
}

void write_hooks(const ChilliFacts &facts) {
  if (ensure_trusted_dir(kChilliDir, 0700) != 0) {
    std::perror(kChilliDir);
    return;
  }
  ChilliHooks hooks = render_chilli_hooks(store_view(), facts);
  log_skips(kTag, hooks.up);
  if (!write_generated(kIpUp, hooks.up.text, 0700) ||
      !write_generated(kIpDown, hooks.down.text, 0700))
    return;
  if (!facts.storage) return;
  mkdir_p("/jffs/etc/chilli", 0700);
  user_hook(kConUp);
  user_hook(kConDown);
}

// The remote key, derived as the hotspot service derives it from the MAC it
// sees, and the router's registration with the service.  The request goes
// over HTTPS: the key in it must not travel in the clear.
void register_with_service() {
  if (std::strlen(nvram_safe_get("hotss_remotekey")) == 12) return;
  char buffer[18];
  std::string mac = get_router_mac(buffer);
  if (mac.empty()) mac = std::string(nvram_safe_get("et0macaddr_safe")).substr(0, 17);
  if (mac.empty()) {
    orvane_loginfo(kTag, "no MAC address of the router: no remote key for the hotspot service");
    return;
  }
  std::string key = hotspot_remote_key(mac);
  nvram_set("hotss_remotekey", key.c_str());
  nvram_async_commit();
  std::string url = hotspot_registration_url(store_view(), hotspot_service(), key);
  pid_t pid;  // in the background: its result is not waited for
  log_eval_argv_hiding({"wget", "-q", "-T", "30", "-O", "/dev/null", url}, {6}, nullptr, 0, &pid);
}

void start_hotspot_mode(const ChilliFacts &facts) {
  stop_cron();
  if (!nvram_matchi("hotss_preconfig", 1)) {
    nvram_seti("hotss_preconfig", 1);
    std::string ssid = facts.service.ssid_prefix + "-" + nvram_safe_get("hotss_operatorid") +
                       "_" + nvram_safe_get("hotss_locationid");
    nvram_set("wl0_ssid", ssid.c_str());
  }
  register_with_service();
  Rendered conf = render_hotss_conf(store_view(), facts);
  log_skips(kTag, conf);
  unlink(kChilliConf);
  write_generated(kHotssConf, conf.text, 0600);
  start_cron();
}

void start_generic_mode(const ChilliFacts &facts) {
  nvram_safe_unset("chilli_def_enable");
  Rendered users = render_fonusers(store_view());
  log_skips(kTag, users);
  if (!write_generated(kLocalUsers, users.text, 0600)) return;
  // Lines pasted from another system end in CR LF; the store keeps them
  // without the CR.
  std::string additional = nvram_safe_get("chilli_additional");
  if (additional.find('\r') != std::string::npos) {
    nvram_set("chilli_additional", without_cr(additional).c_str());
    nvram_async_commit();
  }
  Rendered conf = render_chilli_conf(store_view(), facts);
  log_skips(kTag, conf);
  unlink(kHotssConf);
  write_generated(kChilliConf, conf.text, 0600);
}

void run_daemon(PortalMode mode) {
  const char *conf = f_exists(kHotssConf) ? kHotssConf : kChilliConf;
  if (!f_exists(conf)) {
    orvane_loginfo(kTag, "no configuration file: chilli not started");
    return;
  }
  setenv("CHILLISTATEDIR", kStateDir, 1);
  if (ensure_trusted_dir(kStateDir, 0700) != 0) std::perror(kStateDir);
  int rc = log_eval_va("chilli", "--statedir=/var/run/chilli1",
                       "--pidfile=/var/run/chilli1/chilli.pid", "-c", conf);
  orvane_logstart("chillispot", rc);
  if (mode == PortalMode::hotspot) orvane_logstart("hotspotsystem", rc);
}

// The daemon's state directory and what it left there (one level: its pid
// file, socket and session state).
void remove_state_dir() {
  Fd fd(open(kStateDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) unlink(kStateDir);
    return;
  }
  std::unique_ptr<DIR, int (*)(DIR *)> dir(fdopendir(fd.fd), closedir);
  if (!dir) return;
  fd.fd = -1;  // the directory stream owns it now
  while (dirent *e = readdir(dir.get()))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      unlinkat(dirfd(dir.get()), e->d_name, 0);
  rmdir(kStateDir);
}

}  // namespace

void start_chilli() {
  bool hotspot = nvram_matchi("hotss_enable", 1);
  // The hotspot service had switched the portal on, and is gone.
  if (nvram_matchi("chilli_enable", 1) && nvram_match("chilli_def_enable", "0") && !hotspot) {
    nvram_unset("chilli_def_enable");
    nvram_seti("chilli_enable", 0);
    stop_chilli();
    return;
  }
  if (!nvram_matchi("chilli_enable", 1) && !hotspot) {
    nvram_safe_unset("chilli_def_enable");
    stop_chilli();
    return;
  }
  insmod("tun");
  for (const char *key : {"chilli_interface", "hotss_interface"})
    if (nvram_empty(key) && *get_wdev()) nvram_set(key, get_wdev());
  // The mode is settled before the hooks are written: the first start of
  // the hotspot service mode gets its spoofing guard too.
  if (hotspot && !nvram_matchi("chilli_enable", 1)) {
    nvram_seti("chilli_enable", 1);
    nvram_seti("chilli_def_enable", 0);
  }
  ChilliFacts facts = chilli_facts();
  write_hooks(facts);
  if (hotspot)
    start_hotspot_mode(facts);
  else
    start_generic_mode(facts);
  if (reload_daemon("chilli") == 0) return;
  run_daemon(facts.mode);
}

void stop_chilli() {
  if (stop_process("chilli", "daemon") != 1) return;
  for (const char *path : {kChilliConf, kHotssConf, kIpUp, kIpDown}) unlink(path);
  remove_state_dir();
}

void restart_chilli() { start_chilli(); }
