// Logging: the system log, tagged with the service or daemon name.
//
// Every line goes out with its own tag (one process logs for several
// services), as syslog(3) would send it: "<priority>Mmm dd hh:mm:ss
// tag[pid]: message" to the socket /dev/log, which stays connected for the
// process's life (a build logs many lines; one connection per line cost a
// socket, a connect and a close each).  When the log daemon is not running
// the line is dropped, and the next one tries again.  Debug lines cost one
// store read when debugging is off and no categories are listed.
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <string>

#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/rendered.h"

namespace {

// One message is one log line: a trailing newline is dropped, and control
// bytes inside (a value a DHCP or PPP peer chose, say) become '?', so that no
// value can forge a line of its own.
void clean_line(char *line) {
  size_t n = std::strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  for (char *p = line; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c < 0x20 && c != '\t') || c == 0x7f) *p = '?';
  }
}

int log_fd = -1;
bool log_stream = false;  // a stream socket ends each line with a NUL
pid_t log_pid = 0;        // the process that opened it: a child opens its own

bool connect_log() {
  if (log_fd >= 0 && log_pid == getpid()) return true;
  if (log_fd >= 0) close(log_fd);
  log_pid = getpid();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, "/dev/log", sizeof "/dev/log");
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    log_fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (log_fd < 0) return false;
    log_stream = type == SOCK_STREAM;
    if (connect(log_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return true;
    bool wrong_type = errno == EPROTOTYPE;
    close(log_fd);
    log_fd = -1;
    if (!wrong_type) return false;
  }
  return false;
}

// "Mmm dd hh:mm:ss", the local time as syslog(3) writes it.
void stamp(char out[16]) {
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  struct tm tm = local_time(time(nullptr));
  std::snprintf(out, 16, "%.3s %2d %02d:%02d:%02d", months + 3 * (tm.tm_mon % 12), tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// text has a NUL after its size bytes.
void send_line(const char *text, size_t size) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!connect_log()) return;
    if (send(log_fd, text, size + (log_stream ? 1 : 0), MSG_NOSIGNAL) >= 0) return;
    close(log_fd);  // the log daemon went away or was restarted: connect again
    log_fd = -1;
  }
}

void vlog(int priority, const char *tag, const char *fmt, va_list ap) {
  char line[1024];
  std::vsnprintf(line, sizeof line, fmt ? fmt : "", ap);
  clean_line(line);
  char when[16], out[1200];
  stamp(when);
  int n = std::snprintf(out, sizeof out, "<%d>%s %s[%d]: %s", priority | LOG_DAEMON, when,
                        tag && *tag ? tag : "service", int(getpid()), line);
  if (n > 0) send_line(out, std::min(size_t(n), sizeof out - 1));
}

bool category_listed(int category) {
  const char *list = nvram_get("debug_categories");
  if (!list || !*list) return false;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "%d", category);
  for (const std::string &word : split_words(list, " ,")) {
    if (word == wanted) return true;
  }
  return false;
}

}  // namespace

void orvane_loginfo(const char *tag, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog(LOG_INFO, tag, fmt, ap);
  va_end(ap);
}

void orvane_debug(int category, const char *fmt, ...) {
  bool console = nvram_matchi("console_debug", 1);
  if (!console && !category_listed(category)) return;
  char tag[32];
  std::snprintf(tag, sizeof tag, "debug%d", category);
  va_list ap;
  va_start(ap, fmt);
  if (console && isatty(2)) {
    va_list copy;
    va_copy(copy, ap);
    std::fprintf(stderr, "%s: ", tag);
    std::vfprintf(stderr, fmt, copy);
    if (!*fmt || fmt[std::strlen(fmt) - 1] != '\n') std::fputc('\n', stderr);
    va_end(copy);
  }
  vlog(LOG_DEBUG, tag, fmt, ap);
  va_end(ap);
}

void orvane_vlogsay(const char *tag, const char *fmt, va_list ap) {
  char line[1024];
  std::vsnprintf(line, sizeof line, fmt, ap);
  orvane_loginfo(tag, "%s", line);
  std::fprintf(stderr, "%s: %s\n", tag, line);
}

void orvane_logstart(const char *service, int result) {
  orvane_loginfo(service, result ? "start failed (%d)" : "successfully started", result);
}

void log_skips(const char *tag, const Rendered &r) {
  for (const std::string &why : r.skipped) orvane_loginfo(tag, "%s", why.c_str());
}
