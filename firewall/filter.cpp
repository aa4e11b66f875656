// The bodies of the filter table's built-in chains when the router filters as
// a gateway: INPUT, the extra bridges, FORWARD with the deferred rules.
#include <algorithm>
#include <string>

#include "firewall/firewall_internal.h"
#include "framework/platform/text/words.h"
#include "services/vncrepeater/vncrepeater.h"

namespace {

// Only an empty value or exactly "0" is false; the text is not parsed as a number.
bool set_nonzero(const ConfigView &cfg, const char *key) {
  return !cfg.empty(key) && !cfg.match(key, "0");
}

// Isolation needs "<ifn>_isolation" to be exactly "1"; an unset key leaves the network open.
bool isolated(const FwContext &ctx, const std::string &ifn) {
  return ctx.cfg.nmatch("1", "%s_isolation", ifn.c_str());
}

// Accepts for the services the router itself offers or needs, one configuration switch at a time.
// The first terminating match decides a packet, so the order of the lines below is the order of
// precedence.
void input_services(const FwContext &ctx, RuleFile &rf) {
  const ConfigView &cfg = ctx.cfg;
  const std::string &w = ctx.wan_face, &l = ctx.lan_face;
  const std::string &acc = ctx.accept_target, &drop = ctx.drop_target;
  auto in = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A INPUT", fmt, a);
  };
  if (cfg.on("dtag_vlan8") && cfg.on("wan_vdsl")) in("-i %i -j %t", {cfg.get("tvnicfrom"), acc});
  // Must come before the accept for port 1723 further down, which would otherwise end the packet's
  // walk before logbrute saw it.
  if (cfg.on("pptpd_enable") && cfg.on("limit_pptp"))
    in("-i %i -p tcp --dport 1723 -j logbrute", {w});
  if (one_of(cfg.get("wan_proto"), {"dhcp", "dhcp_auth"}))
    in("-i %i -p udp --sport 67 --dport 68 -j %t", {w, acc});
  if (cfg.on("pptpd_enable") || cfg.on("pptpd_client_enable") || cfg.match("wan_proto", "pptp")) {
    in("-i %i -p tcp --dport 1723 -j %t", {w, acc});
    in("-i %i -p 47 -j %t", {w, acc});
    // Lockdown leaves the LAN only DHCP: the blanket drop stands ahead of the LAN accept that
    // input_local_networks adds, so that one no longer takes effect. Packets of established
    // connections were accepted at the head of the chain.
    if (cfg.on("pptpd_lockdown")) {
      in("-i %i -p udp --sport 67 --dport 68 -j %t", {l, acc});
      in("-i %i -j %t", {l, drop});
    }
  }
  if (cfg.on("openvpn_enable")) {
    const char *proto = cfg.get("openvpn_proto");
    std::string port = port_text(cfg.get("openvpn_port"));
    if (one_of(proto, {"udp", "udp4", "udp6"})) in("-i %i -p udp --dport %p -j %t", {w, port, acc});
    if (one_of(proto, {"tcp-server", "tcp4-server", "tcp6-server"}))
      in("-i %i -p tcp --dport %p -j %t", {w, port, acc});
    // The tunnel's device is the mode name with "2" appended, "tun2". Traffic from it is accepted
    // to the router here and, by a rule in the other chain, through the router as well.
    if (cfg.match("openvpn_tuntap", "tun")) {
      std::string tun = std::string(cfg.get("openvpn_tuntap")) + "2";
      in("-i %i -j %t", {tun, acc});
      rf.rule("-A FORWARD", "-i %i -j %t", {tun, acc});
    }
  }
  if (ctx.wan_active && set_nonzero(cfg, "dr_wan_rx"))
    in("-p udp -i %i --dport 520 -j %t", {w, acc});
  if (set_nonzero(cfg, "dr_lan_rx")) in("-p udp -i %i --dport 520 -j %t", {l, acc});
  for (const auto &ifn : split_words(cfg.get("no_route_if")))
    in("-p udp -i %i --dport 520 -j %t", {ifn, drop});
  if (cfg.on("ipv6_enable")) in("-i %i -p 41 -j %t", {w, acc});
  if (cfg.match("wk_mode", "ospf")) in("-i %i -p ospf -j %t", {w, acc});
  if (cfg.match("wk_mode", "bgp")) in("-i %i -p tcp --dport 179 -j %t", {w, acc});
  if (cfg.match("wk_mode", "olsr")) in("-i %i -p udp --dport 698 -j %t", {w, acc});
  for (int radio = 0; radio < 2; ++radio)
    if (br1_routed(cfg, radio)) in("-i br1 -j %t", {acc});
}

