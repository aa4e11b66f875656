// The whole rule file: mangle, nat and filter tables in this order.
#include <algorithm>

#include "firewall/firewall_internal.h"
#include "framework/platform/text/words.h"
#include "qos/marks.h"

namespace {

// The WAN flag of the mark plan (qos/marks.h) changes only its own bit, so
// the shaper's class marks survive it.  The flag is a constant of the plan,
// written into the formats as it stands (made on first use: not at every
// start of the program).
const std::string &set_flag() {
  // This text becomes part of a rule format, so the flag must not contain a % sign, which would be
  // read as a placeholder.
  static const std::string text = "-j MARK --set-xmark " + marks::wan_flag();
  return text;
}
// Matches the packets that set_flag marked. Both texts must come from the same marks::wan_flag(),
// or the rules that test the flag would miss them.
const std::string &if_flag() {
  static const std::string text = "-m mark --mark " + marks::wan_flag();
  return text;
}

// Flags what arrives from the WAN and what leaves by it. These rules must stand before the
// POSTROUTING rules that test the flag, since a packet meets the rules in order.
void wan_flag_rules(const std::string &face, RuleFile &rf) {
  rf.rule("-A PREROUTING", ("-i %i " + set_flag()).c_str(), {face});
  rf.rule("-A POSTROUTING", ("-o %i " + set_flag()).c_str(), {face});
}

void wan_priority(const FwContext &ctx, RuleFile &rf) {
  const char *face = ctx.wan_face.c_str();
  // The map turns a packet's priority into the VLAN tag's priority: packet priority 0 is sent as
  // 6, and 1 as 0. The CLASSIFY rules below choose between the two, class 0:1 giving packet
  // priority 1 and 0:0 giving 0.
  rf.command(false, "vconfig set_egress_map %i 0 6", {face});
  rf.command(false, "vconfig set_egress_map %i 1 0", {face});
  rf.insmod(
      "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter "
      "ip6table_mangle xt_DSCP xt_CLASSIFY");
  wan_flag_rules(face, rf);
  rf.rule("-A POSTROUTING", (if_flag() + " -j CLASSIFY --set-class 0:1").c_str(), {});
  // Has to follow the general rule: CLASSIFY does not end the walk through the chain, so the last
  // match wins. A DHCP request first gets 0:1, then 0:0, and leaves with VLAN priority 6.
  rf.rule("-A POSTROUTING", "-o %i -p udp --dport 67 -j CLASSIFY --set-class 0:0", {face});
  if (!ctx.cfg.on("ipv6_enable")) return;
  // These are commands run on the live IPv6 table, not lines of the rule file, so earlier copies
  // would remain. The first pass deletes all four rules and the second adds them, which avoids
  // duplicates on a rebuild and keeps the DHCPv6 rule (port 547) after the general one.
  for (const char *op : {"-D", "-A"}) {
    rf.command(true, ("ip6tables -t mangle %w PREROUTING -i %i " + set_flag()).c_str(), {op, face});
    rf.command(true, ("ip6tables -t mangle %w POSTROUTING -o %i " + set_flag()).c_str(), {op, face});
    rf.command(true,
               ("ip6tables -t mangle %w POSTROUTING " + if_flag() + " -j CLASSIFY --set-class 0:1")
                   .c_str(),
               {op});
    rf.command(true,
               "ip6tables -t mangle %w POSTROUTING -o %i -p udp --dport 547 -j CLASSIFY "
               "--set-class 0:0",
               {op, face});
  }
}

void tos_clearing(const FwContext &ctx, RuleFile &rf, bool marked) {
  rf.insmod("xt_DSCP");
  // With marked set, wan_priority has already written the flag rules, and a second pair would be
  // redundant.
  if (!marked) wan_flag_rules(ctx.wan_face, rf);
  rf.rule("-A POSTROUTING", (if_flag() + " -j TOS --set-tos 0x00").c_str(), {});
  if (!ctx.cfg.on("ipv6_enable")) return;
  for (const char *op : {"-D", "-A"})
    rf.command(true, ("ip6tables -t mangle %w POSTROUTING " + if_flag() + " -j TOS --set-tos 0x00").c_str(),
               {op});
}

void brute_force_chain(const ConfigView &cfg, RuleFile &rf) {
  // The chain exists only when one of these four limits is on. A rule that jumps to logbrute must
  // depend on the same settings, because a jump to an undeclared chain makes the table fail to
  // load.
  if (!cfg.on("limit_telnet") && !cfg.on("limit_pptp") && !cfg.on("limit_ssh") &&
      !cfg.on("limit_ftp"))
    return;
  rf.raw(":logbrute - [0:0]");
  rf.rule("-A", "logbrute -m recent --set --name BRUTEFORCE --rsource", {});
  // The rule above has already counted the current packet, so the first three from a source within
  // 60 seconds return here and the fourth goes on down the chain.
  rf.rule("-A",
          "logbrute -m recent ! --update --seconds 60 --hitcount 4 --name BRUTEFORCE --rsource "
          "-j RETURN",
          {});
  rf.rule("-A", "logbrute -m limit --limit 1/min --limit-burst 1 -j RETURN", {});
  if (cfg.on("log_enable") && cfg.on("log_dropped"))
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
    // A stored value that is not a port costs only this rule; the fixed ports below are still
    // closed.
    rf.rule("-A INPUT", "-p tcp -i %i --dport %p -j %t",
            {w, port_text(ctx.cfg.get("http_wanport")), drop});
    rf.rule("-A INPUT", "-p tcp -i %i --dport 80 -j %t", {w, drop});
    rf.rule("-A INPUT", "-p tcp -i %i --dport 443 -j %t", {w, drop});
    rf.rule("-A INPUT", "-p tcp -i %i --dport 69 -j %t", {w, drop});
  }
  if (!ctx.remote_ssh)
    rf.rule("-A INPUT", "-i %i -p tcp --dport %p -j %t",
            {w, port_text(ctx.cfg.get("sshd_port")), drop});
  if (!ctx.remote_telnet) rf.rule("-A INPUT", "-p tcp -i %i --dport 23 -j %t", {w, drop});
}

