// File descriptors: a holder that closes its descriptor when it goes out of
// scope, and a write that does not stop at a short count.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Writes every byte of text (retrying after signals); false on an error.
inline bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}
