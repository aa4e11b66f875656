// stop_firewall empties the IPv4 tables; start_sfe/stop_sfe switch the
// forwarding fast path, which bypasses the filter and the queues.
#include <string>

#include "firewall/firewall.h"
#include "firewall/firewall_internal.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "network/common/fwquery.h"
#include "network/common/wanquery.h"
#include "qos/qos.h"

namespace {

// Written by both start_sfe and stop_sfe, so the two must agree on the path.
const char kNssRedirect[] = "/proc/sys/dev/nss/general/redirect";

// Unloads the modules of the list that are loaded; the rest would only cost
// an rmmod that fails (every build runs through here).
void unload(const char *list) {
  for (const auto &name : split_words(list)) {
    std::string sys = name;
    // Sysfs spells module names with underscores, so shortcut-fe-ipv6 is looked up as
    // /sys/module/shortcut_fe_ipv6/initstate, while rmmod still gets the name as listed. Code
    // built into the kernel has no initstate and is passed over.
    for (char &c : sys)
      if (c == '-') c = '_';
    if (f_exists(("/sys/module/" + sys + "/initstate").c_str())) rmmod(name.c_str());
  }
}

void stop_engines() {
  // List order is unload order: fast-classifier uses the shortcut-fe modules, and the kernel
  // refuses to remove a module still in use.
  unload("fast-classifier shortcut-fe-ipv6 shortcut-fe");
  // Both front ends stop before defunct_all drops the tracked connections; the other way round,
  // new ones could be accelerated in between.
  writeproc("/sys/kernel/debug/ecm/front_end_ipv4_stop", "1");
  writeproc("/sys/kernel/debug/ecm/front_end_ipv6_stop", "1");
  writeproc("/sys/kernel/debug/ecm/ecm_db/defunct_all", "1");
}

// Reverse of the load order in start_sfe. Callers run stop_engines first when ecm may be active.
void unload_ecm() { unload("ecm hyfi-bridging qca-nss-sfe"); }

void clear_nat_aliases(const std::string &wan_face) {
  if (!sv_valid_ifname(wan_face)) return;
  int n = 0;
  // Only the number of words counts: two entries on vlan2 clear vlan2:0 and vlan2:1.
  for (const auto &word : split_words(nvram_safe_get("forward_ip"))) {
    (void)word;
    eval_va("ifconfig", wan_face + ":" + std::to_string(n++), "0.0.0.0");
  }
}

// With the tables empty, the WAN side stays closed to new connections until
// the next build: the WAN code tears down on every address change.
void guard_wan_side(const std::string &wan_face) {
  FwFacts facts;
  facts.wan_face = wan_face;
  facts.gateway = has_gateway();
  FwRuleset guard = render_wan_guard(store_view(), facts);
  for (const std::string &why : guard.skipped) fw_log("%s", why.c_str());
  for (const RuleLine &l : guard.lines) {
    // The rule text is split at blanks and run without a shell, so no argument in it may contain a
    // blank or rely on quoting.
    std::vector<std::string> argv = split_words(l.text);
    argv.insert(argv.begin(), "iptables");
    eval_argv(argv);
  }
}

}  // namespace

// Turns off every engine whatever the sfe setting says, since the setting may have changed after
// the running one was started.
void stop_sfe() {
  stop_engines();
  writeproc(kNssRedirect, "0");
  unload_ecm();
  writeproc("/proc/ctf", "0");
  orvane_loginfo("sfe", "shortcut forwarding engine successfully stopped");
}

// Each mode switches the competing engines off before enabling its own; a value outside 1 to 5, or
// none, leaves all of them off.
void start_sfe() {
  std::string mode = nvram_safe_get("sfe");
  if (mode == "1") {
    eval_va("modprobe", "ipv6");
    insmod("shortcut-fe shortcut-fe-ipv6 fast-classifier");
    writeproc("/proc/ctf", "0");
    writeproc("/sys/kernel/debug/ecm/front_end_ipv4_stop", "1");
    writeproc("/sys/kernel/debug/ecm/front_end_ipv6_stop", "1");
    writeproc("/sys/kernel/debug/ecm/ecm_db/defunct_all", "1");
    unload_ecm();
    writeproc("/sys/fast_classifier/skip_to_bridge_ingress", "1");
    writeproc(kNssRedirect, "0");
    orvane_loginfo("sfe", "shortcut (SFE) forwarding engine successfully started");
  } else if (mode == "2") {
    stop_engines();
    unload_ecm();
    writeproc("/proc/ctf", "1");
    writeproc(kNssRedirect, "0");
    orvane_loginfo("ctf", "fast path (CTF) forwarding successfully started");
  } else if (mode == "3" || mode == "4" || mode == "5") {
    unload("fast-classifier shortcut-fe-ipv6 shortcut-fe");
    writeproc("/proc/ctf", "0");
    eval_va("insmod", "qca-nss-sfe");
    insmod("hyfi-bridging");
    // A load-time parameter: an ecm that is already loaded keeps its old selection. Mode 3 passes
    // 1, mode 4 passes 2 and mode 5 passes 4.
    const char *selection = mode == "3" ? "1" : mode == "4" ? "2" : "4";
    eval_va("insmod", "ecm", std::string("front_end_selection=") + selection);
    writeproc(kNssRedirect, mode == "4" ? "0" : "1");
    orvane_loginfo("ecm-nss", "%s",
                   mode == "3"
                       ? "Enhanced Connection Manager (ECM) forwarding engine successfully started"
                   : mode == "4" ? "shortcut (NSS-SFE) forwarding engine successfully started"
                                 : "Enhanced Connection Manager (ECM+NSS-SFE) forwarding engine "
                                   "successfully started");
  } else {
    stop_engines();
    writeproc(kNssRedirect, "0");
    unload_ecm();
    writeproc("/proc/ctf", "0");
  }
}

void stop_firewall() {
  lock_firewall();
  stop_qos();
  eval_va("iptables", "-t", "raw", "-F");
  // With sfe at 0 this is skipped, but the last branch of start_sfe below does the same switching
  // off.
  if (!nvram_match("sfe", "0")) stop_sfe();
  eval_va("iptables", "-F");
  eval_va("iptables", "-t", "nat", "-F");
  eval_va("iptables", "-t", "mangle", "-F");
  char face[64] = "";
  safe_get_wan_face(face);
  // Must follow the flushes, which would wipe the guard, and precede start_sfe, so that forwarding
  // is not accelerated before the guard stands.
  guard_wan_side(face);
  // Match modules can go only once the flushes have removed the rules that refer to them.
  unload("ipt_webstr ipt_layer7 xt_layer7 ipt_ipp2p xt_ipp2p");
  if (!nvram_empty("apd_enable") && !nvram_match("apd_enable", "0"))
    unload("ipt_mark xt_mark ipt_mac xt_mac");
  clear_nat_aliases(face);
  start_sfe();
  unlock_firewall();
  eval_va("wrtbwmon", "setup", "/tmp/bw.db");
}
