// The client-bridge relay.  A radio in client-bridge mode cannot bridge
// frames of other hosts over its four-address-less link, so relayd relays
// ARP, DHCP and broadcasts between the radio and its bridge, with the LAN
// address as its own and, unless "<radio>_relayd_gw_auto" is set, a fixed
// gateway.  It runs in the background; with "<radio>_relayd_debug" its
// output goes to the system log.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/daemon_control.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "network/common/lanquery.h"
#include "network/common/wanquery.h"
#include "network/lan/stabridge.h"

namespace {

const char kTag[] = "stabridge";

// An address key's value, checked; null (logged) when it is not an address.
std::optional<Ipv4> address_of(const std::string &key) {
  std::optional<Ipv4> a = Ipv4::parse(nvram_safe_get(key.c_str()));
  if (!a) orvane_loginfo(kTag, "%s is not an address: the relay is not started", key.c_str());
  return a;
}

}  // namespace

void start_stabridge() {
  const char *wet = getWET();
  if (!wet) return;
  std::string radio = wet;
  char bridge[32];
  getBridge(wet, bridge, sizeof bridge);
  std::optional<Ipv4> lan = address_of("lan_ipaddr");
  if (!lan) return;
  std::vector<std::string> argv = {"relayd", "-I", bridge, "-I", radio};
  if (nvram_nmatch("0", "%s_relayd_gw_auto", wet)) {
    std::optional<Ipv4> gw = address_of(radio + "_relayd_gw_ipaddr");
    if (!gw) return;
    argv.insert(argv.end(), {"-G", gw->text()});
  }
  argv.insert(argv.end(), {"-L", lan->text(), "-D", "-B"});
  if (nvram_nmatch("1", "%s_relayd_debug", wet)) {
    // The pipe into the logger is the shell's job; the values stay arguments.
    argv.push_back("-dd");
    argv.insert(argv.begin(), {"sh", "-c", "\"$@\" 2>&1 | /usr/bin/logger", "sh"});
  }
  pid_t pid;
  if (log_eval_argv(argv, nullptr, 0, &pid) != 0)
    orvane_loginfo(kTag, "relayd could not be started");
}

void stop_stabridge() { stop_process("relayd", "Client Bridge Relay Daemon"); }
