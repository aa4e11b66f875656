// The DHCP client: its start and stop, and the events it reports through
// its event script /tmp/dhcpc (a link to /sbin/rc), which arrive here as
// `service dhcpc main <event>` with the lease in the environment.
//
// Events: deconfig (no lease: the WAN keys go to 0.0.0.0), bound and renew
// (a lease: stored; when it differs from the stored one the interface is
// configured and the connection completed), update (values changed within a
// lease: stored only), mbim (a modem's address).  The second client of the
// IPTV VLAN reports to dhcpc_tv.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firewall/firewall.h"
#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/fwquery.h"
#include "network/common/wanstate.h"
#include "network/wan/dhcpc_events.h"
#include "network/wan/wan.h"
#include "network/wan/wan_internal.h"
#include "qos/marks.h"

namespace {

// The command line as logged: the authentication secret is masked.
std::string loggable(const std::vector<std::string> &argv) {
  std::string line;
  for (const std::string &word : argv) {
    if (!line.empty()) line += ' ';
    line += word.rfind("0x5a:", 0) == 0 ? std::string("0x5a:****") : word;
  }
  return line;
}

}  // namespace

void vlan_priority(const char *ifname) {
  eval_va("vconfig", "set_egress_map", ifname, "0", "6");
  eval_va("vconfig", "set_egress_map", ifname, "1", "0");
  insmod("nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter ip6table_mangle "
         "xt_DSCP xt_CLASSIFY");
  // The WAN flag of the mark plan, masked, so the shaper's bits survive.
  const std::string flag = marks::wan_flag();
  const std::vector<std::vector<std::string>> rules = {
      {"PREROUTING", "-i", ifname, "-j", "MARK", "--set-xmark", flag},
      {"POSTROUTING", "-o", ifname, "-j", "MARK", "--set-xmark", flag},
      {"POSTROUTING", "-m", "mark", "--mark", flag, "-j", "CLASSIFY", "--set-class", "0:1"}};
  std::vector<const char *> programs = {"iptables"};
  if (nvram_match("ipv6_enable", "1")) programs.push_back("ip6tables");
  for (const char *program : programs) {
    std::vector<std::vector<std::string>> set = rules;
    if (!std::strcmp(program, "ip6tables"))
      set.push_back({"POSTROUTING", "-o", ifname, "-p", "udp", "--dport", "547", "-j", "CLASSIFY",
                     "--set-class", "0:0"});
    for (const auto &rule : set)
      for (const char *verb : {"-D", "-A"}) {
        std::vector<std::string> argv = {program, "-t", "mangle", verb};
        argv.insert(argv.end(), rule.begin(), rule.end());
        eval_argv(argv, "/dev/null");
      }
  }
}

void start_dhcpc(const char *ifname, const char *pidfile, const char *script) {
  symlink_force("/sbin/rc", DHCPC_SCRIPT);
  for (const char *key : {"wan_get_dns", "wan_gateway", "wan_ipaddr", "wan_netmask", "wan_get_domain"})
    nvram_set(key, "");
  stop_process("udhcpc", "DHCP client");
  if (!ifname || !sv_valid_ifname(ifname)) {
    orvane_loginfo("udhcpc", "not starting the DHCP client: the interface name is not valid");
    return;
  }
  RenderedArgv r = render_dhcpc_argv(store_view(), DhcpcFacts{ifname, pidfile, script});
  for (const std::string &why : r.skipped) orvane_loginfo("udhcpc", "%s", why.c_str());
  const std::vector<std::string> &argv = r.argv;
  if (nvram_match("wan_priority", "1") && isvlan(ifname)) vlan_priority(ifname);
  orvane_loginfo("udhcpc", "%s", loggable(argv).c_str());
  pid_t pid = 0;
  eval_argv(argv, nullptr, 0, &pid);
}

void stop_dhcpc() {
  std::string text = file_to_string(DHCPC_PIDFILE);
  if (text.empty() && !f_exists(DHCPC_PIDFILE)) return;
  if (signal_named_process(text, "udhcpc", SIGTERM, "udhcpc", DHCPC_PIDFILE))
    orvane_loginfo("udhcpc", "udhcp client process successfully stopped");
}

// Shared by both clients: the event name, and the guard against another
// configuration action.  Returns 22 for no or an unknown event, else 0.
static int dhcpc_event_check(int argc, char **argv, const char *service) {
  if (argc < 2 || !argv[1]) return 22;
  const char *event = argv[1];
  bool known = false;
  for (const char *name : {"deconfig", "bound", "renew", "update", "mbim"})
    known = known || std::strstr(event, name);
  if (!known) return 22;
  wait_for_other_action(service, event);
  return 0;
}

int dhcpc_main(int argc, char **argv) {
  if (int rc = dhcpc_event_check(argc, argv, "dhcpc")) return rc;
  const char *event = argv[1];
  if (std::strstr(event, "deconfig")) {
    airbag_setpostinfo("dhcpc deconfig");
    return dhcpc_deconfig();
  }
  if (std::strstr(event, "bound")) {
    airbag_setpostinfo("dhcpc bound");
    return dhcpc_bound();
  }
  if (std::strstr(event, "renew")) {
    airbag_setpostinfo("dhcpc renew");
    return dhcpc_bound();
  }
  if (std::strstr(event, "update")) {
    airbag_setpostinfo("dhcpc update");
    return dhcpc_update();
  }
  airbag_setpostinfo("dhcpc renew");
  stop_firewall();
  wan_done(nvram_safe_get("wan_ifname"));
  nvram_set("dhcpc_done", "1");
  return 0;
}

int dhcpc_tv_main(int argc, char **argv) {
  if (int rc = dhcpc_event_check(argc, argv, "dhcpc_tv")) return rc;
  const char *event = argv[1];
  if (std::strstr(event, "deconfig")) return 0;
  if (!std::strstr(event, "bound") && !std::strstr(event, "renew") && !std::strstr(event, "update"))
    return 22;
  return dhcpc_tv_configure();
}
