// The bodies of the filter table's built-in chains when the router filters as
// a gateway: INPUT, the extra bridges, FORWARD with the deferred rules.
#include <string>

#include "firewall/firewall_internal.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"

namespace {

bool on(const char *key) { return nvram_match(key, "1"); }
bool set_nonzero(const char *key) { return !nvram_empty(key) && !nvram_match(key, "0"); }
bool filter_off() { return nvram_match("filter", "off"); }
bool is(const char *key, const char *text) { return nvram_match(key, text); }

// The interfaces other than the WAN face and the LAN.  The device a PPP
// link of the WAN runs over ("wan_ifname" under ppp0 for PPTP, L2TP or
// PPPoE) and the dual-access link face the ISP as well: treated as extra
// networks they would accept new connections from the ISP's network into
// the LAN.
std::vector<std::string> extra_networks(const FwContext &ctx) {
  std::string wan_device = nvram_safe_get("wan_ifname");
  std::vector<std::string> out;
  for (const auto &ifn : ctx.if_list)
    if (ifn != ctx.wan_face && ifn != ctx.lan_face && ifn != wan_device && ifn != ctx.dual_face)
      out.push_back(ifn);
  return out;
}

bool isolated(const std::string &ifn) { return nvram_nmatch("1", "%s_isolation", ifn.c_str()); }

void input_services(const FwContext &ctx, RuleFile &rf) {
  const std::string &w = ctx.wan_face, &l = ctx.lan_face;
  const std::string &acc = ctx.accept_target, &drop = ctx.drop_target;
  auto in = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A INPUT", fmt, a);
  };
  if (on("dtag_vlan8") && on("wan_vdsl")) in("-i %i -j %t", {nvram_safe_get("tvnicfrom"), acc});
  if (on("pptpd_enable") && on("limit_pptp")) in("-i %i -p tcp --dport 1723 -j logbrute", {w});
  if (is("wan_proto", "dhcp") || is("wan_proto", "dhcp_auth"))
    in("-i %i -p udp --sport 67 --dport 68 -j %t", {w, acc});
  if (on("pptpd_enable") || on("pptpd_client_enable") || is("wan_proto", "pptp")) {
    in("-i %i -p tcp --dport 1723 -j %t", {w, acc});
    in("-i %i -p 47 -j %t", {w, acc});
    if (on("pptpd_lockdown")) {
      in("-i %i -p udp --sport 67 --dport 68 -j %t", {l, acc});
      in("-i %i -j %t", {l, drop});
    }
  }
  if (on("openvpn_enable")) {
    std::string proto = nvram_safe_get("openvpn_proto");
    const char *port = nvram_safe_get("openvpn_port");
    if (proto == "udp" || proto == "udp4" || proto == "udp6")
      in("-i %i -p udp --dport %p -j %t", {w, port, acc});
    if (proto == "tcp-server" || proto == "tcp4-server" || proto == "tcp6-server")
      in("-i %i -p tcp --dport %p -j %t", {w, port, acc});
    if (is("openvpn_tuntap", "tun")) {
      std::string tun = std::string(nvram_safe_get("openvpn_tuntap")) + "2";
      in("-i %i -j %t", {tun, acc});
      rf.rule("-A FORWARD", "-i %i -j %t", {tun, acc});
    }
  }
  if (ctx.wan_active && set_nonzero("dr_wan_rx")) in("-p udp -i %i --dport 520 -j %t", {w, acc});
  if (set_nonzero("dr_lan_rx")) in("-p udp -i %i --dport 520 -j %t", {l, acc});
  for (const auto &ifn : split_words(nvram_safe_get("no_route_if")))
    in("-p udp -i %i --dport 520 -j %t", {ifn, drop});
  if (on("ipv6_enable")) in("-i %i -p 41 -j %t", {w, acc});
  if (is("wk_mode", "ospf")) in("-i %i -p ospf -j %t", {w, acc});
  if (is("wk_mode", "bgp")) in("-i %i -p tcp --dport 179 -j %t", {w, acc});
  if (is("wk_mode", "olsr")) in("-i %i -p udp --dport 698 -j %t", {w, acc});
  for (int radio = 0; radio < 2; ++radio)
    if (br1_routed(radio)) in("-i br1 -j %t", {acc});
}

