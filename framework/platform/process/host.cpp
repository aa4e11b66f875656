// Host-wide actions, each through the program that performs it.
#include "framework/platform/process/host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform/process/process.h"
#include "framework/platform/text/log.h"

namespace {

// Turns "" into null, so that mount_fs has a single form for a word to leave out.
const char *word(const char *s) { return s && *s ? s : nullptr; }

// The kernel's limit for both names (__NEW_UTS_LEN).
constexpr size_t kUtsLength = 64;

int set_name(int (*setter)(const char *, size_t), const char *name, const char *what) {
  // The setter takes a length, so a 70-byte name is cut to 64 without a copy or a NUL; null
  // becomes "" with length 0.
  const size_t n = name ? strnlen(name, kUtsLength) : 0;
  if (setter(name ? name : "", n) == 0) return 0;
  orvane_loginfo("init", "cannot set the %s: %s", what, std::strerror(errno));
  return -1;
}

}  // namespace

int mount_fs(const char *type, const char *source, const char *target, const char *options) {
  // Each flag depends on its own value, so both go together: type "tmpfs", target "/tmp" and the
  // rest "" run "mount -t tmpfs /tmp".
  return eval_va("mount", word(type) ? "-t" : nullptr, word(type), word(options) ? "-o" : nullptr,
                 word(options), word(source), target);
}

int make_char_device(const char *path, int major, int minor, mode_t perms) {
  char mode[8];
  // The mask drops file type bits, leaving at most four octal digits: 020600 gives "0600".
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(perms & 07777));
  return eval_va_silence("mknod", "-m", mode, path, "c", std::to_string(major),
                         std::to_string(minor));
}

int set_console_loglevel(int level) { return eval_va("dmesg", "-n", std::to_string(level)); }

int set_system_clock(long seconds) {
  // The "@" makes date read the number as seconds since the epoch.
  return eval_va_silence("date", "-u", "-s", "@" + std::to_string(seconds));
}

int set_host_name(const char *name) { return set_name(sethostname, name, "host name"); }
int set_domain_name(const char *name) { return set_name(setdomainname, name, "domain name"); }
