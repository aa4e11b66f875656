// Files and kernel settings.
//
// writeproc and its kin write into files that exist already (/proc, /sys):
// they never create one, and report a short or refused write as an error.
// buf_to_file writes a generated file whole (temporary file and rename,
// links never followed), or goes through writeproc for /proc and /sys,
// where a rename cannot work.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"

namespace {

bool under(const char *path, const char *prefix) {
  return std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

// A setting name below a root: "net.ipv4.ip_forward" or, once it holds a
// '/', a path whose dots are literal ("net/ipv4/conf/eth0.1/rp_filter").
// Empty, "." and ".." components are refused so the name stays below root.
bool setting_path(const char *root, const char *name, std::string &path) {
  if (!name || !*name) return false;
  std::string rel(name);
  if (rel.find('/') == std::string::npos) {
    for (char &c : rel) {
      if (c == '.') c = '/';
    }
  }
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  path = std::string(root) + rel;
  return true;
}

}  // namespace

bool f_exists(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

int writeproc(const char *path, const char *text) {
  if (!path || !text) return -1;
  int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  // A plain file (a copy of a setting, a test fixture) must not keep the
  // tail of a longer old value; kernel files take the value as written.
  struct statfs fs;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fstatfs(fd, &fs) == 0 &&
      fs.f_type != PROC_SUPER_MAGIC && fs.f_type != SYSFS_MAGIC && st.st_size > 0) {
    (void)!ftruncate(fd, 0);
  }
  size_t length = std::strlen(text);
  ssize_t n;
  do {
    n = write(fd, text, length);
  } while (n < 0 && errno == EINTR);
  int closed = close(fd);
  return n == ssize_t(length) && closed == 0 ? 0 : -1;
}

namespace {

// The words of a setting as the kernel shows it (values separated by tabs,
// a line end after the last) or as it is written (blanks).
bool same_words(std::string_view a, std::string_view b) {
  auto next = [](std::string_view &s) {
    size_t start = s.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) {
      s = {};
      return std::string_view();
    }
    s.remove_prefix(start);
    size_t end = s.find_first_of(" \t\n");
    std::string_view word = s.substr(0, end);
    s.remove_prefix(word.size());
    return word;
  };
  for (;;) {
    std::string_view x = next(a), y = next(b);
    if (x != y) return false;
    if (x.empty()) return true;
  }
}

}  // namespace

int writeproc_if_changed(const char *path, const char *text) {
  if (!path || !text) return -1;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    char now[512];
    ssize_t n;
    do {
      n = read(fd, now, sizeof now);
    } while (n < 0 && errno == EINTR);
    close(fd);
    // A longer value is not compared: it is written.
    if (n >= 0 && size_t(n) < sizeof now && same_words(std::string_view(now, size_t(n)), text))
      return 1;
  }
  return writeproc(path, text);
}

int writeprocsys(const char *name, const char *text) {
  std::string path;
  if (!setting_path("/proc/sys/", name, path)) return -1;
  return writeproc(path.c_str(), text);
}

int writeprocsysnet(const char *name, const char *text) {
  std::string path;
  if (!setting_path("/proc/sys/net/", name, path)) return -1;
  return writeproc(path.c_str(), text);
}

int writevaproc(const char *text, const char *fmt, ...) {
  char path[4096];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(path, sizeof path, fmt, ap);
  va_end(ap);
  if (n < 0 || size_t(n) >= sizeof path) return -1;
  return writeproc(path, text);
}

int writeint(const char *path, int n) {
  return writeproc(path, std::to_string(n).c_str());
}

int buf_to_file(const char *path, const char *text) {
  if (!path || !text) return -1;
  if (under(path, "/proc/") || under(path, "/sys/") || under(path, "/dev/")) {
    return writeproc(path, text);
  }
  return write_file_atomic(path, text, 0644);
}

std::string file_to_string(const char *path) {
  std::string text;
  if (!path) return text;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return text;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(fd);
  return text;
}

std::vector<std::string> dir_entries(const char *dir, std::string_view prefix) {
  std::vector<std::string> names;
  DIR *d = dir ? opendir(dir) : nullptr;
  if (!d) return names;
  while (dirent *e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name[0] != '.' && name.compare(0, prefix.size(), prefix) == 0) names.emplace_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool jffs_mounted() { return file_to_string("/proc/mounts").find(" /jffs ") != std::string::npos; }
