// The dynamic DNS service: inadyn started on /tmp/ddns/inadyn.conf, its
// cache saved into the store after each successful update (ddns_success,
// which inadyn runs) and written back at the next start while the settings
// still match the snapshot taken then.
//
// inadyn 2.10 (Debian 12) keeps one cache file per host name,
// /tmp/ddns/<host>.cache, holding the address last sent.  ddns_cache keeps
// the first line of those files while all of the provider's host names
// share it, and is written back into each of them; IPv6 likewise with
// ddns_cache_ipv6.
#include "services/ddns/ddns.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/fd.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"

namespace {

// The first bytes of a cache file of ours, or nothing when there is none.
std::optional<std::string> read_cache(const std::string &path) {
  Fd fd(open_trusted(path.c_str()));
  if (fd.fd < 0) return std::nullopt;
  char buffer[128];
  ssize_t n = read(fd.fd, buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

// Every cache file in /tmp/ddns, whatever host it was for: a host taken
// off the list leaves none behind.
void remove_cache_files() {
  std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(DDNS_DIR), closedir);
  if (!dir) return;
  while (dirent *e = readdir(dir.get())) {
    size_t len = std::strlen(e->d_name);
    if (len > 6 && std::strcmp(e->d_name + len - 6, ".cache") == 0)
      unlinkat(dirfd(dir.get()), e->d_name, 0);
  }
}

// The settings a cache belongs to, as (snapshot key, current key).
struct Snapshot {
  const char *buf;
  std::string key;
};
std::vector<Snapshot> snapshot_keys(const DdnsSelection &sel) {
  return {{"ddns_enable_buf", "ddns_enable"},      {"ddns_username_buf", sel.user_key},
          {"ddns_passwd_buf", sel.passwd_key},     {"ddns_hostname_buf", sel.hostname_key},
          {"ddns_ipv6_buf", "ddns_ipv6"},          {"ddns_ssl_buf", "ddns_ssl"},
          {"ddns_wildcard_buf", sel.wildcard_key}, {"ddns_custom_buf", "ddns_custom_5"},
          {"ddns_path_buf", "ddns_path_5"}};
}

bool settings_changed(const DdnsSelection &sel) {
  for (const Snapshot &s : snapshot_keys(sel))
    if (std::strcmp(nvram_safe_get(s.buf), nvram_safe_get(s.key.c_str())) != 0) return true;
  return false;
}

// The cache line into every host's file.
void restore_cache(const char *key, const DdnsSelection &sel) {
  const char *line = nvram_safe_get(key);
  if (!*line) return;
  for (const std::string &path : sel.cache_files) write_file_atomic(path.c_str(), line, 0644);
}

// The store's cache line from the host files: set when every file of the
// provider holds the same line, unset when they differ or some host has
// none yet (its next start then updates at once), unchanged when no file
// is there at all.
void save_cache(const char *key, const DdnsSelection &sel) {
  std::optional<std::string> common;
  bool any = false, agree = true;
  for (const std::string &path : sel.cache_files) {
    std::optional<std::string> text = read_cache(path);
    std::optional<std::string> line = text ? ddns_cache_line(*text) : std::nullopt;
    any = any || text.has_value();
    if (!line || (common && *common != *line)) {
      agree = false;
      continue;
    }
    common = line;
  }
  if (!any) return;
  if (agree && common) {
    nvram_set(key, common->c_str());
  } else {
    nvram_unset(key);
  }
}

}  // namespace

void start_ddns() {
  const ConfigView &c = store_view();
  DdnsSelection sel;
  if (write_ddns_providers(c, &sel, nullptr) < 0) return;
  if (ensure_trusted_dir(DDNS_DIR, 0744) != 0) return;
  Rendered conf = render_inadyn_conf(c);
  log_skips("ddns", conf);
  if (conf.text.empty()) return;
  // The file holds the provider's password.
  if (write_file_atomic(DDNS_CONF, conf.text, 0600) != 0) {
    std::fprintf(stderr, "%s: %s\n", DDNS_CONF, std::strerror(errno ? errno : EIO));
    return;
  }
  if (settings_changed(sel)) {
    nvram_unset("ddns_cache");
    nvram_unset("ddns_cache_ipv6");
    unlink(DDNS_LOG);
    remove_cache_files();
  }
  if (sel.ipv4_block) restore_cache("ddns_cache", sel);
  if (sel.ipv6_block) restore_cache("ddns_cache_ipv6", sel);
  bool first = nvram_match("ddns_once", "0");
  orvane_logstart("ddns", eval_argv(inadyn_argv(c)));
  if (first) nvram_set("ddns_once", "1");
}

void stop_ddns() {
  stop_process("inadyn", "dynamic dns daemon");
  remove_cache_files();
  if (nvram_match("ddns_enable", "0")) unlink(DDNS_CONF);
  unlink(DDNS_LOG);
}

int ddns_success_main(int, char **) {
  DdnsSelection sel;
  if (write_ddns_providers(store_view(), &sel, nullptr) == 0) {
    if (sel.ipv4_block) save_cache("ddns_cache", sel);
    if (sel.ipv6_block) save_cache("ddns_cache_ipv6", sel);
  }
  for (const Snapshot &s : snapshot_keys(sel))
    nvram_set(s.buf, s.key.empty() ? "" : nvram_safe_get(s.key.c_str()));
  nvram_async_commit();
  return 0;
}

void stop_ntpc() { stop_process("ntpclient", "Network Time Protocol client"); }
