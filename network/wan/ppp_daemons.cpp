// The small services around the PPP sessions: the redial daemon, the
// force-to-dial trigger of dial-on-demand links, the activity daemon, the
// completion of a demand link, and the session files of each protocol.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "network/common/wanquery.h"
#include "network/common/wanstate.h"
#include "network/wan/ppp.h"
#include "network/wan/wan.h"
#include "network/wan/wan_internal.h"

namespace {

// Seconds. Used when ppp_redialperiod is empty, unreadable or outside 1 second to 365 days.
constexpr long kRedialPeriodDefault = 30;

// The interface's own (or its peer's) address: four tries one second apart,
// perror(ifname) after each failure but the last.
bool read_address(const char *ifname, bool peer, char *out, size_t size) {
  for (int i = 0; i < 4; i++) {
    bool ok = peer ? get_peer_addr(ifname, out, size) != nullptr
                   : getifaddr(out, size, ifname, AF_INET, 0) != nullptr;
    if (ok) return true;
    // No pause follows the last try, so a failing call sleeps three seconds in total.
    if (i < 3) {
      perror(ifname);
      sleep(1);
    }
  }
  return false;
}

// The files each protocol's sessions write (every one holding a secret or
// telling a daemon what to dial).
struct SessionFiles {
  const char *proto;
  // Slots a protocol does not fill are null, so each loop over the array tests the pointer before
  // using it.
  const char *files[5];
};
constexpr SessionFiles kSessionFiles[] = {
    {"pppoe", {PPPOE_OPTIONS}},
    {"pppoe_dual", {PPPOE_OPTIONS}},
    {"pptp", {PPTP_OPTIONS, PAP_SECRETS, CHAP_SECRETS}},
    {"l2tp", {L2TP_OPTIONS, XL2TPD_CONF, PAP_SECRETS, CHAP_SECRETS}},
    {"heartbeat", {BPALOGIN_CONF}},
};

// An unlisted protocol owns nothing, so for it forget_other_ppp_files removes every file in the
// table.
bool owned_by(const char *proto, const char *file) {
  for (const SessionFiles &s : kSessionFiles)
    if (!std::strcmp(s.proto, proto))
      for (const char *f : s.files)
        if (f && !std::strcmp(f, file)) return true;
  return false;
}

}  // namespace

// A name from getSTA() is returned as it is and wins over wan_ifname, which is checked first. An
// empty result means no usable interface, so callers have to test for it.
std::string ppp_link_interface() {
  const char *sta = getSTA();
  if (sta) return sta;
  const char *port = nvram_safe_get("wan_ifname");
  return sv_valid_ifname(port) ? port : "";
}

void start_listen() {
  const char *lan = nvram_safe_get("lan_ifname");
  if (!sv_valid_ifname(lan)) {
    orvane_loginfo("wan", "lan_ifname is not a valid interface name: no activity daemon");
    return;
  }
  pid_t pid = 0;
  const char *argv[] = {"listen", lan, nullptr};
  _evalpid(argv, nullptr, 0, &pid);
}

void complete_demand_link(const char *ifname, const char *ip_key, const char *mask_key,
                          const char *gateway_key) {
  // Stops at the first success. After six failures the code still goes on to wan_done().
  for (int i = 0; i < 6 && ifconfig(ifname, IFUP, nullptr, nullptr) != 0; i++) sleep(1);
  char ip[64];
  // A failed read leaves the key with its earlier value, here and for the gateway below.
  if (read_address(ifname, false, ip, sizeof ip)) nvram_set(ip_key, ip);
  nvram_set(mask_key, "255.255.255.255");
  if (read_address(ifname, true, ip, sizeof ip)) nvram_set(gateway_key, ip);
  wan_done(ifname);
}

int note_ppp_link(const std::string &name) {
  // Cleared so that a failure which sets no errno, such as a PPP directory owned by someone else,
  // is returned as EACCES and not as a stale code. The code is saved before perror() can change
  // it.
  errno = 0;
  if (ensure_ppp_dir() && append_file(PPP_LINK_FILE, name + "\n", 0644) == 0) return 0;
  int error = errno ? errno : EACCES;
  perror(PPP_LINK_FILE);
  return error;
}

// Ownership is asked per file, not per table row, because protocols share files. For "pptp" the
// l2tp row loses L2TP_OPTIONS and XL2TPD_CONF but keeps both secrets files, which pptp also lists.
void forget_other_ppp_files(const char *proto) {
  for (const SessionFiles &s : kSessionFiles)
    for (const char *f : s.files)
      if (f && !owned_by(proto, f)) unlink(f);
}

void start_redial() {
  if (pidof("redial") > 0) stop_redial();
  if (!ensure_ppp_dir()) return;
  symlink_force("/sbin/redial", PPP_DIR "/redial");
  long period = store_view().get_int("ppp_redialperiod", 1, 86400L * 365, -1);
  if (period < 0) {
    // An empty key takes the default silently; only a value that was set and refused is logged.
    if (!nvram_empty("ppp_redialperiod"))
      orvane_loginfo("ppp_redial", "ppp_redialperiod is not a number of seconds: %ld used", kRedialPeriodDefault);
    period = kRedialPeriodDefault;
  }
  std::string seconds = std::to_string(period);
  const char *argv[] = {PPP_DIR "/redial", seconds.c_str(), nullptr};
  pid_t pid = 0;
  orvane_logstart("ppp_redial", _evalpid(argv, nullptr, 0, &pid));
}

void start_force_to_dial() {
  std::string gateway = nvram_safe_get("wan_gateway");
  sleep(1);
  if (nvram_match("wan_proto", "l2tp")) {
    l2tp_connect(nvram_safe_get("l2tp_server_name"));
  } else if (nvram_match("wan_proto", "heartbeat")) {
    start_heartbeat(0);
  } else if (sv_valid_ipaddr(gateway)) {
    // A packet towards the placeholder gateway makes pppd dial.
    const char *argv[] = {"ping", "-c", "1", gateway.c_str(), nullptr};
    _evalpid(argv, nullptr, 3, nullptr);
  } else {
    orvane_loginfo("wan", "wan_gateway is not an address: nothing to dial towards");
  }
}