// Only connections that the remote-management DNAT translated may reach the
// router's services on the LAN address from the WAN: a WAN host sending
// straight to the LAN address must not get past the remote_ip limit.
void input_remote_management(const FwContext &ctx, RuleFile &rf) {
  const std::string &w = ctx.wan_face, &lanip = ctx.lan_ipaddr, &acc = ctx.accept_target;
  if (ctx.remote_web)
    rf.rule("-A INPUT", "-i %i -p tcp -d %a --dport %p -m conntrack --ctstate DNAT -j %t",
            {w, lanip, num(ctx.web_lan_port), acc});
  const char *ssh = nvram_safe_get("sshd_port");
  if (ctx.remote_ssh) {
    rf.begin_record("remote SSH management");
    if (on("limit_ssh"))
      rf.rule("-A INPUT", "-i %i -p tcp -d %a --dport %p -j logbrute", {w, lanip, ssh});
    rf.rule("-A INPUT", "-i %i -p tcp -d %a --dport %p -m conntrack --ctstate DNAT -j %t",
            {w, lanip, ssh, acc});
    rf.end_record();
  }
  if (ctx.remote_telnet) {
    if (on("limit_telnet"))
      rf.rule("-A INPUT", "-i %i -p tcp -d %a --dport 23 -j logbrute", {w, lanip});
    rf.rule("-A INPUT", "-i %i -p tcp -d %a --dport 23 -m conntrack --ctstate DNAT -j %t",
            {w, lanip, acc});
  }
}

void input_wan_protocols(const FwContext &ctx, RuleFile &rf) {
  const std::string &w = ctx.wan_face, &acc = ctx.accept_target, &drop = ctx.drop_target;
  auto in = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A INPUT", fmt, a);
  };
  in("-i %i -p icmp -j %t", {w, !filter_off() && on("block_wan") ? drop : acc});
  in("-i %i -p igmp -j %t", {w, ctx.multicast ? acc : drop});
  if (on("snmpd_enable") && (is("block_snmp", "0") || filter_off()))
    in("-i %i -p udp --dport 161 -j %t", {w, acc});
  if (on("vncr_enable") && !w.empty()) {
    in("-p tcp -i %i --dport 5900 -j %t", {w, acc});
    in("-p tcp -i %i --dport 5500 -j %t", {w, acc});
  }
  if (is("block_ident", "0") || filter_off()) in("-i %i -p tcp --dport 113 -j %t", {w, acc});
}

void input_local_networks(const FwContext &ctx, RuleFile &rf) {
  const std::string &acc = ctx.accept_target, &drop = ctx.drop_target;
  auto in = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A INPUT", fmt, a);
  };
  in("-i lo -m state --state NEW -j ACCEPT", {});
  in("-i %i -m state --state NEW -j %t", {ctx.lan_face, acc});
  for (const auto &ifn : split_words(nvram_safe_get("no_firewall_if")))
    in("-i %i -m state --state NEW -j %t", {ifn, acc});
  for (const auto &ifn : extra_networks(ctx)) {
    if (isolated(ifn)) {
      in("-i %i -p udp --dport 67 -j %t", {ifn, acc});
      in("-i %i -p udp --dport 53 -j %t", {ifn, acc});
      in("-i %i -p tcp --dport 53 -j %t", {ifn, acc});
      in("-i %i -m state --state NEW -j %t", {ifn, drop});
    }
    if (is_separate_network(ctx, ifn)) in("-i %i -j %t", {ifn, acc});
  }
}

void forward_head(FwContext &ctx, RuleFile &rf, bool restricted) {
  const std::string &w = ctx.wan_face, &acc = ctx.accept_target, &drop = ctx.drop_target;
  auto fw = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A FORWARD", fmt, a);
  };
  if (on("openvpncl_enable") && on("openvpncl_killswitch") && !nvram_empty("openvpncl_spbr") &&
      !is("openvpncl_spbr", "1")) {
    fw("-o %i -j %t", {w, drop});
    orvane_loginfo("openvpn", "General Killswitch for OpenVPN enabled via Firewall");
  }
  for (const auto &ifn : extra_networks(ctx))
    if (isolated(ifn))
      fw("-i %i -d %a/%k -m state --state NEW -j %t",
         {ifn, ctx.lan_ipaddr, nvram_safe_get("lan_netmask"), drop});
  if (!restricted) fw("-m state --state RELATED,ESTABLISHED -j %t", {acc});
  if (on("filter_invalid"))
    fw("! -s %a -o %i -p tcp -m state --state INVALID -j %t",
       {nvram_safe_get("wan_ipaddr"), w, drop});
  fw("-j upnp", {});
  if (on("dtag_vlan8") && on("wan_vdsl")) {
    fw("-i %i -j %t", {nvram_safe_get("tvnicfrom"), acc});
    fw("-o %i -j %t", {nvram_safe_get("tvnicfrom"), acc});
  }
  for (const auto &ifn : extra_networks(ctx))
    if (is_separate_network(ctx, ifn) && nvram_nmatch("1", "%s_nat", ifn.c_str()))
      fw("-i %i -j lan2wan", {ifn});
  fw("-j lan2wan", {});
  if (!filter_off() && ctx.webfilter_bits && !w.empty()) {
    rf.insmod("ipt_webstr");
    fw("-i %i -o %i -p tcp -m webstr --content %n -j %t",
       {ctx.lan_face, w, num(ctx.webfilter_bits), ctx.reject_target});
  }
  if (restricted) fw("-m state --state RELATED,ESTABLISHED -j %t", {acc});
  fw("-i %i -o %i -j %t", {ctx.lan_face, ctx.lan_face, acc});
  if (on("pptpd_lockdown")) fw("-i %i -j %t", {ctx.lan_face, drop});
}

