// The build context: computed once per build, read by every stage.
#include <cstdio>
#include <cstring>

#include "firewall/firewall_internal.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/fwquery.h"
#include "network/common/wan_protocols.h"
#include "network/common/wanquery.h"

namespace {

bool set_nonzero(const char *key) { return !nvram_empty(key) && !nvram_match(key, "0"); }

void choose_targets(FwContext &ctx) {
  int level = nvram_matchi("log_enable", 1) ? nvram_geti("log_level") : 0;
  ctx.log_on = level > 0;
  ctx.drop_target = level >= 1 ? "logdrop" : "DROP";
  ctx.accept_target = level >= 2 ? "logaccept" : "ACCEPT";
  ctx.reject_target = level >= 1 ? "logreject" : "REJECT --reject-with tcp-reset";
}

int web_port() {
  if (nvram_matchi("remote_mgt_https", 1)) {
    int p = nvram_geti("https_lanport");
    return p > 0 ? p : 443;
  }
  int p = nvram_geti("http_lanport");
  return p > 0 ? p : 80;
}

}  // namespace

bool dual_access() {
  if (nvram_match("wan_proto", "pppoe_dual")) return true;
  return (nvram_match("wan_proto", "pptp") || nvram_match("wan_proto", "l2tp")) &&
         nvram_matchi("wan_dualaccess", 1);
}

bool is_separate_network(const FwContext &ctx, const std::string &ifname) {
  return nvram_nmatch("0", "%s_bridged", ifname.c_str()) || ctx.bridges.count(ifname);
}

void fw_context_from_store(FwContext &ctx) {
  choose_targets(ctx);
  ctx.lan_face = nvram_safe_get("lan_ifname");
  ctx.lan_ipaddr = nvram_safe_get("lan_ipaddr");
  unsigned a, b, c, d;
  char tail;
  ctx.cclass_ok = sv_valid_ipaddr(ctx.lan_ipaddr) &&
                  std::sscanf(ctx.lan_ipaddr.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4;
  ctx.lan_cclass = ctx.cclass_ok ? num(a) + "." + num(b) + "." + num(c) + "." : "xxx.xxx.xxx.";
  ctx.web_lan_port = web_port();
  ctx.dmz_active = ctx.gateway && nvram_matchi("dmz_enable", 1) && set_nonzero("dmz_ipaddr");
  ctx.remote_web = nvram_matchi("remote_management", 1) && set_nonzero("http_wanport");
  ctx.remote_ssh = nvram_matchi("remote_mgt_ssh", 1) && set_nonzero("sshd_wanport") &&
                   nvram_matchi("sshd_enable", 1);
  ctx.remote_telnet = nvram_matchi("remote_mgt_telnet", 1) && set_nonzero("telnet_wanport") &&
                      nvram_matchi("telnetd_enable", 1);
  ctx.webfilter_bits =
      (nvram_matchi("block_java", 1) ? 1 : 0) | (nvram_matchi("block_activex", 1) ? 2 : 0) |
      (nvram_matchi("block_cookie", 1) ? 4 : 0) | (nvram_matchi("block_proxy", 1) ? 8 : 0);
}

FwContext fw_context_from_system() {
  FwContext ctx;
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
  if (proto.port_until_address && nvram_empty(proto.address_key)) {
    const char *sta = getSTA();
    ctx.wan_face = sta ? sta : nvram_safe_get("wan_ifname");
  }
  ctx.wan_addr = get_wan_ipaddr();
  ctx.wan_active = wanactive(ctx.wan_addr.c_str());
  ctx.wan_is_vlan = isvlan(ctx.wan_face.c_str());
  ctx.multicast = doMultiCast() > 0;
  if (dual_access()) {
    const char *sta = getSTA();
    ctx.dual_face = sta ? sta : nvram_safe_get("wan_ifname");
    char addr[64] = "";
    if (sv_valid_ifname(ctx.dual_face) &&
        getifaddr(addr, sizeof addr, ctx.dual_face.c_str(), 2 /* AF_INET */, 0))
      ctx.dual_addr = addr;
  }
  fw_context_from_store(ctx);
  if (!ctx.cclass_ok)
    fw_log("lan_ipaddr \"%s\" is not an address: rules that need the LAN prefix are skipped",
           printable(ctx.lan_ipaddr).c_str());
  return ctx;
}