// The order matters for an isolated network: DHCP and DNS are accepted first, then other new
// connections are dropped, so the final accept for a separate network lets through only what is
// not new. Without isolation, a separate network gets just that final accept.
void isolated_networks_wan_down(const FwContext &ctx, RuleFile &rf) {
  for (const auto &ifn : extra_networks(ctx)) {
    if (ctx.cfg.nmatch("1", "%s_isolation", ifn.c_str())) {
      rf.rule("-A INPUT", "-i %i -p udp --dport 67 -j %t", {ifn, ctx.accept_target});
      rf.rule("-A INPUT", "-i %i -p udp --dport 53 -j %t", {ifn, ctx.accept_target});
      rf.rule("-A INPUT", "-i %i -p tcp --dport 53 -j %t", {ifn, ctx.accept_target});
      rf.rule("-A INPUT", "-i %i -m state --state NEW -j %t", {ifn, ctx.drop_target});
    }
    if (is_separate_network(ctx, ifn)) rf.rule("-A INPUT", "-i %i -j %t", {ifn, ctx.accept_target});
  }
}

// LOG does not end the walk, so each chain logs first and gives its verdict after. Matching NEW
// keeps the log to the packets that open a connection, not their whole traffic. The chains are
// declared in render_filter only with log_on, and this must be called under the same condition.
void log_chains(const FwContext &ctx, RuleFile &rf) {
  const char *opts = "--log-tcp-sequence --log-tcp-options --log-ip-options";
  const ConfigView &cfg = ctx.cfg;
  if (cfg.on("log_accepted"))
    rf.rule("-A", "logaccept -m state --state NEW -j LOG --log-prefix \"ACCEPT \" %t", {opts});
  rf.rule("-A", "logaccept -j ACCEPT", {});
  if (cfg.on("log_dropped")) {
    rf.rule("-A", "logdrop -m state --state NEW -j LOG --log-prefix \"DROP \" %t", {opts});
    if (ctx.gateway && cfg.on("filter_invalid"))
      rf.rule("-A", "logdrop -m state --state INVALID -j LOG --log-prefix \"DROP \" %t", {opts});
  }
  rf.rule("-A", "logdrop -j DROP", {});
  if (cfg.on("log_rejected")) rf.rule("-A", "logreject -j LOG --log-prefix \"WEBDROP \" %t", {opts});
  // A TCP reset can only answer TCP, so iptables demands -p tcp here. Packets of other protocols
  // return to the calling chain.
  rf.rule("-A", "logreject -p tcp -j REJECT --reject-with tcp-reset", {});
}

