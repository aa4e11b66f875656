// Service syslog: the system log daemon (to the RAM log, the persistent log
// on /jffs, and a remote host) and the kernel log daemon.
#pragma once

#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"

void start_syslog();
void stop_syslog();

// The system log daemon's argument vector; persistent: /jffs/log/messages is
// ready for it.  A remote target that is no host[:port] is left out, with
// the reason in skipped.
std::vector<std::string> syslogd_argv(const ConfigView &cfg, bool persistent,
                                      std::vector<std::string> *skipped);
