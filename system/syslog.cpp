// Service syslog.  syslogd logs to the RAM file (/var/log/messages), or,
// with syslogd_jffs2 1 and no flash write in progress, to
// /jffs/log/messages, keeping two older generations there; with
// syslogd_rem_ip also to that host.  klogd feeds it the kernel's messages.
#include "system/syslog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"

namespace {

const char kTag[] = "syslog";
const char kJffsDir[] = "/jffs/log";
const char kJffsLog[] = "/jffs/log/messages";

// host[:port], as syslogd's -R takes it.
bool valid_remote(const std::string &target) {
  size_t colon = target.rfind(':');
  std::string host = target.substr(0, colon);
  if (colon != std::string::npos && !sv_valid_port(target.substr(colon + 1))) return false;
  return sv_valid_ipaddr(host) || sv_valid_hostname(host);
}

// messages -> messages.old -> messages.old.old, then an empty messages.
bool rotate_persistent_log() {
  if (mkdir_p(kJffsDir, 0700) != 0) return false;
  std::string log = kJffsLog, old = log + ".old";
  std::rename(old.c_str(), (old + ".old").c_str());
  std::rename(log.c_str(), old.c_str());
  int fd = open(kJffsLog, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(kJffsLog);
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

std::vector<std::string> syslogd_argv(const ConfigView &cfg, bool persistent,
                                      std::vector<std::string> *skipped) {
  std::vector<std::string> argv{"syslogd", "-t", "-Z"};
  if (persistent) argv.insert(argv.end(), {"-b", "5"});
  argv.push_back("-L");
  std::string remote = cfg.get("syslogd_rem_ip");
  if (!remote.empty() && valid_remote(remote))
    argv.insert(argv.end(), {"-R", remote});
  else if (!remote.empty())
    skipped->push_back("syslogd_rem_ip \"" + remote + "\" is no host[:port]: no remote log");
  if (persistent) argv.insert(argv.end(), {"-O", kJffsLog});
  return argv;
}

void stop_syslog() {
  stop_process("klogd", "kernel log daemon");
  stop_process("syslogd", "syslog daemon");
  nvram_delstates(syslog_deps());
}

void start_syslog() {
  stop_syslog();
  if (nvram_matchi("syslogd_enable", 0)) return;
  update_timezone();
  bool persistent = nvram_matchi("syslogd_jffs2", 1) && !nvram_matchi("flash_active", 1) &&
                    rotate_persistent_log();
  std::vector<std::string> skipped;
  std::vector<std::string> argv = syslogd_argv(store_view(), persistent, &skipped);
  for (const std::string &why : skipped) orvane_loginfo(kTag, "%s", why.c_str());
  log_eval_argv(argv);
  if (!nvram_matchi("klogd_enable", 0)) log_eval_va("klogd");
}