void blocked_ports(const FwContext &ctx, RuleFile &rf) {
  if (filter_off()) return;
  for (const auto &rec : split_words(nvram_safe_get("filter_port"))) {
    char buf[3][256];
    const char *proto = getentrybyidx(buf[0], rec.c_str(), 0);
    const char *first = getentrybyidx(buf[1], rec.c_str(), 1);
    const char *last = getentrybyidx(buf[2], rec.c_str(), 2);
    if (!proto || !first || !last || std::string(proto) == "disable") continue;
    std::string p = proto;
    rf.begin_record("blocked ports " + printable(rec));
    if (p == "tcp" || p == "both")
      rf.rule("-A FORWARD", "-i %i -p tcp --dport %p:%p -j %t",
              {ctx.lan_face, first, last, ctx.drop_target});
    if (p == "udp" || p == "both")
      rf.rule("-A FORWARD", "-i %i -p udp --dport %p:%p -j %t",
              {ctx.lan_face, first, last, ctx.drop_target});
    rf.end_record();
  }
}

void forward_routing(const FwContext &ctx, RuleFile &rf) {
  const std::string &acc = ctx.accept_target, &w = ctx.wan_face;
  auto fw = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A FORWARD", fmt, a);
  };
  if (is("wk_mode", "ospf")) fw("-p ospf -j %t", {acc});
  if (is("wk_mode", "bgp")) {
    fw("-p tcp --sport 179 -j %t", {acc});
    fw("-p tcp --dport 179 -j %t", {acc});
  }
  if (is("wk_mode", "olsr")) {
    fw("-p udp --dport 698 -j %t", {acc});
    fw("-p udp --sport 698 -j %t", {acc});
  }
  if (on("wl0_br1_enable")) {
    if (is("wl0_br1_nat", "1")) {
      fw("-i br0 -o br1 -j %t", {acc});
      fw("-o br0 -i br1 -m state --state ESTABLISHED,RELATED -j %t", {acc});
    } else if (is("wl0_br1_nat", "2")) {
      fw("-o br0 -i br1 -j %t", {acc});
      fw("-i br0 -o br1 -m state --state ESTABLISHED,RELATED -j %t", {acc});
    } else {
      fw("-i br1 -o br0 -j %t", {acc});
    }
    if (!w.empty()) fw("-i br1 -o %i -j %t", {w, acc});
  }
}

void vpn_passthrough(const FwContext &ctx, RuleFile &rf) {
  if (nvram_states("pptp_pass")) rf.actions.push_back({FwAction::VpnModules, {}});
  const std::string &w = ctx.wan_face, &acc = ctx.accept_target, &drop = ctx.drop_target;
  if (filter_off() || w.empty()) return;
  auto fw = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A FORWARD", fmt, a);
  };
  const char *mask = nvram_safe_get("lan_netmask");
  std::string prefix = sv_valid_netmask(mask) ? num(getmask(mask)) : "";
  if (is("pptp_pass", "1")) {
    rf.begin_record("PPTP pass-through");
    fw("-o %i -s %a/%n -p tcp --dport 1723 -j %t", {w, ctx.lan_ipaddr, prefix, acc});
    fw("-o %i -s %a/%n -p gre -j %t", {w, ctx.lan_ipaddr, prefix, acc});
    rf.end_record();
  }
  if (is("pptp_pass", "0")) fw("-o %i -p tcp --dport 1723 -j %t", {w, drop});
  if (is("l2tp_pass", "0")) fw("-o %i -p udp --dport 1701 -j %t", {w, drop});
  if (is("ipsec_pass", "0")) fw("-o %i -p udp --dport 500 -j %t", {w, drop});
}

