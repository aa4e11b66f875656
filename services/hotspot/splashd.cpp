// Service splashd: the splash page, nodogsplash.  A start stores the
// defaults of unset keys, writes /tmp/nodogsplash.conf and starts the daemon
// on the file in use (the administrator's /jffs/etc/nodogsplash.conf when
// there is one).  The firewall build stops and starts it after every load,
// as the daemon's own rules go with the old rule set.
#include <cstdio>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "services/hotspot/hotspot.h"

namespace {

const char kTag[] = "nodogsplash";
const char kConf[] = "/tmp/nodogsplash.conf";

void store_defaults() {
  for (const SplashDefault &d : splash_defaults())
    nvram_default_get(d.key, d.value ? d.value : nvram_safe_get("lan_ifname"));
}

}  // namespace

void start_splashd() {
  if (!nvram_matchi("ND_enable", 1)) return;
  insmod("ifb ipt_mark ipt_mac xt_mark xt_mac");
  store_defaults();
  Rendered conf = render_nodogsplash_conf(store_view());
  log_skips(kTag, conf);
  if (write_file_if_changed(kConf, conf.text, 0644) < 0) std::perror(kConf);
  char path[128];
  getdefaultconfig("nodogsplash", path, sizeof path, "nodogsplash.conf");
  int rc = log_eval_va("nodogsplash", "-c", path);
  if (rc == 0)
    orvane_loginfo(kTag, "nocatsplash daemon successfully started");
  else
    orvane_loginfo(kTag, "nocatsplash daemon did not start (exit status %d)", rc);
}

void stop_splashd() { stop_process("nodogsplash", "nodogsplash daemon"); }