// The targets a rule set of its own uses: the log chains may not exist.
FwContext plain_targets(const ConfigView &cfg, const FwFacts &facts) {
  FwContext ctx(cfg, facts, false);
  ctx.drop_target = "DROP";
  ctx.accept_target = "ACCEPT";
  return ctx;
}

}  // namespace

// The WAN side: the WAN port (wan_ifname) and the face that carries the
// address, when they are not the LAN.
std::vector<std::string> wan_side(const FwContext &ctx) {
  std::vector<std::string> out;
  if (ctx.cfg.match("wan_proto", "disabled")) return out;
  // The two names can differ, as with a PPP link over an Ethernet port, and then both are listed.
  // When they are the same, the search in out keeps the second from being added.
  for (const std::string &ifn : {std::string(ctx.cfg.get("wan_ifname")), ctx.wan_face})
    if (!ifn.empty() && ifn != ctx.lan_face && std::find(out.begin(), out.end(), ifn) == out.end())
      out.push_back(ifn);
  return out;
}

bool wan_guarded(const FwContext &ctx) { return ctx.gateway && !ctx.filter_off; }

// Only a NAT setting that is present and neither "1" nor "2" counts as routed; an empty one does
// not, even with the bridge enabled.
bool br1_routed(const ConfigView &cfg, int radio) {
  std::string nat = cfg.nget("wl%d_br1_nat", radio);
  return cfg.nmatch("1", "wl%d_br1_enable", radio) && !nat.empty() && nat != "1" && nat != "2";
}

// Closed towards the WAN while no WAN rule set is in force (the WAN is
// down, the teardown ran, the rule set did not load): a neighbour on the
// ISP's segment must not reach the router's services or the LAN.  Replies
// to what the router and the LAN opened still pass, and so does the DHCP
// server's answer to a DHCP WAN.
void wan_guard(const FwContext &ctx, RuleFile &rf, bool always) {
  // always closes the WAN side even where the filter is off or the router is no gateway;
  // render_fallback asks for that.
  if (!always && !wan_guarded(ctx)) return;
  bool dhcp = one_of(ctx.cfg.get("wan_proto"), {"dhcp", "dhcp_auth"});
  for (const std::string &ifn : wan_side(ctx)) {
    // Must come before the drop of new connections: a DHCP answer to a broadcast request may not
    // be tracked as a reply, and would then count as NEW.
    if (dhcp)
      rf.rule("-A INPUT", "-i %i -p udp --sport 67 --dport 68 -j %t", {ifn, ctx.accept_target});
    rf.rule("-A INPUT", "-i %i -m state --state NEW -j %t", {ifn, ctx.drop_target});
    rf.rule("-A FORWARD", "-i %i -m state --state NEW -j %t", {ifn, ctx.drop_target});
  }
}

void render_mangle(const FwContext &ctx, RuleFile &rf) {
  rf.raw("*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]");
  // Handed on to tos_clearing so that both features share one pair of flag rules.
  bool marked = ctx.cfg.on("wan_priority") && ctx.wan_is_vlan;
  if (marked) wan_priority(ctx, rf);
  if (ctx.cfg.on("filter_tos")) tos_clearing(ctx, rf, marked);
  // Lowers the segment size announced in TCP handshakes to what the path can carry, 40 bytes below
  // its MTU for IPv4: 1452 for an MTU of 1492. Without it, large segments can stall where the ICMP
  // messages about packet size are lost.
  rf.rule("-A FORWARD", "-p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu", {});
  // The dual link's policy routing mark, which a rebuild must keep.
  if (one_of(ctx.cfg.get("duallink"), {"master", "slave"}))
    rf.rule("-A PREROUTING", ("-i br0 -j MARK --set-xmark " + marks::dual_link()).c_str(), {});
  if (one_of(ctx.cfg.get("wan_proto"), {"iphone", "android", "3g"})) {
    rf.insmod("xt_HL");
    // POSTROUTING comes after the decrement of forwarding, so forwarded packets and the router's
    // own leave with the same TTL of 65. The rule is inserted at the head of the chain, not
    // appended.
    rf.rule("-I POSTROUTING", "-o %i -j TTL --ttl-set 65", {ctx.wan_face});
  }
  rf.raw("COMMIT");
}

