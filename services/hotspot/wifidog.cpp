// Service wifidog: the gateway to an outside authentication server.  A start
// writes /tmp/wifidog/wifidog.conf (0600: it may hold the server's password),
// starts the daemon and lets the gateway's clients reach the server before
// they log in: one FORWARD accept, removed before it is inserted so that
// repeated starts keep one copy.
#include <cstdio>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanquery.h"
#include "services/hotspot/hotspot.h"

namespace {

const char kTag[] = "wifidog";
const char kDir[] = "/tmp/wifidog";
const char kConf[] = "/tmp/wifidog/wifidog.conf";

// The authentication server is reached from the gateway's interface before
// login.  Both values go to iptables: an interface name, and a host name or
// address.
void allow_auth_server() {
  std::string ifname = nvram_safe_get("wd_iface"), host = nvram_safe_get("wd_hostname");
  if (!sv_valid_ifname(ifname) || !(Ipv4::parse(host) || sv_valid_hostname(host))) {
    orvane_loginfo(kTag, "wd_iface or wd_hostname is not valid: no FORWARD accept for the "
                         "authentication server");
    return;
  }
  eval_va_silence("iptables", "-D", "FORWARD", "-i", ifname, "-d", host, "-j", "ACCEPT");
  eval_va("iptables", "-I", "FORWARD", "-i", ifname, "-d", host, "-j", "ACCEPT");
}

}  // namespace

void start_wifidog() {
  if (!nvram_matchi("wd_enable", 1)) return;
  insmod("ipt_mark ipt_mac xt_mark xt_mac");
  if (ensure_trusted_dir(kDir, 0744) != 0) std::perror(kDir);
  char face[32];
  Rendered conf = render_wifidog_conf(store_view(), {safe_get_wan_face(face)});
  log_skips(kTag, conf);
  if (write_file_if_changed(kConf, conf.text, 0600) < 0) std::perror(kConf);
  log_eval_va("wifidog", "-c", kConf);
  allow_auth_server();
}

void stop_wifidog() { stop_process("wifidog", "daemon"); }