// Only connections that the remote-management DNAT translated may reach the
// router's services on the LAN address from the WAN: a WAN host sending
// straight to the LAN address must not get past the remote_ip limit.
void input_remote_management(const FwContext &ctx, RuleFile &rf) {
  const std::string &w = ctx.wan_face, &lanip = ctx.lan_ipaddr, &acc = ctx.accept_target;
  // The DNAT has already rewritten the destination when INPUT sees the packet, so the rule matches
  // the LAN address and the LAN-side port, not http_wanport.
  if (ctx.remote_web)
    rf.rule("-A INPUT", "-i %i -p tcp -d %a --dport %p -m conntrack --ctstate DNAT -j %t",
            {w, lanip, num(ctx.web_lan_port), acc});
  std::string ssh = port_text(ctx.cfg.get("sshd_port"));
  if (ctx.remote_ssh) {
    rf.begin_record("remote SSH management");
    // The brute-force check precedes the accept, or the accept would settle the packet first.
    if (ctx.cfg.on("limit_ssh"))
      rf.rule("-A INPUT", "-i %i -p tcp -d %a --dport %p -j logbrute", {w, lanip, ssh});
    rf.rule("-A INPUT", "-i %i -p tcp -d %a --dport %p -m conntrack --ctstate DNAT -j %t",
            {w, lanip, ssh, acc});
    rf.end_record();
  }
  if (ctx.remote_telnet) {
    if (ctx.cfg.on("limit_telnet"))
      rf.rule("-A INPUT", "-i %i -p tcp -d %a --dport 23 -j logbrute", {w, lanip});
    rf.rule("-A INPUT", "-i %i -p tcp -d %a --dport 23 -m conntrack --ctstate DNAT -j %t",
            {w, lanip, acc});
  }
}

// What the WAN may reach besides the services above. With filter_off the blocks on ping, SNMP and
// ident are lifted, while IGMP follows multicast alone.
void input_wan_protocols(const FwContext &ctx, RuleFile &rf) {
  const ConfigView &cfg = ctx.cfg;
  bool filter_off = ctx.filter_off;
  const std::string &w = ctx.wan_face, &acc = ctx.accept_target, &drop = ctx.drop_target;
  auto in = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A INPUT", fmt, a);
  };
  in("-i %i -p icmp -j %t", {w, !filter_off && cfg.on("block_wan") ? drop : acc});
  in("-i %i -p igmp -j %t", {w, ctx.multicast ? acc : drop});
  // block_snmp must be exactly "0" to open the port while the filter is on; just enabling snmpd is
  // not enough. block_ident below works the same way.
  if (cfg.on("snmpd_enable") && (cfg.match("block_snmp", "0") || filter_off))
    in("-i %i -p udp --dport 161 -j %t", {w, acc});
  // The repeater's rules come as ready formats whose two arguments are the WAN interface and the
  // accept target, hence the test for an interface.
  if (!w.empty())
    for (const char *rule : vncrepeater_input_rules(cfg)) in(rule, {w, acc});
  if (cfg.match("block_ident", "0") || filter_off) in("-i %i -p tcp --dport 113 -j %t", {w, acc});
}

void input_local_networks(const FwContext &ctx, RuleFile &rf) {
  const std::string &acc = ctx.accept_target, &drop = ctx.drop_target;
  auto in = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A INPUT", fmt, a);
  };
  // Loopback uses plain ACCEPT instead of the configured target, so that log level 2 does not log
  // the router talking to itself.
  in("-i lo -m state --state NEW -j ACCEPT", {});
  in("-i %i -m state --state NEW -j %t", {ctx.lan_face, acc});
  for (const auto &ifn : split_words(ctx.cfg.get("no_firewall_if")))
    in("-i %i -m state --state NEW -j %t", {ifn, acc});
  for (const auto &ifn : extra_networks(ctx)) {
    // An isolated network may open only DHCP and DNS to the router. The drop covers new
    // connections alone, so the general accept that may follow can pass only packets in other
    // states.
    if (isolated(ctx, ifn)) {
      in("-i %i -p udp --dport 67 -j %t", {ifn, acc});
      in("-i %i -p udp --dport 53 -j %t", {ifn, acc});
      in("-i %i -p tcp --dport 53 -j %t", {ifn, acc});
      in("-i %i -m state --state NEW -j %t", {ifn, drop});
    }
    if (is_separate_network(ctx, ifn)) in("-i %i -j %t", {ifn, acc});
  }
}

