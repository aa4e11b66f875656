// The routing suite's service: for each word of "wk_mode" the files of its
// daemon (zebra.conf with each), then the watchdog watchquagga, which starts
// zebra and the protocol daemons and restarts any that dies.  The WAN
// completion stops and starts the service at every new WAN address, so the
// generated files follow the addresses.
//
// The files may hold passwords (the stored texts, the daemons' own
// "password" lines): they are written private to root.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/daemon_control.h"
#include "framework/platform/board/board.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanquery.h"
#include "services/routing/routing.h"
#include "services/routing/routing_internal.h"

namespace {

const char kTag[] = "zebra";
const mode_t kPrivate = 0600;

void add_names(std::vector<std::string> &into, const std::vector<std::string> &names) {
  for (const std::string &n : names)
    if (sv_valid_ifname(n) && std::find(into.begin(), into.end(), n) == into.end())
      into.push_back(n);
}

// Writes one file of the suite; 0 or the system error number (reported
// with the path).
int write_routing_file(const char *path, const Rendered &r) {
  log_skips(kTag, r);
  if (write_file_if_changed(path, r.text, kPrivate) >= 0) return 0;
  int error = errno ? errno : EIO;
  perror(path);
  return error;
}

int write_zebra_conf() {
  return write_routing_file("/tmp/zebra.conf", render_zebra_conf(store_view()));
}

int write_daemon_conf(RoutingDaemon d, const RoutingFacts &facts) {
  std::string path = std::string("/tmp/") + routing_daemon_name(d) + ".conf";
  return write_routing_file(path.c_str(), render_routing_conf(d, store_view(), facts));
}

// zebra.conf and the daemon's file; 0 when both were written.
int write_suite_files(RoutingDaemon d, const RoutingFacts &facts) {
  int zebra = write_zebra_conf();
  if (zebra != 0 && d == RoutingDaemon::Ospfd) return zebra;
  int own = write_daemon_conf(d, facts);
  return zebra ? zebra : own;
}

// The daemon a word of "wk_mode" selects, or false.
bool daemon_of(const std::string &word, RoutingDaemon *d) {
  if (word == "ospf")
    *d = RoutingDaemon::Ospfd;
  else if (word == "ospf6")
    *d = RoutingDaemon::Ospf6d;
  else if (word == "bgp")
    *d = RoutingDaemon::Bgpd;
  else if (word == "router")
    *d = RoutingDaemon::Ripd;
  else
    return false;
  return true;
}

}  // namespace

RoutingFacts collect_routing_facts() {
  RoutingFacts f;
  char names[4096];
  add_names(f.interfaces, split_words(getIfLists(names, sizeof names)));
  add_names(f.interfaces, interface_names("ppp"));
  add_names(f.interfaces, interface_names("tun"));
  add_names(f.bridges, split_words(getIfListB(names, sizeof names, nullptr, 1, 1, 1)));
  char face[32];
  f.wan_face = safe_get_wan_face(face);
  f.wan_ipaddr = get_wan_ipaddr();
  f.radios = getdevicecount();
  return f;
}

int write_ospfd_conf() { return write_suite_files(RoutingDaemon::Ospfd, collect_routing_facts()); }

void start_zebra() {
  RoutingFacts facts = collect_routing_facts();
  std::vector<std::string> daemons;
  for (const std::string &word : split_words(nvram_safe_get("wk_mode"))) {
    RoutingDaemon d;
    if (!daemon_of(word, &d)) continue;
    bool gated = d == RoutingDaemon::Bgpd || d == RoutingDaemon::Ripd;
    if (gated && !rip_gate_open(store_view())) {
      if (d == RoutingDaemon::Ripd) std::fputs("zebra disabled.\n", stderr);
      continue;
    }
    if (write_suite_files(d, facts) == 0) daemons.push_back(routing_daemon_name(d));
  }
  if (daemons.empty()) return;
  std::vector<std::string> argv = watchdog_argv(daemons);
  std::vector<const char *> args;
  for (const std::string &a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  orvane_loginfo(kTag, "(%s) successfully initiated", format_command_line(args.data()).c_str());
  int rc = eval_argv(argv);
  if (rc != 0) orvane_loginfo(kTag, "watchquagga exited with status %d", rc);
}

void stop_zebra() {
  for (const char *name : {"watchquagga", "zebra", "ripd", "ospfd", "ospf6d", "bgpd"})
    stop_process(name, "daemon");
}