void render_nat(const FwContext &ctx, RuleFile &rf) {
  rf.raw(
      "*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n\n"
      ":upnp - [0:0]");
  // Without an active WAN there is nothing to translate, so only the DNS redirection and the
  // conntrack bypass are written. The table is still complete, which replaces the translation
  // rules of an earlier load.
  if (ctx.wan_active) {
    nat_destination(ctx, rf);
    nat_source(ctx, rf);
  } else {
    redirect_dns(ctx, rf, nullptr);
    conntrack_bypass(ctx, rf);
  }
  rf.raw("COMMIT");
}

void render_filter(const FwContext &ctx, RuleFile &rf) {
  rf.raw("*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n");
  if (ctx.log_on) rf.raw(":logaccept - [0:0]\n:logdrop - [0:0]\n:logreject - [0:0]\n");
  rf.raw(":trigger_out - [0:0]\n:upnp - [0:0]\n:lan2wan - [0:0]");
  // Declares 40 chains, a grp_ and an advgrp_ one for each number from 1 to 20, whether or not
  // they get rules, so that a jump to one of them can always be loaded.
  for (int i = 1; i <= 20; ++i) {
    rf.raw(":grp_" + num(i) + " - [0:0]");
    rf.raw(":advgrp_" + num(i) + " - [0:0]");
  }
  // Stands before the input rules because it declares its own chain, which must exist before a
  // rule jumps to it.
  brute_force_chain(ctx.cfg, rf);
  if (ctx.wan_active) {
    // The INPUT side depends on filtering: full rules for a filtering gateway, otherwise only the
    // closed management ports. The FORWARD rules are written in both cases.
    if (!ctx.filter_off && ctx.gateway) {
      input_rules(ctx, rf);
      for (int radio = 0; radio < 2; ++radio)
        if (br1_routed(ctx.cfg, radio)) rf.rule("-A", "OUTPUT -o br1 -j %t", {ctx.accept_target});
      bridge_rules(ctx, rf, "OUTPUT", false);
    } else {
      management_ports(ctx, rf);
    }
    forward_rules(ctx, rf);
  } else {
    isolated_networks_wan_down(ctx, rf);
    wan_guard(ctx, rf);
  }
  if (ctx.log_on) log_chains(ctx, rf);
  rf.raw("COMMIT");
}

FwRuleset render_firewall(const ConfigView &cfg, const FwFacts &facts) {
  FwContext ctx(cfg, facts);
  RuleFile rf;
  // What was left out while the context was built is noted first, so the result reports it along
  // with the rules.
  for (const std::string &why : ctx.skipped) rf.skip(why);
  render_mangle(ctx, rf);
  render_nat(ctx, rf);
  render_filter(ctx, rf);
  rf.place_raw_table();
  return rf.take();
}

// A small rule set that jumps to no chain of its own and uses none of the parsed forwards, so a
// bad part of the full set cannot make it fail too. It keeps masquerading for a gateway whose WAN
// face is known and closes the WAN side to new connections.
FwRuleset render_fallback(const ConfigView &cfg, const FwFacts &facts) {
  FwContext ctx = plain_targets(cfg, facts);
  RuleFile rf;
  rf.raw("*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]");
  rf.rule("-A FORWARD", "-p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu", {});
  rf.raw("COMMIT\n*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]");
  if (ctx.gateway && !ctx.wan_face.empty())
    rf.rule("-A POSTROUTING", "-o %i -j MASQUERADE", {ctx.wan_face});
  rf.raw("COMMIT\n*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]");
  wan_guard(ctx, rf, true);
  rf.raw("COMMIT");
  return rf.take();
}

// The result has only -A lines, without a table header or COMMIT, so it is not a complete restore
// file. It is empty when the WAN is not guarded or has no interface of its own.
FwRuleset render_wan_guard(const ConfigView &cfg, const FwFacts &facts) {
  FwContext ctx = plain_targets(cfg, facts);
  RuleFile rf;
  wan_guard(ctx, rf);
  return rf.take();
}
