// start_firewall: the whole IPv4 rule set rebuilt from the configuration,
// written whole and loaded in one batch, then everything that depends on the
// fresh rule set.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "firewall/firewall.h"
#include "firewall/firewall_internal.h"
#include "firewall/restrictions.h"
#include "framework/daemon_control.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/service_ops.h"
#include "framework/sysctl_services.h"
#include "framework/user_scripts.h"
#include "qos/qos.h"
#include "services/hotspot/hotspot.h"
#include "services/pppoeserver/pppoeserver.h"

namespace {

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

// Each setting is written only where the kernel holds another value.
void kernel_settings() {
  // Reading these files is what flushes connection tracking.
  file_to_string("/proc/net/ip_conntrack_flush");
  file_to_string("/proc/sys/net/netfilter/nf_conntrack_flush");
  writeproc_if_changed("/proc/net/arp_spoofing_enable", store_view().on("arp_spoofing") ? "1" : "0");
  writeproc_if_changed("/sys/fast_classifier/skip_to_bridge_ingress", "1");
  for (const auto &s : kSettings)
    writeproc_if_changed((std::string("/proc/sys/net/") + s.path).c_str(),
                         nvram_default_get(s.key, s.def));
}

// The modules the rule set asks for, loaded with the build's own list.
std::vector<std::string> rule_set_modules(const std::vector<FwAction> &actions) {
  std::vector<std::string> modules;
  for (const auto &a : actions)
    if (a.kind == FwAction::Insmod) modules.push_back(a.args[0]);
  return modules;
}

// The VPN pass-through modules follow pptp_pass: reloaded when it changed
// since the last build that looked (the reload forgets the record, which is
// made again after it).
void vpn_modules() {
  const char *keys = vpn_modules_deps();
  if (!nvram_states(keys)) return;
  start_vpn_modules();
  nvram_states(keys);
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
      case FwAction::Insmod:  // loaded before the kernel settings
        break;
      case FwAction::VpnModules:
        vpn_modules();
        break;
      case FwAction::Log:
        orvane_loginfo(a.args[0].c_str(), "%s", a.args[1].c_str());
        break;
      case FwAction::SetKey:
        nvram_set_if_changed(a.args[0].c_str(), a.args[1].c_str());
        break;
      case FwAction::ScheduleFiles:
        write_schedule_files(a.args[0], a.args[1]);
        break;
    }
  }
}

const char kRcFirewall[] = "/tmp/.rc_firewall";

// Scripts under /tmp run only when they are our own files that nobody else
// can write: anyone may create a file there.
void run_trusted_script(const char *path) {
  if (is_trusted_file(path)) eval_va("/bin/sh", path);
}

// With IPv6 off too: its minimal filter keeps the router's link-local
// addresses out of the WAN's reach.
void ipv6_filter(const FwBuild &b) { apply_ipv6_filter(b.ipv6, b.ipv6_restore); }

void firewall_hooks(const FwBuild &) { run_user_scripts(".firewall"); }

// The user's firewall script; once rc_firewall is emptied, the file of its
// old value must not go on running.
void run_rc_firewall(const ConfigView &cfg) {
  if (cfg.empty("rc_firewall"))
    unlink(kRcFirewall);
  else
    write_rc_script("rc_firewall");
  // Runs with the program's own PATH, set when it started.
  if (is_trusted_file(kRcFirewall)) orvane_system(kRcFirewall);
}

void rc_firewall(const FwBuild &b) { run_rc_firewall(b.cfg); }

void wanup(const FwBuild &) { start_wanup(); }

void ip_forwarding(const FwBuild &b) {
  if (!b.loaded) {
    fw_log("no rule set in force: IP forwarding left as it was");
  } else if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_forward", "r+")) {
    std::fputc('1', f);
    std::fclose(f);
  } else {
    std::perror("/proc/sys/net/ipv4/ip_forward");
  }
}

void ipv6_forwarding(const FwBuild &b) {
  if (b.cfg.on("ipv6_enable"))
    writeprocsysnet("ipv6/conf/all/forwarding",
                    nvram_default_get("net.ipv6.conf.all.forwarding", "1"));
}

