// Stopping and reloading daemons by process name.
//
// stop_process sends SIGTERM to every process of the name, waits up to two
// seconds for them to go, then sends SIGKILL to what is left.  After the kill
// it waits a little longer (a process in uninterruptible sleep takes time to
// die) and says in the log whether the daemon is really gone.
//
// A process counts as gone only once it no longer exists or is a zombie: an
// exiting process drops its argument vector (and so its name in /proc)
// before it closes its files, and a daemon started again at that moment
// would find its sockets still bound ("Address already in use").
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"

namespace {

constexpr useconds_t POLL_INTERVAL = 100000;  // 100 ms between checks
constexpr int TERM_CHECKS = 21;               // 20 sleeps: 2 s
constexpr int KILL_CHECKS = 11;               // 10 sleeps: 1 s

// Gone, or a zombie: either way it holds no files any more.
bool exited(pid_t pid) {
  std::string stat = file_to_string(("/proc/" + std::to_string(pid) + "/stat").c_str());
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  char state = stat[close + 2];
  return state == 'Z' || state == 'X' || state == 'x';
}

bool all_gone(const char *name, const std::vector<pid_t> &signalled) {
  return pidof(name) <= 0 && std::all_of(signalled.begin(), signalled.end(), exited);
}

// True when no process of the name is left, and every one signalled has
// exited, after at most checks looks.
bool wait_gone(const char *name, const std::vector<pid_t> &signalled, int checks) {
  for (int i = 0; i < checks; i++) {
    if (all_gone(name, signalled)) return true;
    if (i < checks - 1) usleep(POLL_INTERVAL);
  }
  return false;
}

void add_pids(std::vector<pid_t> &into, const std::vector<pid_t> &more) {
  for (pid_t p : more)
    if (std::find(into.begin(), into.end(), p) == into.end()) into.push_back(p);
}

}  // namespace

int stop_process(const char *name, const char *description) {
  if (nvram_matchi("console_debug", 1)) orvane_loginfo(name, "%s trying to stop", description);
  std::vector<pid_t> signalled = pids_of(name);
  if (signalled.empty()) return 0;
  killall(name, SIGTERM);
  if (!wait_gone(name, signalled, TERM_CHECKS)) {
    if (pidof(name) > 0) {
      orvane_loginfo(name, "%s hanging, send SIGKILL", description);
      add_pids(signalled, pids_of(name));
      killall(name, SIGKILL);
    }
    if (!wait_gone(name, signalled, KILL_CHECKS)) {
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