// Start of FORWARD: drops that must beat every accept, then the jumps to the upnp and lan2wan
// chains. The place of the RELATED,ESTABLISHED accept depends on restricted.
void forward_head(const FwContext &ctx, RuleFile &rf, bool restricted) {
  const ConfigView &cfg = ctx.cfg;
  const std::string &w = ctx.wan_face, &acc = ctx.accept_target, &drop = ctx.drop_target;
  auto fw = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A FORWARD", fmt, a);
  };
  // The same condition as the VPN client's own kill switch (an unset policy
  // mode included), so that a rebuild never lifts the switch the client set.
  if (cfg.on("openvpncl_enable") && cfg.on("openvpncl_killswitch") &&
      !cfg.match("openvpncl_spbr", "1")) {
    // Placed ahead of the RELATED,ESTABLISHED accept, so that connections already running over the
    // WAN are cut too, not just new ones.
    fw("-o %i -j %t", {w, drop});
    rf.log("openvpn", "General Killswitch for OpenVPN enabled via Firewall");
  }
  // Keeps isolated networks from opening connections into the LAN; it must precede the general
  // accept for new connections that forward_tail gives each extra network.
  for (const auto &ifn : extra_networks(ctx))
    if (isolated(ctx, ifn))
      fw("-i %i -d %a/%k -m state --state NEW -j %t", {ifn, ctx.lan_ipaddr, ctx.lan_netmask, drop});
  // Without restrictions, known connections take this short way out. With them, the same accept is
  // added only after the lan2wan jump, so that packets of running connections pass through that
  // chain as well.
  if (!restricted) fw("-m state --state RELATED,ESTABLISHED -j %t", {acc});
  if (cfg.on("filter_invalid"))
    fw("! -s %a -o %i -p tcp -m state --state INVALID -j %t", {cfg.get("wan_ipaddr"), w, drop});
  fw("-j upnp", {});
  if (cfg.on("dtag_vlan8") && cfg.on("wan_vdsl")) {
    fw("-i %i -j %t", {cfg.get("tvnicfrom"), acc});
    fw("-o %i -j %t", {cfg.get("tvnicfrom"), acc});
  }
  for (const auto &ifn : extra_networks(ctx))
    if (is_separate_network(ctx, ifn) && cfg.nmatch("1", "%s_nat", ifn.c_str()))
      fw("-i %i -j lan2wan", {ifn});
  fw("-j lan2wan", {});
  // webfilter_bits goes to the webstr match as its content mask, for instance 5 for Java and
  // cookies. The rule is limited to TCP, which the plain reject target with its tcp-reset
  // requires.
  if (!ctx.filter_off && ctx.webfilter_bits && !w.empty()) {
    rf.insmod("ipt_webstr");
    fw("-i %i -o %i -p tcp -m webstr --content %n -j %t",
       {ctx.lan_face, w, num(ctx.webfilter_bits), ctx.reject_target});
  }
  if (restricted) fw("-m state --state RELATED,ESTABLISHED -j %t", {acc});
  fw("-i %i -o %i -j %t", {ctx.lan_face, ctx.lan_face, acc});
  // Follows the LAN-to-LAN accept, so lockdown stops the LAN from opening connections elsewhere
  // but not within itself.
  if (cfg.on("pptpd_lockdown")) fw("-i %i -j %t", {ctx.lan_face, drop});
}

// One drop per protocol for each configured range: 20 to 25 for both protocols becomes a TCP rule
// and a UDP rule on 20:25. RELATED,ESTABLISHED packets were accepted in forward_head, so a
// connection already running is not cut.
void blocked_ports(const FwContext &ctx, RuleFile &rf) {
  if (ctx.filter_off) return;
  for (const BlockedPorts &b : ctx.records.blocked) {
    std::string first = num(b.first), last = num(b.last);
    std::string name = "blocked ports " + first + ":" + last;
    // A single port has first equal to last and passes; only a reversed range is reported and left
    // out, and the remaining records still apply.
    if (b.first > b.last) {
      rf.skip(name + ": skipped, port range is reversed");
      continue;
    }
    rf.begin_record(name);
    if (b.proto != Proto::Udp)
      rf.rule("-A FORWARD", "-i %i -p tcp --dport %p:%p -j %t",
              {ctx.lan_face, first, last, ctx.drop_target});
    if (b.proto != Proto::Tcp)
      rf.rule("-A FORWARD", "-i %i -p udp --dport %p:%p -j %t",
              {ctx.lan_face, first, last, ctx.drop_target});
    rf.end_record();
  }
}

