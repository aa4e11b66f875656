// The telnet daemon: plain telnetd, whose logins check the account files
// written by mkfiles.
#include "framework/daemon_control.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "services/remote_login/remote_login.h"
#include "system/accounts.h"

void stop_telnetd() {
  stop_process("telnetd", "daemon");
  nvram_delstates(telnetd_deps());
}

void start_telnetd() {
  stop_telnetd();
  if (nvram_matchi("telnetd_enable", 0) || factory_credentials(store_view())) return;
  pid_t pid;
  log_eval_argv({"telnetd"}, nullptr, 0, &pid);
}
