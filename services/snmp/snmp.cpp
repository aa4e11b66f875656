// The SNMP agent.  The file always goes to /tmp/snmpd.conf; the agent is
// started on the file getdefaultconfig names, which is the administrator's
// own /jffs/etc/snmpd.conf when there is one (never overwritten here).  The
// file holds the write community: it is private to root.
#include "services/snmp/snmp.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"

namespace {

const char kConf[] = "/tmp/snmpd.conf";

// snmpd reads at most 255 bytes of a token (longer ones make the line an
// error), and a community is one word: after a blank (or inside quotes,
// which the agent's tokenizer honours) come the source and the view the
// community is restricted to.
constexpr size_t kMaxToken = 255;

// Why the value cannot stand in its line, or nullptr.
const char *unusable(const char *directive, const char *v) {
  if (has_control_chars(v)) return "control characters";
  if (std::strlen(v) > kMaxToken) return "longer than 255 bytes";
  if (std::strstr(directive, "community") && std::strpbrk(v, " \"'")) return "not one word";
  return nullptr;
}

}  // namespace

Rendered render_snmpd_conf(const ConfigView &config) {
  static const struct {
    const char *directive, *key;
  } kLines[] = {
      {"syslocation", "snmpd_syslocation"}, {"syscontact", "snmpd_syscontact"},
      {"sysname", "snmpd_sysname"},         {"rocommunity", "snmpd_rocommunity"},
      {"rwcommunity", "snmpd_rwcommunity"},
  };
  Rendered r;
  for (const auto &l : kLines) {
    const char *v = config.get(l.key);
    if (!*v) continue;
    if (const char *why = unusable(l.directive, v))
      r.skip(std::string(l.key) + ": " + why + ", the " + l.directive + " line is left out");
    else
      r.line(std::string(l.directive) + " " + v);
  }
  r.line("sysservices 9");
  r.line("pass_persist .1.3.6.1.4.1.2021.255 /etc/wl_snmpd.sh");
  return r;
}

void start_snmp() {
  char path[64];
  getdefaultconfig("snmp", path, sizeof path, "snmpd.conf");
  if (nvram_matchi("snmpd_enable", 0)) {
    stop_snmp();
    return;
  }
  Rendered conf = render_snmpd_conf(store_view());
  log_skips("snmpd", conf);
  if (write_file_if_changed(kConf, conf.text, 0600) < 0) {
    perror(kConf);
    return;
  }
  if (reload_daemon("snmpd") == 0 || !*path) return;
  const char *argv[] = {"snmpd", "-c", path, nullptr};
  _log_evalpid(argv, nullptr, 0, nullptr);
}

void stop_snmp() {
  stop_process("snmpd", "daemon");
  nvram_delstates(snmp_deps());
}

void restart_snmp() { start_snmp(); }
