/*
 * Opens, reads and creates files and directories that must belong to the effective user and be
 * writable by nobody else through group or other bits. An object that fails this check is renamed
 * out of the way, so its path becomes free and the opener sees EPERM. New names come from one
 * retry loop that pairs a random suffix with an exclusive create. PrivateFile joins both halves:
 * its directory passes the ownership check and its file comes from that loop.
 */
#include "framework/platform/files/trusted.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/platform/files/fd.h"
#include "framework/platform/text/log.h"

namespace {

const char kTag[] = "files";

// Eight characters that an attacker cannot guess ahead of time.
std::string random_suffix() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[8];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): time and pid are enough against decoys
    // made in advance, which is what the retries guard against.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long long v = static_cast<unsigned long long>(ts.tv_nsec) ^
                           (static_cast<unsigned long long>(getpid()) << 32) ^
                           static_cast<unsigned long long>(ts.tv_sec);
    for (unsigned char &b : bytes) {
      v = v * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(v >> 56);
    }
  }
  std::string s;
  // sizeof counts the terminating NUL, hence the minus one: 62 characters, so byte 255 picks index
  // 7, 'h'.
  for (unsigned char b : bytes) s.push_back(alphabet[b % (sizeof alphabet - 1)]);
  return s;
}

bool trusted_stat(const struct stat &st, bool directory) {
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  // Mode 0644 passes (0644 & 022 is 0); 0664 fails on the group write bit.
  return st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

const char *kind_of(const struct stat &st) {
  if (S_ISLNK(st.st_mode)) return "a link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (!S_ISREG(st.st_mode)) return "a device";
  if (st.st_uid != geteuid()) return "a file of another user";
  return "a file others can write";
}

}  // namespace

// rename acts on a link itself, not on its target. If it fails, the object is deleted instead, a
// directory only when empty; the logged reason is rename's errno, saved before unlink and rmdir
// overwrite it.
void move_aside(const char *path, const char *why) {
  std::string aside = std::string(path) + ".untrusted." + random_suffix();
  if (rename(path, aside.c_str()) == 0) {
    orvane_loginfo(kTag, "%s: %s, moved aside to %s", path, why, aside.c_str());
    return;
  }
  int saved = errno;
  if (unlink(path) == 0 || rmdir(path) == 0)
    orvane_loginfo(kTag, "%s: %s, removed", path, why);
  else
    orvane_loginfo(kTag, "%s: %s, cannot move it aside: %s", path, why, std::strerror(saved));
}

int open_trusted(const char *path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int saved = errno;
    struct stat st;
    // ELOOP: a link; ENXIO and friends: a socket or a device without reader.
    if (saved != ENOENT && lstat(path, &st) == 0 && !trusted_stat(st, false)) {
      move_aside(path, kind_of(st));
      errno = EPERM;
      return -1;
    }
    errno = saved;
    return -1;
  }
  struct stat st;
  // Checks the descriptor, not the path, so the answer holds for the file actually opened even if
  // the name is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !trusted_stat(st, false)) {
    const char *why = fstat(fd, &st) == 0 ? kind_of(st) : "cannot be checked";
    close(fd);
    move_aside(path, why);
    errno = EPERM;
    return -1;
  }
  // Reads block as usual from here on.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool read_trusted(const char *path, std::string *out, size_t max) {
  Fd fd(open_trusted(path));
  if (fd.fd < 0) return false;
  // Collected here first, so *out keeps its old value on failure. A file of exactly max bytes is
  // accepted.
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > max) {
      orvane_loginfo(kTag, "%s: larger than %zu bytes, not read", path, max);
      return false;
    }
  }
  *out = std::move(text);
  return true;
}

// More than a query: a file that fails the check is moved aside by open_trusted.
bool is_trusted_file(const char *path) {
  Fd fd(open_trusted(path));
  return fd.fd >= 0;
}

int ensure_trusted_dir(const char *path, mode_t mode) {
  // The worst ordinary case takes all three passes: move a wrong object aside, create the
  // directory, check it.
  for (int attempt = 0; attempt < 3; attempt++) {
    struct stat st;
    if (lstat(path, &st) != 0) {
      if (errno != ENOENT) return -1;
      if (mkdir(path, mode & 07777) != 0 && errno != EEXIST) return -1;
      continue;  // check what is there now (another process may have won)
    }
    if (!trusted_stat(st, true)) {
      move_aside(path, kind_of(st));
      continue;
    }
    // mkdir's mode is cut by the umask: 0755 under umask 077 gives 0700, which chmod corrects.
    if ((st.st_mode & 07777) != (mode & 07777) && chmod(path, mode & 07777) != 0) return -1;
    return 0;
  }
  orvane_loginfo(kTag, "%s: cannot make a directory of ours there", path);
  return -1;
}

const char *private_dir() {
  static const char kDir[] = "/tmp/.service";
  static bool ready = false;
  // Only success is remembered; after a failure the next call tries again.
  if (!ready) ready = ensure_trusted_dir(kDir, 0700) == 0;
  return ready ? kDir : nullptr;
}

namespace {

// Draws names "<dir>/<prefix>XXXXXXXX" until make(name) does not fail with
// EEXIST.  A thousand collisions in a row mean decoys by the thousand, or a
// broken random source: give up then.
template <typename Make>
int draw_unique(const char *dir, const char *prefix, std::string *path, Make make) {
  for (int attempt = 0; attempt < 1000; attempt++) {
    std::string name = std::string(dir) + "/" + prefix + random_suffix();
    int r = make(name);
    if (r >= 0) {
      *path = name;
      return r;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int create_unique(const char *dir, const char *prefix, mode_t mode, std::string *path) {
  return draw_unique(dir, prefix, path, [mode](const std::string &name) {
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    // open's mode passes through the umask, so fchmod sets the exact bits.
    if (fd >= 0 && fchmod(fd, mode & 07777) != 0) {
      int saved = errno;
      close(fd);
      unlink(name.c_str());
      errno = saved == EEXIST ? EPERM : saved;  // never taken for a collision
      return -1;
    }
    return fd;
  });
}

int create_unique_link(const char *target, const char *dir, const char *prefix,
                       std::string *path) {
  return draw_unique(dir, prefix, path, [target](const std::string &name) {
    return symlink(target, name.c_str());
  });
}

PrivateFile::PrivateFile(const char *prefix) {
  const char *dir = private_dir();
  fd.fd = create_unique(dir ? dir : "/tmp", prefix, 0600, &path);
}

PrivateFile::~PrivateFile() {
  if (fd.fd >= 0 && !path.empty()) unlink(path.c_str());
}

// ftruncate leaves the file offset alone: without lseek, text written after an earlier 100 bytes
// would start at byte 100, behind a run of zeros.
bool PrivateFile::rewrite(std::string_view text) {
  return fd.fd >= 0 && ftruncate(fd.fd, 0) == 0 && lseek(fd.fd, 0, SEEK_SET) == 0 &&
         write_all(fd.fd, text);
}

std::string PrivateFile::text() const {
  std::string out;
  char buf[4096];
  ssize_t n;
  // pread leaves the offset used by rewrite untouched; the size gathered so far is the next
  // position, so 10000 bytes are read at 0, 4096 and 8192.
  while (fd.fd >= 0 && (n = pread(fd.fd, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0)
    out.append(buf, static_cast<size_t>(n));
  return out;
}
