// The VNC repeater.  A start stops it first, then (when it is on) opens its
// ports to the WAN for as long as it runs, if the configuration asks for
// that, writes its file and starts it; a stop closes the ports again.  The
// firewall keeps the same ports open in every rule set it builds
// (vncrepeater_input_rules).
#include "services/vncrepeater/vncrepeater.h"

#include <string>
#include <vector>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/service_ops.h"
#include "network/common/wanquery.h"

namespace {

const char kIni[] = "/tmp/vncrepeater.ini";
const char *const kPorts[] = {"5900", "5500"};  // viewers, servers

bool wan_access(const ConfigView &config) {
  return config.on("vncr_enable") && config.on("vncr_wan");
}

std::vector<std::string> port_rule(const char *op, const char *wan, const char *port) {
  return {"iptables", op, "INPUT", "-p", "tcp", "-i", wan, "--dport", port, "-j", "ACCEPT"};
}

void open_wan_ports() {
  char wan[32];
  if (!*safe_get_wan_face(wan)) return;
  for (const char *port : kPorts) eval_argv(port_rule("-I", wan, port), "/dev/null");
}

// Deletes every copy, the firewall's as well: a rule of a repeater that is
// off or closed to the WAN must not outlive it until the next firewall build.
void close_wan_ports() {
  char wan[32];
  if (!*safe_get_wan_face(wan)) return;
  for (const char *port : kPorts)
    for (int copies = 0; copies < 4; ++copies)
      if (eval_argv(port_rule("-D", wan, port), "/dev/null") != 0) break;
}

}  // namespace

std::vector<const char *> vncrepeater_input_rules(const ConfigView &config) {
  if (!wan_access(config)) return {};
  return {"-p tcp -i %i --dport 5900 -j %t", "-p tcp -i %i --dport 5500 -j %t"};
}

std::string vncrepeater_ini() {
  std::string ini;
  for (const char *l :
       {"[general]", "viewerport=5900", "serverport=5500", "ownipaddress=0.0.0.0",
        "maxsessions=100", "runasuser=root", "allowedmodes=3", "logginglevel=1", "[mode1]",
        "allowedmode1serverport=0", "requirelistedserver=0", "srvListAllow0=0.0.0.0", "[mode2]",
        "requirelistedid=0", "[eventinterface]", "useeventinterface=false"})
    ini.append(l).push_back('\n');
  return ini;
}

void start_vncrepeater() {
  stop_vncrepeater();
  if (!nvram_matchi("vncr_enable", 1)) return;
  if (wan_access(store_view())) open_wan_ports();
  if (write_file_if_changed(kIni, vncrepeater_ini(), 0644) < 0) return;
  pid_t pid;
  const char *argv[] = {"repeater", kIni, nullptr};
  if (_evalpid(argv, nullptr, 0, &pid) == 0)
    orvane_loginfo("vncrepeater", "daemon successfully started");
}

void stop_vncrepeater() {
  close_wan_ports();
  stop_process("repeater", "daemon");
  nvram_delstates(vncrepeater_deps());
}
