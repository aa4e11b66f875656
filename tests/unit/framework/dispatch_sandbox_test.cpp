// stop_process and reload_daemon on processes this test starts.  They signal
// by name, so they run only inside the sandbox (tests/system/dispatch_daemon_api.sh
// runs them there); anywhere else they skip.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/shutils.h"
#include "tests/unit/support/helpers_sandbox.h"

namespace {

// A shell running script, under the process name name.
pid_t start_named(const char *name, const char *script) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", name, "-c", script, static_cast<char *>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 50 && pidof(name) != pid; i++) usleep(20000);
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

TEST(DispatchSandbox, ReloadDaemon) {
  REQUIRE_SANDBOX();
  EXPECT_EQ(reload_daemon("dispatch-no-such-daemon"), -1);
  unlink("/tmp/dispatch-hup");
  unlink("/tmp/dispatch-hup-ready");
  pid_t pid = start_named("dispatch-hup-probe",
                          "trap 'echo hup >/tmp/dispatch-hup; exit 0' HUP; "
                          ": >/tmp/dispatch-hup-ready; while :; do sleep 0.05; done");
  ASSERT_EQ(pidof("dispatch-hup-probe"), pid);
  // The name shows from the exec on; the trap only once the shell has read
  // it (a slow or emulated machine shows the gap).
  for (int i = 0; i < 250 && access("/tmp/dispatch-hup-ready", F_OK) != 0; i++) usleep(20000);
  EXPECT_EQ(reload_daemon("dispatch-hup-probe"), 0);
  int status = wait_status(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in("/tmp/dispatch-hup");
  std::string word;
  in >> word;
  EXPECT_EQ(word, "hup");
}

TEST(DispatchSandbox, StopProcessResult) {
  REQUIRE_SANDBOX();
  EXPECT_EQ(stop_process("dispatch-no-such-daemon", "daemon"), 0);
  pid_t pid = start_named("dispatch-stop-probe", "while :; do sleep 0.05; done");
  ASSERT_EQ(pidof("dispatch-stop-probe"), pid);
  EXPECT_EQ(stop_process("dispatch-stop-probe", "daemon"), 1);
  int status = wait_status(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(stop_process("dispatch-stop-probe", "daemon"), 0);
}

}  // namespace
