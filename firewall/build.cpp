// start_firewall: the whole IPv4 rule set rebuilt from the configuration,
// written whole and loaded in one batch, then everything that depends on the
// fresh rule set.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "firewall/firewall.h"
#include "firewall/firewall_internal.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/service_ops.h"
#include "framework/sysctl_services.h"
#include "framework/user_scripts.h"

namespace {

bool on(const char *key) { return nvram_match(key, "1"); }

struct Setting {
  const char *path, *key, *def;
};
const Setting kSettings[] = {
    {"core/netdev_max_backlog", "net.core.netdev_max_backlog", "2048"},
    {"ipv4/tcp_fin_timeout", "net.ipv4.tcp_fin_timeout", "40"},
    {"ipv4/tcp_keepalive_intvl", "net.ipv4.tcp_keepalive_intvl", "30"},
    {"ipv4/tcp_keepalive_probes", "net.ipv4.tcp_keepalive_probes", "5"},
    {"ipv4/tcp_keepalive_time", "net.ipv4.tcp_keepalive_time", "120"},
    {"ipv4/tcp_retries2", "net.ipv4.tcp_retries2", "5"},
    {"ipv4/tcp_syn_retries", "net.ipv4.tcp_syn_retries", "3"},
    {"ipv4/tcp_synack_retries", "net.ipv4.tcp_synack_retries", "3"},
    {"ipv4/tcp_tw_recycle", "net.ipv4.tcp_tw_recycle", "0"},
    {"ipv4/tcp_tw_reuse", "net.ipv4.tcp_tw_reuse", "1"},
    {"ipv4/icmp_ignore_bogus_error_responses", "net.ipv4.icmp_ignore_bogus_error_responses", "1"},
    {"ipv4/icmp_echo_ignore_broadcasts", "net.ipv4.icmp_echo_ignore_broadcasts", "1"},
    {"ipv4/tcp_rfc1337", "net.ipv4.tcp_rfc1337", "1"},
    {"ipv4/tcp_syncookies", "net.ipv4.tcp_syncookies", "1"},
    {"netfilter/nf_conntrack_checksum", "net.netfilter.nf_conntrack_checksum", "0"},
    {"ipv4/conf/default/arp_ignore", "net.ipv4.conf.default.arp_ignore", "1"},
    {"ipv4/conf/all/arp_ignore", "net.ipv4.conf.all.arp_ignore", "1"},
};

void kernel_settings() {
  // Reading these files is what flushes connection tracking.
  file_to_string("/proc/net/ip_conntrack_flush");
  file_to_string("/proc/sys/net/netfilter/nf_conntrack_flush");
  writeproc("/proc/net/arp_spoofing_enable", on("arp_spoofing") ? "1" : "0");
  writeint("/sys/fast_classifier/skip_to_bridge_ingress", 1);
  for (const auto &s : kSettings) writeprocsysnet(s.path, nvram_default_get(s.key, s.def));
}

void run_actions(const std::vector<FwAction> &actions) {
  for (const auto &a : actions) {
    switch (a.kind) {
      case FwAction::Run:
        eval_argv(a.args);
        break;
      case FwAction::RunSilent:
        eval_argv(a.args, "/dev/null");
        break;
      case FwAction::ProcNet:
        writeprocsysnet(a.args[0].c_str(), a.args[1].c_str());
        break;
      case FwAction::Insmod:
        insmod(a.args[0].c_str());
        break;
      case FwAction::VpnModules:
        start_vpn_modules();
        break;
    }
  }
}

void user_hooks() {
  run_user_scripts(".firewall");
  write_rc_script("rc_firewall");
  if (f_exists("/tmp/.rc_firewall")) {
    setenv("PATH", "/sbin:/bin:/usr/sbin:/usr/bin", 1);
    orvane_system("/tmp/.rc_firewall");
  }
  start_wanup();
}

void forwarding_on(bool loaded) {
  if (!loaded) {
    fw_log("no rule set in force: IP forwarding left as it was");
  } else if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_forward", "r+")) {
    std::fputc('1', f);
    std::fclose(f);
  } else {
    std::perror("/proc/sys/net/ipv4/ip_forward");
  }
  if (on("ipv6_enable"))
    writeprocsysnet("ipv6/conf/all/forwarding",
                    nvram_default_get("net.ipv6.conf.all.forwarding", "1"));
}

void run_script_if_present(const char *path) {
  if (f_exists(path)) eval_va("/bin/sh", path);
}

void restart_dependents() {
  if (on("wd_enable")) stop_wifidog(), start_wifidog();
  if (on("chilli_enable") || on("hotss_enable")) stop_chilli(), start_chilli();
  if (on("openvpncl_enable")) run_script_if_present("/tmp/openvpncl_fw.sh");
  if (on("openvpn_enable")) run_script_if_present("/tmp/openvpnsrv_fw.sh");
  if (on("pppoeserver_enabled")) stop_pppoeserver(), start_pppoeserver();
  start_sfe();
  stop_splashd();
  start_splashd();
  start_sysctl_config();
  eval_va("wrtbwmon", "setup", "/tmp/bw.db");
  start_qos();
}

}  // namespace

void start_firewall() {
  lock_firewall();
  if (!nvram_match("sfe", "0")) stop_sfe();
  run_user_scripts(".prewall");
  start_loadfwmodules();
  kernel_settings();

  FwContext ctx = fw_context_from_system();
  RuleFile rf;
  std::string text = drop_unsupported(render_ruleset(ctx, rf), probe_offers());
  run_actions(rf.actions);
  LoadReport rep = load_ruleset(text);

  if (!nvram_match("ipv6_enable", "0")) build_ipv6_filter(ctx);
  user_hooks();
  forwarding_on(rep.loaded);
  restart_dependents();
  unlock_firewall();
}