void wifidog(const FwBuild &b) {
  if (b.cfg.on("wd_enable")) stop_wifidog(), start_wifidog();
}

void chilli(const FwBuild &b) {
  if (b.cfg.on("chilli_enable") || b.cfg.on("hotss_enable")) stop_chilli(), start_chilli();
}

void openvpn_client_rules(const FwBuild &b) {
  if (b.cfg.on("openvpncl_enable")) run_trusted_script("/tmp/openvpncl_fw.sh");
}

void openvpn_server_rules(const FwBuild &b) {
  if (b.cfg.on("openvpn_enable")) run_trusted_script("/tmp/openvpnsrv_fw.sh");
}

void pppoe_server(const FwBuild &b) {
  if (b.cfg.on("pppoeserver_enabled")) stop_pppoeserver(), start_pppoeserver();
}

void sfe(const FwBuild &) { start_sfe(); }
void splashd(const FwBuild &) { stop_splashd(), start_splashd(); }
void sysctl(const FwBuild &) { start_sysctl_config(); }
void traffic_counter(const FwBuild &) { eval_va("wrtbwmon", "setup", "/tmp/bw.db"); }
void qos(const FwBuild &) { start_qos(); }

}  // namespace

// Everything whose rules or state the fresh rule set replaced, in the order
// the build must keep.
const std::vector<FwStep> &after_load_steps() {
  static const std::vector<FwStep> steps = {
      {"IPv6 filter", ipv6_filter},
      {".firewall hooks", firewall_hooks},
      {"rc_firewall", rc_firewall},
      {".wanup hooks", wanup},
      {"IPv4 forwarding", ip_forwarding},
      {"IPv6 forwarding", ipv6_forwarding},
      {"wifidog", wifidog},
      {"chilli", chilli},
      {"VPN client rules", openvpn_client_rules},
      {"VPN server rules", openvpn_server_rules},
      {"PPPoE server", pppoe_server},
      {"fast path", sfe},
      {"splashd", splashd},
      {"sysctl", sysctl},
      {"traffic counter", traffic_counter},
      {"QoS", qos},
  };
  return steps;
}

void run_firewall_scripts() {
  run_user_scripts(".firewall");
  run_rc_firewall(store_view());
}

void start_firewall() {
  lock_firewall();
  if (!nvram_match("sfe", "0")) stop_sfe();
  run_user_scripts(".prewall");

  // The restore programs start now and read the rule sets once they are
  // rendered and their modules loaded: their start-up runs meanwhile.
  FedRestore ipv4_restore("iptables-restore"), ipv6_restore("ip6tables-restore");

  // The rule sets are rendered first, so that the modules they need load
  // with the firewall's own, all in one process, before the kernel settings
  // (some of which only a loaded module offers).
  const ConfigView &cfg = store_view();
  FwFacts facts = fw_facts_from_system();
  FwRuleset rs = render_firewall(cfg, facts);
  Ip6Filter ipv6 = render_ipv6(facts);
  std::vector<std::string> modules = rule_set_modules(rs.actions);
  modules.insert(modules.end(), ipv6.modules.begin(), ipv6.modules.end());
  load_firewall_modules(modules);
  // The IPv6 filter loads alongside the IPv4 rule set; it shares nothing
  // with it.
  feed_ipv6_filter(ipv6, ipv6_restore);

  for (const std::string &why : rs.skipped) fw_log("%s", why.c_str());
  drop_unsupported(rs, [](unsigned used) { return probe_offers(used); });
  run_actions(rs.actions);
  // The kernel settings are written while the rule set loads: none of them
  // bears on the load, and some need the modules loaded above.
  LoadReport rep = load_ruleset(rs, [&] { return render_fallback(cfg, facts); }, &ipv4_restore,
                                kernel_settings);

  FwBuild build{cfg, facts, rep.loaded, ipv6, &ipv6_restore};
  for (const FwStep &step : after_load_steps()) step.run(build);
  unlock_firewall();
}