// Lets the routing protocol chosen by wk_mode through, then ties br1 to br0 and the WAN. BGP and
// OLSR are matched on source and destination port, so both directions pass.
void forward_routing(const FwContext &ctx, RuleFile &rf) {
  const ConfigView &cfg = ctx.cfg;
  const std::string &acc = ctx.accept_target, &w = ctx.wan_face;
  auto fw = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A FORWARD", fmt, a);
  };
  if (cfg.match("wk_mode", "ospf")) fw("-p ospf -j %t", {acc});
  if (cfg.match("wk_mode", "bgp")) {
    fw("-p tcp --sport 179 -j %t", {acc});
    fw("-p tcp --dport 179 -j %t", {acc});
  }
  if (cfg.match("wk_mode", "olsr")) {
    fw("-p udp --dport 698 -j %t", {acc});
    fw("-p udp --sport 698 -j %t", {acc});
  }
  if (cfg.on("wl0_br1_enable")) {
    // Mode 1 lets br0 open connections to br1 and returns only replies; mode 2 is the mirror
    // image. Any other value accepts everything from br1 to br0.
    if (cfg.match("wl0_br1_nat", "1")) {
      fw("-i br0 -o br1 -j %t", {acc});
      fw("-o br0 -i br1 -m state --state ESTABLISHED,RELATED -j %t", {acc});
    } else if (cfg.match("wl0_br1_nat", "2")) {
      fw("-o br0 -i br1 -j %t", {acc});
      fw("-i br0 -o br1 -m state --state ESTABLISHED,RELATED -j %t", {acc});
    } else {
      fw("-i br1 -o br0 -j %t", {acc});
    }
    if (!w.empty()) fw("-i br1 -o %i -j %t", {w, acc});
  }
}

void vpn_passthrough(const FwContext &ctx, RuleFile &rf) {
  const ConfigView &cfg = ctx.cfg;
  // Requested before the early return, because the modules must follow pptp_pass even with the
  // filter off or no WAN interface.
  rf.vpn_modules();
  const std::string &w = ctx.wan_face, &acc = ctx.accept_target, &drop = ctx.drop_target;
  if (ctx.filter_off || w.empty()) return;
  auto fw = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A FORWARD", fmt, a);
  };
  if (cfg.match("pptp_pass", "1")) {
    rf.begin_record("PPTP pass-through");
    fw("-o %i -s %a/%n -p tcp --dport 1723 -j %t", {w, ctx.lan_ipaddr, ctx.lan_prefix, acc});
    fw("-o %i -s %a/%n -p gre -j %t", {w, ctx.lan_ipaddr, ctx.lan_prefix, acc});
    rf.end_record();
  }
  if (cfg.match("pptp_pass", "0")) fw("-o %i -p tcp --dport 1723 -j %t", {w, drop});
  // There is no accept for L2TP or IPsec, since forward_tail accepts new connections from the LAN
  // anyway. For the same reason these drops must come before it.
  if (cfg.match("l2tp_pass", "0")) fw("-o %i -p udp --dport 1701 -j %t", {w, drop});
  if (cfg.match("ipsec_pass", "0")) fw("-o %i -p udp --dport 500 -j %t", {w, drop});
}

// For the tunnelled and dual protocols the separate link counts only when pptp_iptv is on and
// tvnicfrom names an interface.
bool iptv_link_in_use(const ConfigView &cfg) {
  if (cfg.on("dtag_vlan8") && cfg.on("wan_vdsl")) return true;
  return one_of(cfg.get("wan_proto"), {"pptp", "l2tp", "pppoe_dual"}) && cfg.on("pptp_iptv") &&
         !cfg.empty("tvnicfrom");
}

