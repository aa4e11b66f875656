// Writing files without following links.
//
// write_file_atomic: the text goes into a fresh temporary file beside path
// (created O_EXCL|O_NOFOLLOW, so nothing planted there is reused), its mode
// set with fchmod so that the umask cannot widen or narrow it, then renamed
// over path.  rename replaces a link at path instead of writing through it,
// and readers see the old or the new file, never half of one.  Files on RAM
// file systems (/tmp, /run) are not fsynced: there is nothing to persist and
// the sync would only cost time; elsewhere (/jffs, /etc) they are.
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform/files/fd.h"
#include "framework/platform/shutils.h"

namespace {

const char kTag[] = "safefile";

// Closes the descriptor and removes the temporary file unless released.
struct TempFile {
  int fd = -1;
  std::string path;
  ~TempFile() {
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
  }
  void release() { path.clear(); }
};

// The directory of path and a prefix for temporary names beside it
// ("<name>.<kind>."), drawn unpredictably: decoys planted beside path cannot
// exhaust the tries.
void temp_place(const char *path, const char *kind, std::string *dir, std::string *prefix) {
  std::string p(path);
  size_t slash = p.rfind('/');
  *prefix = (slash == std::string::npos ? p : p.substr(slash + 1)) + "." + kind + ".";
  *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

bool on_ram_fs(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  // f_type is a signed int on 32-bit targets, where RAMFS_MAGIC reads
  // negative: the magic numbers are 32-bit patterns, so compare those.
  const uint32_t type = static_cast<uint32_t>(fs.f_type);
  return type == TMPFS_MAGIC || type == RAMFS_MAGIC;
}

int fail(const char *what, const char *path) {
  int saved = errno;
  orvane_loginfo(kTag, "%s %s: %s", what, path, std::strerror(saved));
  errno = saved;
  return -1;
}

bool bad_path(const char *path) { return !path || !*path; }

// Makes a rename on persistent storage survive a power cut.
void sync_parent(const char *path) {
  std::string dir(path);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int write_file_atomic(const char *path, std::string_view text, mode_t mode) {
  if (bad_path(path)) {
    errno = EINVAL;
    return fail("cannot write", "(no path)");
  }
  TempFile tmp;
  std::string dir, prefix;
  temp_place(path, "tmp", &dir, &prefix);
  tmp.fd = create_unique(dir.c_str(), prefix.c_str(), mode, &tmp.path);
  if (tmp.fd < 0) return fail("cannot create a temporary file for", path);
  if (!write_all(tmp.fd, text)) return fail("cannot write", path);
  bool persistent = !on_ram_fs(tmp.fd);
  if (persistent && fsync(tmp.fd) != 0) return fail("cannot sync", path);
  int fd = tmp.fd;
  tmp.fd = -1;
  if (close(fd) != 0) return fail("cannot write", path);
  if (rename(tmp.path.c_str(), path) != 0) return fail("cannot replace", path);
  tmp.release();
  if (persistent) sync_parent(path);
  return 0;
}

int append_file(const char *path, std::string_view text, mode_t mode) {
  if (bad_path(path)) {
    errno = EINVAL;
    return fail("cannot append to", "(no path)");
  }
  // A new file gets the mode exactly; an existing one is only opened, never
  // through a link.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
  if (fd >= 0) {
    if (fchmod(fd, mode & 07777) != 0) {
      close(fd);
      return fail("cannot set the mode of", path);
    }
  } else if (errno == EEXIST) {
    fd = open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) return fail("cannot append to", path);
  bool ok = write_all(fd, text);
  if (close(fd) != 0) ok = false;
  return ok ? 0 : fail("cannot append to", path);
}

// Intermediate components may be links to directories (the image links
// /var to /tmp/var, for one); the final path must be a real directory.
int mkdir_p(const char *path, mode_t mode) {
  if (bad_path(path)) {
    errno = EINVAL;
    return fail("cannot create directory", "(no path)");
  }
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  for (size_t pos = 1; pos <= p.size(); ++pos) {
    if (pos < p.size() && p[pos] != '/') continue;
    std::string part = p.substr(0, pos);
    bool last = pos == p.size();
    if (mkdir(part.c_str(), 0700) == 0) {
      int fd = open(part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 || fchmod(fd, mode & 07777) != 0) {
        if (fd >= 0) close(fd);
        return fail("cannot set the mode of", part.c_str());
      }
      close(fd);
      continue;
    }
    if (errno != EEXIST) return fail("cannot create directory", part.c_str());
    struct stat st;
    int r = last ? lstat(part.c_str(), &st) : stat(part.c_str(), &st);
    if (r != 0) return fail("cannot create directory", part.c_str());
    if (!S_ISDIR(st.st_mode)) {
      errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
      return fail("not a directory:", part.c_str());
    }
  }
  return 0;
}

int symlink_force(const char *target, const char *path) {
  if (bad_path(target) || bad_path(path)) {
    errno = EINVAL;
    return fail("cannot link", path ? path : "(no path)");
  }
  char current[4096];
  ssize_t n = readlink(path, current, sizeof current);
  if (n >= 0 && static_cast<size_t>(n) == std::strlen(target) &&
      std::memcmp(current, target, static_cast<size_t>(n)) == 0)
    return 0;
  std::string dir, prefix, tmp;
  temp_place(path, "lnk", &dir, &prefix);
  if (create_unique_link(target, dir.c_str(), prefix.c_str(), &tmp) != 0)
    return fail("cannot link", path);
  if (rename(tmp.c_str(), path) != 0) {
    // An empty directory in the way is removed; anything else is kept.
    if ((errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) && rmdir(path) == 0 &&
        rename(tmp.c_str(), path) == 0)
      return 0;
    int saved = errno;
    unlink(tmp.c_str());
    errno = saved;
    return fail("cannot link", path);
  }
  return 0;
}

namespace {

// The whole file at path when it is a regular file of ours with mode,
// opened without following a link or blocking on a FIFO.
bool read_own_file(const char *path, mode_t mode, std::string *out) {
  Fd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.fd < 0) return false;
  struct stat st;
  if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 07777) != (mode & 07777) || (st.st_mode & 022) != 0)
    return false;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd.fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

int write_file_if_changed(const char *path, std::string_view text, mode_t mode) {
  std::string current;
  if (!bad_path(path) && read_own_file(path, mode, &current) && current == text) return 1;
  return write_file_atomic(path, text, mode);
}
