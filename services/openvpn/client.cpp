// The client's start and stop.  The start writes /tmp/openvpncl (keys,
// credentials, openvpn.conf, the two scripts), sets up the policy routing of
// table 10 and the general kill switch, and starts the daemon; the stop ends
// the daemon and takes the routing and the kill switch away again, whether
// or not the daemon was still there.
#include <unistd.h>

#include <string>
#include <vector>

#include "firewall/firewall.h"
#include "framework/daemon_control.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "services/openvpn/openvpn.h"
#include "services/openvpn/openvpn_internal.h"

namespace {

const char kTag[] = "openvpn";
const char kWatchdog[] = "/usr/bin/controlovpnwdog.sh";

// clang-format off
const char *const kModules[] = {
    "geniv", "seqiv", "ghash_generic", "ctr", "chacha20_generic", "chacha20_x86_64",
    "chacha20_ssse3-x86_64", "chacha20_avx512vl-x86_64", "chacha20_avx2-x86_64",
    "poly1305_generic", "poly1305_x86_64", "chacha20poly1305", "gcm", "ccm", "ovpn-dco-v2",
    nullptr};
// clang-format on

using ovpn::KeyFile;
const KeyFile kKeyFiles[] = {
    {"/tmp/openvpncl/ca.crt", "openvpncl_ca"},
    {"/tmp/openvpncl/client.crt", "openvpncl_client"},
    {"/tmp/openvpncl/client.key", "openvpncl_key"},
    {"/tmp/openvpncl/ta.key", "openvpncl_tlsauth"},
    {"/tmp/openvpncl/cert.p12", "openvpncl_pkcs12"},
    {"/tmp/openvpncl/static.key", "openvpncl_static"},
};

void add_policy_rules(const char *list) {
  for (const PolicyRule &rule : parse_policy_list(list)) {
    if (!rule.error.empty()) {
      orvane_loginfo(kTag, "ip rule %s has NO valid IP address, not added to table %s",
                     rule.text.c_str(), "10");
      orvane_loginfo(kTag, "ip rule %s: %s", rule.text.c_str(), rule.error.c_str());
      continue;
    }
    std::vector<std::string> argv{"ip", "rule", "add"};
    argv.insert(argv.end(), rule.words.begin(), rule.words.end());
    argv.insert(argv.end(), {"table", "10"});
    eval_argv(argv);
  }
}

// Table 10: a prohibit default with the kill switch, else the WAN's default
// route, and the main table's other routes; a rule per line of the list.
void setup_policy_routing(const ConfigView &cfg) {
  const char *list = cfg.get("openvpncl_route");
  orvane_loginfo(kTag, "PBR via tunnel now using setroute_pbr(): %s", list);
  flush_vpn_policy_table();
  if (cfg.on("openvpncl_killswitch") && cfg.match("openvpncl_spbr", "1")) {
    eval_va("ip", "route", "add", "prohibit", "default", "table", "10");
    orvane_loginfo(kTag, "PBR killswitch is active using: %s", list);
  } else {
    const char *gw = cfg.get("wan_gateway");
    if (sv_valid_ipaddr(gw))
      eval_va("ip", "route", "add", "default", "via", gw, "table", "10");
    else
      orvane_loginfo(kTag, "wan_gateway %s is not an address: no default route in table 10", gw);
    orvane_loginfo(kTag, "PBR is active but NO killwitch: %s", list);
  }
  orvane_system(
      "ip route show | grep -Ev '^default |^0.0.0.0/1 |^128.0.0.0/1 ' | "
      "while read route; do ip route add $route table 10 >/dev/null 2>&1; done");
  add_policy_rules(list);
}

// Nothing may leave by the WAN but through the tunnel.
void general_kill_switch(const std::string &wan) {
  orvane_loginfo(kTag, "General Killswitch for OpenVPN enabled from OpenVPN");
  if (wan.empty()) {
    orvane_loginfo(kTag, "no WAN interface: the kill switch has nothing to block");
    return;
  }
  eval_va_silence("iptables", "-D", "FORWARD", "-o", wan, "-j", "DROP");
  eval_va("iptables", "-I", "FORWARD", "-o", wan, "-j", "DROP");
  if (nvram_match("sfe", "1")) stop_sfe(), start_sfe();
  // Reading these flushes the connection tracking where the kernel has them:
  // connections the rule would now block are forgotten.
  file_to_string("/proc/net/ip_conntrack_flush");
  file_to_string("/proc/sys/net/netfilter/nf_conntrack_flush");
}

// Every copy of the kill switch's rule: ours and the one the firewall build
// adds while the kill switch is on (to its logging drop chain when the
// firewall logs).
void remove_kill_switch() {
  std::string wan = ovpn::wan_face();
  if (wan.empty()) return;
  for (const char *target : {"DROP", "logdrop"})
    for (int i = 0; i < 16; ++i)
      if (eval_va_silence("iptables", "-D", "FORWARD", "-o", wan, "-j", target) != 0) break;
}

bool write_credentials(const ConfigView &cfg) {
  const char *user = cfg.get("openvpncl_user"), *pass = cfg.get("openvpncl_pass");
  if (has_control_chars(user) || has_control_chars(pass)) {
    orvane_loginfo(kTag, "openvpncl_user or openvpncl_pass holds a line end: not started");
    return false;
  }
  std::string text = std::string(user) + "\n" + pass + "\n";
  return write_file_atomic("/tmp/openvpncl/credentials", text, 0600) == 0;
}

void stop_client(bool forget_dns) {
  if (forget_dns) nvram_unset("openvpn_get_dns");
  const bool ran = stop_process("openvpn", "OpenVPN daemon (Client)") == 1;
  // The routing and the kill switch go whether or not the daemon was still
  // there: one that died must not leave the LAN blocked.
  flush_vpn_policy_table();
  remove_kill_switch();
  if (f_exists(kWatchdog)) eval_va(kWatchdog, "0");
  if (!ran) return;
  for (const KeyFile &f : kKeyFiles) unlink(f.path);
  for (const char *p :
       {"/tmp/openvpncl/openvpn.conf", "/tmp/openvpncl/route-up.sh", "/tmp/openvpncl/route-down.sh",
        "/tmp/openvpncl_fw.sh", "/tmp/openvpncl/OVPNDEL"})
    unlink(p);
}

}  // namespace

