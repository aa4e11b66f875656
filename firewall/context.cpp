// The build context: the facts gathered from the running system once per
// build, and what every stage derives from them and the configuration.
#include <sys/socket.h>

#include "firewall/firewall_internal.h"
#include "firewall/restrictions.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/fwquery.h"
#include "network/common/wan_protocols.h"
#include "network/common/wanquery.h"

namespace {

// A text test, not a numeric one: empty and exactly "0" are false, while anything else, "00"
// included, counts as set.
bool set_nonzero(const ConfigView &cfg, const char *key) {
  return !cfg.empty(key) && !cfg.match(key, "0");
}

// Log level 1 switches drops and rejects to the logging targets, level 2 and up accepts as well.
// With log_enable off the level is 0 whatever log_level holds. Level 1 thus gives logdrop, ACCEPT
// and logreject.
void choose_targets(FwContext &ctx) {
  long level = ctx.cfg.on("log_enable") ? ctx.cfg.get_int("log_level", 0, 1000000, 0) : 0;
  ctx.log_on = level > 0;
  ctx.drop_target = level >= 1 ? "logdrop" : "DROP";
  ctx.accept_target = level >= 2 ? "logaccept" : "ACCEPT";
  // The plain reject target carries its own option, and iptables takes tcp-reset only in a rule
  // with "-p tcp", so a rule that uses reject_target must match TCP.
  ctx.reject_target = level >= 1 ? "logreject" : "REJECT --reject-with tcp-reset";
}

// A port key, when it holds a port; otherwise def.
int port_or(const ConfigView &cfg, const char *key, int def) {
  uint16_t port;
  return parse_port(cfg.get(key), &port) ? port : def;
}

// remote_mgt_https picks both the key and the fallback, so a key that holds no port still yields
// 443 or 80.
int web_port(const ConfigView &cfg) {
  if (cfg.on("remote_mgt_https")) return port_or(cfg, "https_lanport", 443);
  return port_or(cfg, "http_lanport", 80);
}

}  // namespace

// pppoe_dual implies the second link by itself; pptp and l2tp have it only with wan_dualaccess at
// 1.
bool dual_access() {
  if (nvram_match("wan_proto", "pppoe_dual")) return true;
  return (nvram_match("wan_proto", "pptp") || nvram_match("wan_proto", "l2tp")) &&
         nvram_matchi("wan_dualaccess", 1);
}

// True when "<ifname>_bridged" is "0" or the interface is itself a bridge.
bool is_separate_network(const FwContext &ctx, const std::string &ifname) {
  return ctx.cfg.nmatch("0", "%s_bridged", ifname.c_str()) || ctx.bridges.count(ifname);
}

std::string prefix_length(std::string_view netmask) {
  std::optional<Ipv4> m = Ipv4::parse(netmask);
  int len = m ? m->mask_length() : -1;
  return len < 0 ? "" : num(len);
}

FwContext::FwContext(const ConfigView &config, const FwFacts &facts, bool with_records)
    : FwFacts(facts), cfg(config) {
  choose_targets(*this);
  lan_face = cfg.get("lan_ifname");
  lan_ipaddr = cfg.get("lan_ipaddr");
  lan_netmask = cfg.get("lan_netmask");
  lan_prefix = prefix_length(lan_netmask);
  std::optional<Ipv4> lan = Ipv4::parse(lan_ipaddr);
  cclass_ok = lan.has_value();
  if (!cclass_ok)
    skipped.push_back("lan_ipaddr \"" + printable(lan_ipaddr) +
                      "\" is not an address: rules that need the LAN prefix are skipped");
  lan_cclass = lan ? num(lan->octet(0)) + "." + num(lan->octet(1)) + "." + num(lan->octet(2)) + "."
                   : "xxx.xxx.xxx.";
  web_lan_port = web_port(cfg);
  filter_off = cfg.match("filter", "off");
  dmz_active = gateway && cfg.on("dmz_enable") && set_nonzero(cfg, "dmz_ipaddr");
  remote_web = cfg.on("remote_management") && set_nonzero(cfg, "http_wanport");
  remote_ssh = cfg.on("remote_mgt_ssh") && set_nonzero(cfg, "sshd_wanport") && cfg.on("sshd_enable");
  remote_telnet = cfg.on("remote_mgt_telnet") && set_nonzero(cfg, "telnet_wanport") &&
                  cfg.on("telnetd_enable");
  // One bit per blocked kind: Java and cookies together give 1 | 4 = 5.
  webfilter_bits = (cfg.on("block_java") ? 1 : 0) | (cfg.on("block_activex") ? 2 : 0) |
                   (cfg.on("block_cookie") ? 4 : 0) | (cfg.on("block_proxy") ? 8 : 0);
  // An unset upnp_enable counts as on, but UPnP records are asked for only when the router is a
  // gateway.
  bool upnp = gateway && (cfg.empty("upnp_enable") || cfg.on("upnp_enable"));
  if (with_records) records = read_fw_records(cfg, upnp, &skipped);
}

FwFacts fw_facts_from_system() {
  FwFacts ctx;
  char list[4096];
  getIfLists(list, sizeof list);
  ctx.if_list = split_words(list);
  for (const auto &name : ctx.if_list)
    if (isbridge(name.c_str())) ctx.bridges.insert(name);
  ctx.gateway = has_gateway();

  char face[64] = "";
  safe_get_wan_face(face);
  ctx.wan_face = face;
  const WanProtocol &proto = current_wan_protocol();
  // Until such a protocol has its address, the WAN is the underlying port: the station interface
  // if there is one, otherwise wan_ifname.
  if (proto.port_until_address && nvram_empty(proto.address_key)) {
    const char *sta = getSTA();
    ctx.wan_face = sta ? sta : nvram_safe_get("wan_ifname");
  }
  ctx.wan_addr = get_wan_ipaddr();
  ctx.wan_active = wanactive(ctx.wan_addr.c_str());
  ctx.wan_is_vlan = isvlan(ctx.wan_face.c_str());
  ctx.multicast = doMultiCast() > 0;
  ctx.dual_access = dual_access();
  if (ctx.dual_access) {
    const char *sta = getSTA();
    ctx.dual_face = sta ? sta : nvram_safe_get("wan_ifname");
    char addr[64] = "";
    // dual_addr stays empty when the name is not valid or the interface has no IPv4 address yet.
    if (sv_valid_ifname(ctx.dual_face) &&
        getifaddr(addr, sizeof addr, ctx.dual_face.c_str(), AF_INET, 0))
      ctx.dual_addr = addr;
  }
  ctx.restricted = restrictions_present();
  LocalClock clock = local_clock();
  ctx.clock_now = clock.now, ctx.clock_weekday = clock.weekday;
  ctx.schedule_files = schedule_files_writable();
  return ctx;
}
