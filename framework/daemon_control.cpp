// Stopping and reloading daemons by process name.
//
// stop_process sends SIGTERM to every process of the name, waits up to two
// seconds for them to go, then sends SIGKILL to what is left.  After the kill
// it waits a little longer (a process in uninterruptible sleep takes time to
// die) and says in the log whether the daemon is really gone.
#include <signal.h>
#include <unistd.h>

#include "framework/platform/nvram.h"
#include "framework/platform/shutils.h"
#include "framework/services.h"

namespace {

constexpr useconds_t POLL_INTERVAL = 100000;  // 100 ms between checks
constexpr int TERM_CHECKS = 21;               // 20 sleeps: 2 s
constexpr int KILL_CHECKS = 11;               // 10 sleeps: 1 s

// True when no process of the name is left after at most checks looks.
bool wait_gone(const char *name, int checks) {
  for (int i = 0; i < checks; i++) {
    if (pidof(name) <= 0) return true;
    if (i < checks - 1) usleep(POLL_INTERVAL);
  }
  return false;
}

}  // namespace

int stop_process(const char *name, const char *description) {
  if (nvram_matchi("console_debug", 1)) orvane_loginfo(name, "%s trying to stop", description);
  if (pidof(name) <= 0) return 0;
  killall(name, SIGTERM);
  wait_gone(name, TERM_CHECKS);
  if (pidof(name) > 0) {
    orvane_loginfo(name, "%s hanging, send SIGKILL", description);
    killall(name, SIGKILL);
    if (!wait_gone(name, KILL_CHECKS)) {
      orvane_loginfo(name, "%s still running after SIGKILL", description);
      return 1;
    }
  }
  orvane_loginfo(name, "%s successfully stopped", description);
  return 1;
}

int reload_daemon(const char *name) {
  pid_t pid = pidof(name);
  if (pid <= 0) return -1;
  kill(pid, SIGHUP);
  orvane_loginfo(name, "config reloaded");
  return 0;
}