// End of FORWARD: the specific accepts and port triggers, then the broad accepts for new
// connections, then the final drop. A rule meant to block something has to be added before the
// broad accepts.
void forward_tail(const FwContext &ctx, RuleFile &rf) {
  const ConfigView &cfg = ctx.cfg;
  const std::string &w = ctx.wan_face, &l = ctx.lan_face;
  const std::string &acc = ctx.accept_target, &drop = ctx.drop_target;
  auto fw = [&rf](const char *fmt, std::initializer_list<std::string_view> a) {
    rf.rule("-A FORWARD", fmt, a);
  };
  if (ctx.multicast) {
    // Multicast streams arrive on the IPTV link when one is in use, otherwise on the WAN.
    std::string face = iptv_link_in_use(cfg) ? cfg.get("tvnicfrom") : w;
    if (!face.empty()) fw("-i %i -p udp --destination 224.0.0.0/4 -j %t", {face, acc});
  }
  // The deferred rules land here, ahead of the accepts for new connections and the final drop,
  // which would otherwise decide first.
  rf.place_deferred();
  if (!w.empty()) {
    fw("-i %i -o %i -j TRIGGER --trigger-type in", {w, l});
    fw("-i %i -j trigger_out", {l});
  }
  // dmz_ipaddr holds just the host part: "192.168.1." and "10" make 192.168.1.10. Without a valid
  // LAN address the prefix is a placeholder, hence the cclass_ok test.
  if (ctx.dmz_active && ctx.cclass_ok)
    fw("-o %i -d %a -j %t", {l, ctx.lan_cclass + cfg.get("dmz_ipaddr"), acc});
  for (const auto &ifn : extra_networks(ctx)) {
    if (isolated(ctx, ifn)) {
      // The other half of isolation: br0 may not open connections to the network either. It stands
      // before the accept for new LAN connections below.
      fw("-i br0 -o %i -m state --state NEW -j %t", {ifn, drop});
      if (cfg.on("privoxy_transp_enable"))
        rf.rule("-I INPUT", "-i %i -d %a/%k -p tcp --dport 8118 -j %t",
                {ifn, ctx.lan_ipaddr, ctx.lan_netmask, acc});
    }
    if (!w.empty()) {
      fw("-i %i -o %i -j TRIGGER --trigger-type in", {w, ifn});
      fw("-i %i -j trigger_out", {ifn});
      fw("-i %i -m state --state NEW -j %t", {ifn, acc});
    }
  }
  fw("-i %i -m state --state NEW -j %t", {l, acc});
  bridge_rules(ctx, rf, "FORWARD", true);
  // With the filter off no final drop is added, and what no rule matched is left to the chain's
  // policy.
  if (!ctx.filter_off) fw("-j %t", {drop});
}

}  // namespace

// The device a PPP link of the WAN runs over ("wan_ifname" under ppp0 for
// PPTP, L2TP or PPPoE) and the dual-access link face the ISP as well:
// treated as extra networks they would accept new connections from the
// ISP's network into the LAN.
std::vector<std::string> extra_networks(const FwContext &ctx) {
  // With wan_face ppp0 over vlan2 and the LAN on br0, a list of br0, vlan2, ppp0 and ath1 leaves
  // only ath1.
  std::string wan_device = ctx.cfg.get("wan_ifname");
  std::vector<std::string> out;
  for (const auto &ifn : ctx.if_list)
    if (ifn != ctx.wan_face && ifn != ctx.lan_face && ifn != wan_device && ifn != ctx.dual_face)
      out.push_back(ifn);
  return out;
}

// Known connections are accepted first, which spares them the rest of the chain. Everything no
// rule accepted is dropped at the end, even with filter_off, unlike in FORWARD.
void input_rules(const FwContext &ctx, RuleFile &rf) {
  rf.rule("-A INPUT", "-m state --state RELATED,ESTABLISHED -j %t", {ctx.accept_target});
  if (ctx.cfg.on("filter_invalid"))
    rf.rule("-A INPUT", "-m state --state INVALID -j %t", {ctx.drop_target});
  input_services(ctx, rf);
  input_remote_management(ctx, rf);
  input_wan_protocols(ctx, rf);
  input_local_networks(ctx, rf);
  bridge_rules(ctx, rf, "INPUT", false);
  rf.rule("-A INPUT", "-j %t", {ctx.drop_target});
}

// Brings up each configured extra bridge that exists and accepts its traffic in the given chain.
// With forward set and a WAN interface known, the accept is limited to traffic towards the WAN;
// without one it falls back to all traffic from the bridge.
void bridge_rules(const FwContext &ctx, RuleFile &rf, const char *chain, bool forward) {
  for (const ExtraBridge &b : ctx.records.bridges) {
    const std::string &br = b.name;
    if (std::find(ctx.if_list.begin(), ctx.if_list.end(), br) == ctx.if_list.end()) continue;
    std::string addr = ctx.cfg.nget("%s_ipaddr", br.c_str());
    std::string mask = ctx.cfg.nget("%s_netmask", br.c_str());
    rf.begin_record("bridge " + br);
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

// The order is part of the rule set: forward_head holds the early drops and the accept for known
// connections, the blocks and pass-through drops come next, and forward_tail ends with the broad
// accepts that would override them.
void forward_rules(const FwContext &ctx, RuleFile &rf) {
  forward_head(ctx, rf, ctx.restricted);
  blocked_ports(ctx, rf);
  forward_routing(ctx, rf);
  vpn_passthrough(ctx, rf);
  forward_tail(ctx, rf);
  build_access_rules(ctx, rf);
}
