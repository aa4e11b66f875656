// The whole rule file: mangle, nat and filter tables in this order.
#include "firewall/firewall_internal.h"
#include "framework/platform/store/nvram.h"

namespace {

bool on(const char *key) { return nvram_match(key, "1"); }

void wan_priority(const FwContext &ctx, RuleFile &rf) {
  const char *face = ctx.wan_face.c_str();
  rf.command(false, "vconfig set_egress_map %i 0 6", {face});
  rf.command(false, "vconfig set_egress_map %i 1 0", {face});
  rf.insmod(
      "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter "
      "ip6table_mangle xt_DSCP xt_CLASSIFY");
  rf.rule("-A PREROUTING", "-i %i -j MARK --set-mark 0x100000", {face});
  rf.rule("-A POSTROUTING", "-o %i -j MARK --set-mark 0x100000", {face});
  rf.rule("-A POSTROUTING", "-m mark --mark 0x100000 -j CLASSIFY --set-class 0:1", {});
  rf.rule("-A POSTROUTING", "-o %i -p udp --dport 67 -j CLASSIFY --set-class 0:0", {face});
  if (!on("ipv6_enable")) return;
  for (const char *op : {"-D", "-A"}) {
    rf.command(true, "ip6tables -t mangle %w PREROUTING -i %i -j MARK --set-mark 0x100000",
               {op, face});
    rf.command(true, "ip6tables -t mangle %w POSTROUTING -o %i -j MARK --set-mark 0x100000",
               {op, face});
    rf.command(true,
               "ip6tables -t mangle %w POSTROUTING -m mark --mark 0x100000 -j CLASSIFY "
               "--set-class 0:1",
               {op});
    rf.command(true,
               "ip6tables -t mangle %w POSTROUTING -o %i -p udp --dport 547 -j CLASSIFY "
               "--set-class 0:0",
               {op, face});
  }
}

void tos_clearing(const FwContext &ctx, RuleFile &rf, bool marked) {
  rf.insmod("xt_DSCP");
  if (!marked) {
    rf.rule("-A PREROUTING", "-i %i -j MARK --set-mark 0x100000", {ctx.wan_face});
    rf.rule("-A POSTROUTING", "-o %i -j MARK --set-mark 0x100000", {ctx.wan_face});
  }
  rf.rule("-A POSTROUTING", "-m mark --mark 0x100000 -j TOS --set-tos 0x00", {});
  if (!on("ipv6_enable")) return;
  for (const char *op : {"-D", "-A"})
    rf.command(true,
               "ip6tables -t mangle %w POSTROUTING -m mark --mark 0x100000 -j TOS --set-tos 0x00",
               {op});
}

void brute_force_chain(RuleFile &rf) {
  if (!on("limit_telnet") && !on("limit_pptp") && !on("limit_ssh") && !on("limit_ftp")) return;
  rf.raw(":logbrute - [0:0]");
  rf.rule("-A", "logbrute -m recent --set --name BRUTEFORCE --rsource", {});
  rf.rule("-A",
          "logbrute -m recent ! --update --seconds 60 --hitcount 4 --name BRUTEFORCE --rsource "
          "-j RETURN",
          {});
  rf.rule("-A", "logbrute -m limit --limit 1/min --limit-burst 1 -j RETURN", {});
  if (on("log_enable") && on("log_dropped"))
    rf.rule("-A",
            "logbrute -j LOG --log-prefix \"[DROP BRUTEFORCE] : \" --log-tcp-options "
            "--log-ip-options",
            {});
  rf.rule("-A", "logbrute -j DROP", {});
}

// WAN active but no filtering (filter off, or not a gateway): only the
// router's own management ports are closed on the WAN.
void management_ports(const FwContext &ctx, RuleFile &rf) {
  if (ctx.wan_face.empty()) return;
  const std::string &w = ctx.wan_face, &drop = ctx.drop_target;
  if (!ctx.remote_web) {
    rf.rule("-A INPUT", "-p tcp -i %i --dport %p -j %t", {w, nvram_safe_get("http_wanport"), drop});
    rf.rule("-A INPUT", "-p tcp -i %i --dport 80 -j %t", {w, drop});
    rf.rule("-A INPUT", "-p tcp -i %i --dport 443 -j %t", {w, drop});
    rf.rule("-A INPUT", "-p tcp -i %i --dport 69 -j %t", {w, drop});
  }
  if (!ctx.remote_ssh)
    rf.rule("-A INPUT", "-i %i -p tcp --dport %p -j %t", {w, nvram_safe_get("sshd_port"), drop});
  if (!ctx.remote_telnet) rf.rule("-A INPUT", "-p tcp -i %i --dport 23 -j %t", {w, drop});
}

void isolated_networks_wan_down(const FwContext &ctx, RuleFile &rf) {
  for (const auto &ifn : ctx.if_list) {
    if (ifn == ctx.wan_face || ifn == ctx.lan_face) continue;
    if (nvram_nmatch("1", "%s_isolation", ifn.c_str())) {
      rf.rule("-A INPUT", "-i %i -p udp --dport 67 -j %t", {ifn, ctx.accept_target});
      rf.rule("-A INPUT", "-i %i -p udp --dport 53 -j %t", {ifn, ctx.accept_target});
      rf.rule("-A INPUT", "-i %i -p tcp --dport 53 -j %t", {ifn, ctx.accept_target});
      rf.rule("-A INPUT", "-i %i -m state --state NEW -j %t", {ifn, ctx.drop_target});
    }
    if (is_separate_network(ctx, ifn)) rf.rule("-A INPUT", "-i %i -j %t", {ifn, ctx.accept_target});
  }
}

void log_chains(const FwContext &ctx, RuleFile &rf) {
  const char *opts = "--log-tcp-sequence --log-tcp-options --log-ip-options";
  if (on("log_accepted"))
    rf.rule("-A", "logaccept -m state --state NEW -j LOG --log-prefix \"ACCEPT \" %t", {opts});
  rf.rule("-A", "logaccept -j ACCEPT", {});
  if (on("log_dropped")) {
    rf.rule("-A", "logdrop -m state --state NEW -j LOG --log-prefix \"DROP \" %t", {opts});
    if (ctx.gateway && on("filter_invalid"))
      rf.rule("-A", "logdrop -m state --state INVALID -j LOG --log-prefix \"DROP \" %t", {opts});
  }
  rf.rule("-A", "logdrop -j DROP", {});
  if (on("log_rejected")) rf.rule("-A", "logreject -j LOG --log-prefix \"WEBDROP \" %t", {opts});
  rf.rule("-A", "logreject -p tcp -j REJECT --reject-with tcp-reset", {});
}

}  // namespace

