// Logging: the system log, tagged with the service or daemon name.
//
// Every line goes out with its own tag (openlog per line is what keeps the
// tag right when one process logs for several services).  Debug lines cost
// one store read when debugging is off and no categories are listed.
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

void vlog(int priority, const char *tag, const char *fmt, va_list ap) {
  char line[1024];
  std::vsnprintf(line, sizeof line, fmt ? fmt : "", ap);
  clean_line(line);
  openlog(tag && *tag ? tag : "service", LOG_PID, LOG_DAEMON);
  syslog(priority, "%s", line);
  closelog();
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

void orvane_logstart(const char *service, int result) {
  orvane_loginfo(service, result ? "start failed (%d)" : "successfully started", result);
}

void log_skips(const char *tag, const Rendered &r) {
  for (const std::string &why : r.skipped) orvane_loginfo(tag, "%s", why.c_str());
}