bool iptv_link_in_use() {
  if (on("dtag_vlan8") && on("wan_vdsl")) return true;
  return (is("wan_proto", "pptp") || is("wan_proto", "l2tp") || is("wan_proto", "pppoe_dual")) &&
         on("pptp_iptv") && !nvram_empty("tvnicfrom");
}

void forward_tail(FwContext &ctx, RuleFile &rf) {
  const std::string &w = ctx.wan_face, &l = ctx.lan_face;
  const std::string &acc = ctx.accept_target, &drop = ctx.drop_target;
  auto fw = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A FORWARD", fmt, a);
  };
  if (ctx.multicast) {
    std::string face = iptv_link_in_use() ? nvram_safe_get("tvnicfrom") : w;
    if (!face.empty()) fw("-i %i -p udp --destination 224.0.0.0/4 -j %t", {face, acc});
  }
  rf.text += rf.deferred;
  rf.deferred.clear();
  if (!w.empty()) {
    fw("-i %i -o %i -j TRIGGER --trigger-type in", {w, l});
    fw("-i %i -j trigger_out", {l});
  }
  if (ctx.dmz_active && ctx.cclass_ok)
    fw("-o %i -d %a -j %t", {l, ctx.lan_cclass + nvram_safe_get("dmz_ipaddr"), acc});
  for (const auto &ifn : extra_networks(ctx)) {
    if (isolated(ifn)) {
      fw("-i br0 -o %i -m state --state NEW -j %t", {ifn, drop});
      if (on("privoxy_transp_enable"))
        rf.rule("-I INPUT", "-i %i -d %a/%k -p tcp --dport 8118 -j %t",
                {ifn, ctx.lan_ipaddr, nvram_safe_get("lan_netmask"), acc});
    }
    if (!w.empty()) {
      fw("-i %i -o %i -j TRIGGER --trigger-type in", {w, ifn});
      fw("-i %i -j trigger_out", {ifn});
      fw("-i %i -m state --state NEW -j %t", {ifn, acc});
    }
  }
  fw("-i %i -m state --state NEW -j %t", {l, acc});
  bridge_rules(ctx, rf, "FORWARD", true);
  if (!filter_off()) fw("-j %t", {drop});
}

}  // namespace

void input_rules(const FwContext &ctx, RuleFile &rf) {
  rf.rule("-A INPUT", "-m state --state RELATED,ESTABLISHED -j %t", {ctx.accept_target});
  if (on("filter_invalid"))
    rf.rule("-A INPUT", "-m state --state INVALID -j %t", {ctx.drop_target});
  input_services(ctx, rf);
  input_remote_management(ctx, rf);
  input_wan_protocols(ctx, rf);
  input_local_networks(ctx, rf);
  bridge_rules(ctx, rf, "INPUT", false);
  rf.rule("-A INPUT", "-j %t", {ctx.drop_target});
}

void bridge_rules(const FwContext &ctx, RuleFile &rf, const char *chain, bool forward) {
  for (const auto &rec : split_words(nvram_safe_get("bridges"))) {
    char buf[256];
    const char *name = getentrybyidx(buf, rec.c_str(), 0);
    if (!name || !*name) break;
    std::string br = name;
    bool exists = false;
    for (const auto &ifn : ctx.if_list) exists = exists || ifn == br;
    if (!exists) continue;
    std::string addr = nvram_nget("%s_ipaddr", br.c_str());
    std::string mask = nvram_nget("%s_netmask", br.c_str());
    rf.begin_record("bridge " + printable(br));
    if (!addr.empty() && !mask.empty() && addr != "0.0.0.0" && mask != "0.0.0.0")
      rf.command(false, "ifconfig %i %a netmask %k up", {br, addr, mask});
    else
      rf.command(false, "ifconfig %i up", {br});
    if (forward && !ctx.wan_face.empty())
      rf.rule("-A FORWARD", "-i %i -o %i -j %t", {br, ctx.wan_face, ctx.accept_target});
    else if (std::string(chain) == "OUTPUT")
      rf.rule("-A", "%w -o %i -j %t", {chain, br, ctx.accept_target});
    else
      rf.rule("-A", "%w -i %i -j %t", {chain, br, ctx.accept_target});
    rf.end_record();
  }
}

void forward_rules(FwContext &ctx, RuleFile &rf) {
  bool restricted = restrictions_present();
  forward_head(ctx, rf, restricted);
  blocked_ports(ctx, rf);
  forward_routing(ctx, rf);
  vpn_passthrough(ctx, rf);
  forward_tail(ctx, rf);
  build_access_rules(ctx, rf);
}
