// The firewall lock: serialises builds, the teardown and the schedule
// switches.  It lives in the program's private directory (fw_lock there),
// where nobody but root can make, hold or replace it: in /tmp anyone could
// hold it to delay every build, or put a directory there to make builds run
// without it.  The file appears atomically (linked into place already
// holding "L" and an flock), so that a waiter can tell a live holder (flock
// held) from a lock left behind by a build that died.  A live holder is
// waited for at most ten seconds, then the lock is taken over; a holder only
// ever removes the lock file it created itself.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "firewall/firewall_internal.h"
#include "framework/platform/files/trusted.h"

namespace {

std::string lock_path;  // "" when there is no private directory
int held_fd = -1;
ino_t held_ino = 0;
dev_t held_dev = 0;

// A fresh lock file, flocked, under a private name.
int make_candidate(std::string &path) {
  path = lock_path + "." + std::to_string(getpid());
  unlink(path.c_str());
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (write(fd, "L", 1) != 1 || flock(fd, LOCK_EX) != 0) {
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  return fd;
}

void hold(int fd) {
  struct stat st {};
  fstat(fd, &st);
  held_fd = fd, held_ino = st.st_ino, held_dev = st.st_dev;
}

enum class Try { Taken, Busy, Impossible };

Try try_take(bool replace) {
  std::string cand;
  int fd = make_candidate(cand);
  if (fd < 0) return Try::Impossible;
  int rc = replace ? rename(cand.c_str(), lock_path.c_str()) : link(cand.c_str(), lock_path.c_str());
  int err = errno;
  if (!replace) unlink(cand.c_str());
  if (rc == 0) {
    hold(fd);
    return Try::Taken;
  }
  close(fd);
  if (replace) unlink(cand.c_str());
  return err == EEXIST ? Try::Busy : Try::Impossible;
}

// The lock file exists but nobody holds its flock: its build is gone.  Takes
// it over while holding the old file's flock, so that two waiters cannot both
// do so.
bool take_abandoned() {
  int fd = open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool taken = false;
  struct stat old {
  }, now{};
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &old) == 0 && stat(lock_path.c_str(), &now) == 0 &&
      old.st_ino == now.st_ino && old.st_dev == now.st_dev)
    taken = try_take(true) == Try::Taken;
  close(fd);
  return taken;
}

}  // namespace

void lock_firewall() {
  if (held_fd >= 0) return;
  const char *dir = private_dir();
  if (!dir) {
    fw_log("no private directory for the lock: building without it");
    return;
  }
  lock_path = std::string(dir) + "/fw_lock";
  // Ten seconds of patience, looked at ten times a second.
  for (int look = 0; look <= 100; ++look) {
    Try t = try_take(false);
    if (t == Try::Taken) return;
    if (t == Try::Impossible) {
      fw_log("cannot create %s: building without the lock", lock_path.c_str());
      return;
    }
    if (take_abandoned()) return;
    if (look < 100) usleep(100 * 1000);
  }
  fw_log("%s still held after 10 seconds: taking it over", lock_path.c_str());
  if (try_take(true) != Try::Taken)
    fw_log("cannot create %s: building without the lock", lock_path.c_str());
}

void unlock_firewall() {
  if (held_fd < 0) return;
  struct stat st {};
  if (stat(lock_path.c_str(), &st) == 0 && st.st_ino == held_ino && st.st_dev == held_dev)
    unlink(lock_path.c_str());
  close(held_fd);
  held_fd = -1;
}
