// Bounded text helpers: every copy and append stays inside its buffer and
// leaves it NUL-terminated.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/platform/shutils.h"

void *orvane_malloc(size_t size) {
  void *p = std::malloc(size ? size : 1);
  if (!p) {
    orvane_loginfo("service", "out of memory (%zu bytes)", size);
    std::abort();
  }
  return p;
}

int orvane_snprintf(char *buffer, size_t size, const char *fmt, ...) {
  if (!buffer) size = 0;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buffer, size, fmt, ap);
  va_end(ap);
  // A format error leaves the buffer undefined: make it empty instead.
  if (n < 0 && size) buffer[0] = '\0';
  return n;
}

char *orvane_strncat(char *buffer, size_t size, const char *text) {
  if (!buffer || size == 0) return buffer;
  size_t used = strnlen(buffer, size);
  if (used >= size) {  // not terminated inside its size: cut it
    buffer[size - 1] = '\0';
    return buffer;
  }
  if (!text) return buffer;
  size_t room = size - 1 - used;
  size_t n = strnlen(text, room);
  std::memcpy(buffer + used, text, n);
  buffer[used + n] = '\0';
  return buffer;
}