bool br1_routed(int radio) {
  std::string nat = nvram_nget("wl%d_br1_nat", radio);
  return nvram_nmatch("1", "wl%d_br1_enable", radio) && !nat.empty() && nat != "1" && nat != "2";
}

void render_mangle(const FwContext &ctx, RuleFile &rf) {
  rf.raw("*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]");
  bool marked = on("wan_priority") && ctx.wan_is_vlan;
  if (marked) wan_priority(ctx, rf);
  if (on("filter_tos")) tos_clearing(ctx, rf, marked);
  rf.rule("-A FORWARD", "-p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu", {});
  std::string proto = nvram_safe_get("wan_proto");
  if (proto == "iphone" || proto == "android" || proto == "3g") {
    rf.insmod("xt_HL");
    rf.rule("-I POSTROUTING", "-o %i -j TTL --ttl-set 65", {ctx.wan_face});
  }
  rf.raw("COMMIT");
}

void render_nat(const FwContext &ctx, RuleFile &rf) {
  rf.raw(
      "*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n\n"
      ":upnp - [0:0]");
  if (ctx.wan_active) {
    nat_destination(ctx, rf);
    nat_source(ctx, rf);
  } else {
    redirect_dns(ctx, rf, nullptr);
    conntrack_bypass(rf);
  }
  rf.raw("COMMIT");
}

void render_filter(FwContext &ctx, RuleFile &rf) {
  rf.raw("*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n");
  if (ctx.log_on) rf.raw(":logaccept - [0:0]\n:logdrop - [0:0]\n:logreject - [0:0]\n");
  rf.raw(":trigger_out - [0:0]\n:upnp - [0:0]\n:lan2wan - [0:0]");
  for (int i = 1; i <= 20; ++i) {
    rf.raw(":grp_" + num(i) + " - [0:0]");
    rf.raw(":advgrp_" + num(i) + " - [0:0]");
  }
  brute_force_chain(rf);
  if (ctx.wan_active) {
    if (!nvram_match("filter", "off") && ctx.gateway) {
      input_rules(ctx, rf);
      for (int radio = 0; radio < 2; ++radio)
        if (br1_routed(radio)) rf.rule("-A", "OUTPUT -o br1 -j %t", {ctx.accept_target});
      bridge_rules(ctx, rf, "OUTPUT", false);
    } else {
      management_ports(ctx, rf);
    }
    forward_rules(ctx, rf);
  } else {
    isolated_networks_wan_down(ctx, rf);
  }
  if (ctx.log_on) log_chains(ctx, rf);
  rf.raw("COMMIT");
}

std::string render_ruleset(FwContext &ctx, RuleFile &rf) {
  render_mangle(ctx, rf);
  render_nat(ctx, rf);
  render_filter(ctx, rf);
  return rf.text;
}