void flush_vpn_policy_table() {
  eval_va_silence("ip", "route", "flush", "table", "10");
  for (int i = 0; i < 1000; ++i)
    if (eval_va_silence("ip", "rule", "delete", "from", "0/0", "to", "0/0", "table", "10") != 0)
      break;
}

void start_openvpn() {
  const ConfigView &cfg = store_view();
  if (!cfg.on("openvpncl_enable")) return;
  ovpn::load_modules(kModules);
  insmod("tun");
  orvane_loginfo(kTag, "OpenVPN daemon (Client) starting/restarting...");
  if (ensure_trusted_dir("/tmp/openvpncl", 0700) != 0) return;
  for (const KeyFile &f : kKeyFiles) write_nvram(f.path, f.key);

  const bool policy = !cfg.empty("openvpncl_route") && !cfg.match("openvpncl_spbr", "0");
  if (policy) setup_policy_routing(cfg);
  if (cfg.match("wan_proto", "disabled"))
    orvane_loginfo(kTag,
                   "Router is not in Gateway mode, WAP detected will try to adjust "
                   "firewall rules but checking is necessary!");
  const ClientFacts facts{ovpn::wan_face()};
  if (cfg.on("openvpncl_killswitch") && !cfg.match("openvpncl_spbr", "1"))
    general_kill_switch(facts.wan_face);
  if (cfg.on("openvpncl_upauth") && !write_credentials(cfg)) return;

  if (!ovpn::write_rendered("/tmp/openvpncl/openvpn.conf", render_client_conf(cfg), 0600)) return;
  if (policy) write_file_atomic("/tmp/openvpncl/policy_ips", cfg.get("openvpncl_route"), 0600);
  if (!ovpn::write_rendered("/tmp/openvpncl/route-up.sh", render_client_route_up(cfg, facts), 0700))
    return;
  if (!ovpn::write_rendered("/tmp/openvpncl/route-down.sh", render_client_route_down(cfg, facts),
                            0700))
    return;
  start_openvpn_daemon("openvpn", "openvpncl");
  if (cfg.on("openvpncl_wdog")) {
    const bool bridged = cfg.match("openvpncl_tuntap", "tap") && cfg.on("openvpncl_bridge") &&
                         cfg.match("openvpncl_nat", "0");
    eval_va(kWatchdog, "1", bridged ? "1" : "0");
  }
}

void stop_openvpn() { stop_client(true); }

void stop_openvpn_wandone() {
  if (nvram_match("openvpncl_enable", "1")) stop_client(false);
}
