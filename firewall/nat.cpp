// The nat table: DNS redirection, remote management, one-to-one NAT, UPnP
// mappings, port forwards and DMZ, then source translation and NAT loopback.
// The filter rules that let forwarded traffic through are deferred to the
// FORWARD chain.
#include <cstdint>

#include "firewall/firewall_internal.h"
#include "framework/platform/text/words.h"

namespace {

// A key's value, or def when unset (without storing the default).
std::string value_or(const ConfigView &cfg, const char *key, const char *def) {
  // The test is for existence, not content: a key that exists is returned as get() gives it, and
  // def stands in only when exists() says no.
  return cfg.exists(key) ? cfg.get(key) : def;
}

// Proto::Both satisfies this test and has_udp alike, so callers ask both in turn and write a
// separate set of rules for each protocol; an iptables rule with --dport has to name its protocol.
bool has_tcp(Proto p) { return p == Proto::Tcp || p == Proto::Both; }
bool has_udp(Proto p) { return p == Proto::Udp || p == Proto::Both; }

// "192.168.1." + "100": a host number completing the LAN prefix.
std::string lan_host(const FwContext &ctx, const std::string &host) {
  // Plain concatenation with no check of either part, so lan_cclass has to end in its dot. The
  // callers test ctx.cclass_ok before they use the result.
  return ctx.lan_cclass + host;
}

// The end of a remote_ip range: a full address, or the last octet of one
// in the start's network.
std::optional<Ipv4> range_end(Ipv4 start, std::string_view end) {
  if (std::optional<Ipv4> a = Ipv4::parse(end)) return a;
  long octet;
  if (!parse_int_in(end, 0, 255, &octet)) return std::nullopt;
  return Ipv4{(start.value & 0xffffff00u) | static_cast<uint32_t>(octet)};
}

// The sources allowed to manage the router remotely: none for any source;
// false when remote_ip is no range.
bool remote_sources(const FwContext &ctx, std::vector<std::string> *sources) {
  std::string range = value_or(ctx.cfg, "remote_ip", "0.0.0.0 0");
  if (value_or(ctx.cfg, "remote_ip_any", "1") == "1" || range.rfind("0.0.0.0", 0) == 0)
    return true;
  std::vector<std::string> w = split_words(range);
  std::optional<Ipv4> lo = w.size() >= 2 ? Ipv4::parse(w[0]) : std::nullopt;
  std::optional<Ipv4> hi = lo ? range_end(*lo, w[1]) : std::nullopt;
  // The inclusive range becomes a list of CIDR prefixes, since one -s match takes a prefix and not
  // a pair of addresses.
  if (hi) *sources = split_words(range_to_prefixes(*lo, *hi));
  // On this path an empty list means failure: fewer than two words, an address that does not
  // parse, or an end below the start. Returning false keeps that apart from the empty list that
  // stands for every source.
  return !sources->empty();
}

void remote_management(const FwContext &ctx, RuleFile &rf) {
  std::vector<std::string> sources;
  // Must return before the rules are built. With an empty list the loop below would write the form
  // without -s, opening the services to all sources because of a mistyped range.
  if (!remote_sources(ctx, &sources)) {
    rf.skip("remote_ip \"" + printable(ctx.cfg.get("remote_ip")) +
            "\" is not a range: no remote management");
    return;
  }
  struct Kind {
    bool enabled;
    const char *what;
    std::string port, target;
  };
  const ConfigView &cfg = ctx.cfg;
  // Pairs the port seen on the WAN side with the port the service has on the router; the two may
  // differ, so the DNAT rule below always writes the target port out.
  const Kind kinds[] = {
      {ctx.remote_web, "remote web management", port_text(cfg.get("http_wanport")),
       num(ctx.web_lan_port)},
      {ctx.remote_ssh, "remote SSH management", port_text(cfg.get("sshd_wanport")),
       port_text(cfg.get("sshd_port"))},
      {ctx.remote_telnet, "remote telnet management", port_text(cfg.get("telnet_wanport")), "23"},
  };
  for (const auto &k : kinds) {
    if (!k.enabled) continue;
    // One record for each service: the loader drops a whole record when one of its rules is
    // rejected, so a bad SSH port costs the SSH rules and leaves the web ones alone.
    rf.begin_record(k.what);
    // Exactly one of the two forms is written: a single rule without -s when the list is empty,
    // otherwise one rule for each prefix from the loop.
    if (sources.empty())
      rf.rule("-A PREROUTING", "-p tcp -d %a --dport %p -j DNAT --to-destination %a:%p",
              {ctx.wan_addr, k.port, ctx.lan_ipaddr, k.target});
    for (const auto &src : sources)
      rf.rule("-A PREROUTING", "-p tcp -s %c -d %a --dport %p -j DNAT --to-destination %a:%p",
              {src, ctx.wan_addr, k.port, ctx.lan_ipaddr, k.target});
    rf.end_record();
  }
}

void upnp_mappings(const FwContext &ctx, RuleFile &rf) {
  if (!ctx.cclass_ok) return;
  // Without a WAN interface name the rules would have an empty -i, so br0 takes its place.
  const std::string face = ctx.wan_face.empty() ? "br0" : ctx.wan_face;
  for (const UpnpMapping &m : ctx.records.upnp) {
    // Only octet(3) of the mapping's address is used and the rest comes from the LAN prefix, so a
    // mapping always points into the present LAN, whatever network it was stored with.
    std::string to = lan_host(ctx, num(m.addr.octet(3)));
    // Only the low port of each range is read: a mapping covers one external port and one internal
    // port.
    std::string ext = num(m.ext.low), in = num(m.in.low);
    // A disabled mapping gets no DNAT rule but still gets its filter rule, with the drop target in
    // place of the accept target.
    const std::string &target = m.enabled ? ctx.accept_target : ctx.drop_target;
    rf.begin_record("UPnP mapping forward_port" + num(m.index));
    if (has_tcp(m.proto)) {
      if (m.enabled)
        rf.rule("-A upnp", "-i %i -p tcp -d %a --dport %p -j DNAT --to-destination %a:%p",
                {face, ctx.wan_addr, ext, to, in});
      // The filter rule matches the LAN address and internal port, not the external ones, because
      // DNAT in PREROUTING has already rewritten the packet when FORWARD sees it.
      rf.defer("-A upnp -i %i -p tcp -m tcp -d %a --dport %p -j %t", {face, to, in, target});
    }
    if (has_udp(m.proto)) {
      if (m.enabled)
        rf.rule("-A upnp", "-i %i -p udp -d %a --dport %p -j DNAT --to-destination %a:%p",
                {face, ctx.wan_addr, ext, to, in});
      rf.defer("-A upnp -i %i -p udp -m udp -d %a --dport %p -j %t", {face, to, in, target});
    }
    rf.end_record();
  }
}

// One protocol of a single-port forward.
void forward_single(const FwContext &ctx, RuleFile &rf, const PortForward &f, const char *proto) {
  const std::string &target = f.enabled ? ctx.accept_target : ctx.drop_target;
  std::string lan_addr = f.lan_addr.text(), ext = num(f.ext_port), lan_port = num(f.lan_port);
  const std::string &source = f.source;
  // A packet translated to the router's own address is delivered locally and passes INPUT, never
  // FORWARD, so the filter rule has to go to a different chain. It is inserted with -I, ahead of
  // the rules already in INPUT.
  bool to_router = lan_addr == ctx.lan_ipaddr;
  if (f.enabled) {
    if (source.empty())
      rf.rule("-A PREROUTING", "-p %w -m %w -d %a --dport %p -j DNAT --to-destination %a:%p",
              {proto, proto, ctx.wan_addr, ext, lan_addr, lan_port});
    else
      rf.rule("-A PREROUTING", "-p %w -m %w -s %s -d %a --dport %p -j DNAT --to-destination %a:%p",
              {proto, proto, source, ctx.wan_addr, ext, lan_addr, lan_port});
    // This extra rule matches the incoming interface instead of the WAN address, so it also
    // catches packets that arrive there for another address of the router.
    if (ctx.dual_access)
      rf.rule("-A PREROUTING", "-i %i -p %w -m %w --dport %p -j DNAT --to-destination %a:%p",
              {ctx.wan_face, proto, proto, ext, lan_addr, lan_port});
  }
  // Written for disabled forwards too, then with the drop target. A forward limited to a source is
  // matched by that source instead of by the incoming interface.
  if (source.empty())
    rf.defer(to_router ? "-I INPUT -i %i -p %w -m %w -d %a --dport %p -j %t"
                       : "-A FORWARD -i %i -p %w -m %w -d %a --dport %p -j %t",
             {ctx.wan_face, proto, proto, lan_addr, lan_port, target});
  else
    rf.defer(to_router ? "-I INPUT -p %w -m %w -s %s -d %a --dport %p -j %t"
                       : "-A FORWARD -p %w -m %w -s %s -d %a --dport %p -j %t",
             {proto, proto, source, lan_addr, lan_port, target});
}

void single_port_forwards(const FwContext &ctx, RuleFile &rf) {
  for (const PortForward &f : ctx.records.forwards) {
    rf.begin_record("port forward \"" + printable(f.name) + "\"");
    if (has_tcp(f.proto)) forward_single(ctx, rf, f, "tcp");
    if (has_udp(f.proto)) forward_single(ctx, rf, f, "udp");
    rf.end_record();
  }
}

bool dmz_host(const FwContext &ctx, const std::string &addr) {
  std::string dmz = ctx.cfg.get("dmz_ipaddr");
  return ctx.dmz_active && (addr == dmz || (ctx.cclass_ok && addr == lan_host(ctx, dmz)));
}

// One protocol of a port-range forward.
void range_forward(const FwContext &ctx, RuleFile &rf, const RangeForward &r, bool tcp,
                   const std::string &addr) {
  std::string first = num(r.first), last = num(r.last);
  if (r.enabled) {
    // The DNAT target has no port, so the destination port stays as it was. That is why the
    // FORWARD rules below can match the same first:last range.
    rf.rule("-A PREROUTING",
            tcp ? "-p tcp -d %a --dport %p:%p -j DNAT --to-destination %a"
                : "-p udp -d %a --dport %p:%p -j DNAT --to-destination %a",
            {ctx.wan_addr, first, last, addr});
    if (ctx.dual_access)
      rf.rule("-A PREROUTING",
              tcp ? "-i %i -p tcp --dport %p:%p -j DNAT --to-destination %a"
                  : "-i %i -p udp -m udp --dport %p:%p -j DNAT --to-destination %a",
              {ctx.wan_face, first, last, addr});
    rf.defer(tcp ? "-A FORWARD -i %i -p tcp -m tcp -d %a --dport %p:%p -j %t"
                 : "-A FORWARD -i %i -p udp -m udp -d %a --dport %p:%p -j %t",
             {ctx.wan_face, addr, first, last, ctx.accept_target});
  } else if (!dmz_host(ctx, addr)) {
    // A disabled range gets a drop rule unless its host is the DMZ host, where the drop would cut
    // ports out of what the DMZ is meant to receive.
    rf.defer(tcp ? "-A FORWARD -i %i -p tcp -m tcp -d %a --dport %p:%p -j %t"
                 : "-A FORWARD -i %i  -p udp -m udp -d %a --dport %p:%p -j %t",
             {ctx.wan_face, addr, first, last, ctx.drop_target});
  }
}

void port_range_forwards(const FwContext &ctx, RuleFile &rf) {
  for (const RangeForward &r : ctx.records.ranges) {
    std::string name = "port range forward \"" + printable(r.name) + "\"";
    // An entry that has only a host number cannot be completed without a LAN prefix and is passed
    // over silently; one with a full address does not depend on the prefix.
    if (!r.addr && !ctx.cclass_ok) continue;
    std::string addr = r.addr ? r.addr->text() : lan_host(ctx, num(r.host));
    // Checked before the record is opened, so a range such as 6000:5000 leaves a message and no
    // rules at all.
    if (r.first > r.last) {
      rf.skip(name + ": skipped, port range " + num(r.first) + ":" + num(r.last) + " is reversed");
      continue;
    }
    rf.begin_record(name);
    if (has_tcp(r.proto)) range_forward(ctx, rf, r, true, addr);
    if (has_udp(r.proto)) range_forward(ctx, rf, r, false, addr);
    rf.end_record();
  }
}

void snat_network(const FwContext &ctx, RuleFile &rf, const std::string &what,
                  const std::string &net, const std::string &mask) {
  // The mask is turned into a prefix length first; an empty result marks a bad mask, and returning
  // here keeps a broken -s match out of the rule file.
  std::string prefix = prefix_length(mask);
  if (prefix.empty()) {
    rf.skip(what + ": skipped, netmask \"" + printable(mask) + "\" is not valid");
    return;
  }
  rf.begin_record(what);
  rf.rule("-A POSTROUTING", "-s %a/%n -o %i -j SNAT --to-source %a",
          {net, prefix, ctx.wan_face, ctx.wan_addr});
  rf.end_record();
}

// The extra networks that get source translation.
std::vector<std::string> nat_networks(const FwContext &ctx) {
  std::vector<std::string> out;
  for (const auto &ifn : ctx.if_list) {
    // The WAN is the outgoing side and the LAN has its own rule in nat_source, so neither belongs
    // in this list.
    if (ifn == ctx.wan_face || ifn == ctx.lan_face || !is_separate_network(ctx, ifn)) continue;
    // An unset _nat key counts as "1": a separate network is translated until that is switched off
    // for it.
    if (value_or(ctx.cfg, (ifn + "_nat").c_str(), "1") == "1") out.push_back(ifn);
  }
  return out;
}

void loopback_rules(RuleFile &rf, const std::string &ifn, const std::string &addr,
                    const std::string &prefix) {
  // An empty prefix skips the record.
  rf.rule("-A POSTROUTING", "-o %i -m pkttype --pkt-type broadcast -j RETURN", {ifn});
  // Source and destination lie in the same network, as when a host reaches its neighbour through a
  // forwarded public address. Without the rewritten source the neighbour would answer directly,
  // and the first host would not recognise the reply. Broadcasts have already left the chain
  // through the RETURN rule above.
  rf.rule("-A POSTROUTING", "-o %i -s %a/%n -d %a/%n -j MASQUERADE",
          {ifn, addr, prefix, addr, prefix});
}

void nat_loopback(const FwContext &ctx, RuleFile &rf, const std::vector<std::string> &nets) {
  std::string block = ctx.cfg.get("block_loopback");
  bool allowed = block == "0" || ctx.filter_off;
  if (allowed) rf.insmod("xt_pkttype");
  for (const auto &ifn : nets) {
    // An interface without its own _bloop key inherits block_loopback. The key says what to block,
    // so loopback is on for "0", and also whenever the filter is off.
    std::string bloop = value_or(ctx.cfg, (ifn + "_bloop").c_str(), block.c_str());
    bool loop = bloop == "0" || ctx.filter_off;
    if (loop) {
      rf.begin_record("NAT loopback on " + ifn);
      loopback_rules(rf, ifn, ctx.cfg.nget("%s_ipaddr", ifn.c_str()),
                     prefix_length(ctx.cfg.nget("%s_netmask", ifn.c_str())));
      rf.end_record();
    }
    // Written for both outcomes, so that switching loopback off also resets what an earlier build
    // set to 1.
    rf.procnet("ipv4/conf/" + ifn + "/loop", loop ? "1" : "0");
  }
  if (allowed) {
    rf.begin_record("NAT loopback on the LAN");
    loopback_rules(rf, ctx.lan_face, ctx.lan_ipaddr, ctx.lan_prefix);
    rf.end_record();
  }
  rf.procnet("ipv4/conf/br0/loop", allowed ? "1" : "0");
}

}  // namespace

void redirect_dns(const FwContext &ctx, RuleFile &rf, const char *except_face) {
  const ConfigView &cfg = ctx.cfg;
  const std::string &lan = ctx.lan_face, &lanip = ctx.lan_ipaddr;
  if (cfg.on("dnsmasq_enable")) {
    if (cfg.on("dns_redirectdot")) {
      // The target names port 53 because DNAT without a port would leave 853 in place; the rules
      // for port 53 further down can leave it out.
      rf.rule("-A PREROUTING", "-i %i -p udp --dport 853 -j DNAT --to %a:53", {lan, lanip});
      rf.rule("-A PREROUTING", "-i %i -p tcp --dport 853 -j DNAT --to %a:53", {lan, lanip});
    }
    if (cfg.on("dns_redirect")) {
      rf.rule("-A PREROUTING", "-i %i -p udp --dport 53 -j DNAT --to %a", {lan, lanip});
      rf.rule("-A PREROUTING", "-i %i -p tcp --dport 53 -j DNAT --to %a", {lan, lanip});
    }
  }
  // These redirections do not depend on dnsmasq_enable, since each interface may name a server of
  // its own. The LAN was handled above, and a null except_face excludes no interface.
  for (const auto &ifn : ctx.if_list) {
    if ((except_face && ifn == except_face) || ifn == lan) continue;
    if (!cfg.nmatch("1", "%s_dns_redirect", ifn.c_str())) continue;
    std::string server = cfg.nget("%s_dns_ipaddr", ifn.c_str());
    std::optional<Ipv4> own = Ipv4::parse(server);
    // An address that does not parse, or for which any() holds, falls back to the router's LAN
    // address.
    if (!own || own->any()) server = lanip;
    rf.begin_record("DNS redirection on " + ifn);
    rf.rule("-A PREROUTING", "-i %i -p udp --dport 53 -j DNAT --to %a", {ifn, server});
    rf.rule("-A PREROUTING", "-i %i -p tcp --dport 53 -j DNAT --to %a", {ifn, server});
    rf.end_record();
  }
}

// Untracked packets are in no state, NEW included: where the WAN side is
// guarded, its packets stay tracked so that the guard sees new connections.
// The raw table is part of the rule file, so the load replaces whatever an
// earlier build put there.
void conntrack_bypass(const FwContext &ctx, RuleFile &rf) {
  if (one_of(ctx.cfg.get("sfe"), {"1", "4", "5"})) return;
  // The RETURN rules have to come before NOTRACK: a WAN packet that reached NOTRACK first would
  // lose its state, and rules matching NEW would not see it.
  if (wan_guarded(ctx))
    for (const std::string &ifn : wan_side(ctx)) rf.raw_table_rule("-i %i -j RETURN", {ifn});
  rf.raw_table_rule("-j NOTRACK", {});
}

// Runs twice for each build of a gateway: stage 0 from nat_destination writes the incoming half,
// stage 1 from nat_source the outgoing half. A disabled entry gets only its drop rule in stage 0
// and nothing in stage 1.
void one_to_one_nat(const FwContext &ctx, RuleFile &rf, int source_stage) {
  for (const OneToOne &r : ctx.records.one_to_one) {
    std::string pub = r.pub.text(), priv = r.priv.text();
    rf.begin_record("one-to-one NAT \"" + printable(r.name) + "\"");
    if (!source_stage && r.enabled) {
      // The public address is added to the WAN interface as an alias with a host mask, so that the
      // router itself answers for it.
      rf.command(false, "ifconfig %i:%n %a netmask 255.255.255.255 up",
                 {ctx.wan_face, num(r.alias), pub});
      rf.rule("-A PREROUTING", "-i %i -d %a -j DNAT --to-destination %a",
              {ctx.wan_face, pub, priv});
      rf.defer("-A FORWARD -i %i -d %a -j %t", {ctx.wan_face, priv, ctx.accept_target});
    } else if (!source_stage) {
      rf.defer("-A FORWARD -i %i -d %a -j %t", {ctx.wan_face, priv, ctx.drop_target});
    } else if (r.enabled) {
      rf.rule("-A POSTROUTING", "-o %i -s %a -j SNAT --to-source %a", {ctx.wan_face, priv, pub});
    }
    rf.end_record();
  }
}

// The first matching DNAT rule decides, so the order of calls is the order of precedence: DNS and
// remote management, then the configured forwards, then UPnP, and the DMZ host last, receiving
// what nothing before it claimed.
void nat_destination(const FwContext &ctx, RuleFile &rf) {
  redirect_dns(ctx, rf, ctx.wan_face.c_str());
  remote_management(ctx, rf);
  // Stands ahead of the DMZ rule, so pings to the WAN address are answered by the router and not
  // passed to the DMZ host.
  rf.rule("-A PREROUTING", "-p icmp -d %a -j DNAT --to-destination %a",
          {ctx.wan_addr, ctx.lan_ipaddr});
  if (ctx.gateway) {
    rf.procnet("netfilter/nf_conntrack_helper",
               value_or(ctx.cfg, "net.netfilter.nf_conntrack_helper", "1"));
    one_to_one_nat(ctx, rf, 0);
    upnp_mappings(ctx, rf);
    single_port_forwards(ctx, rf);
    port_range_forwards(ctx, rf);
    // upnp_mappings fills a chain of its own, so its place among the calls does not matter; this
    // jump does. Coming after the port forwards, it lets a configured forward win over a UPnP
    // mapping for the same port.
    rf.rule("-A PREROUTING", "-j upnp", {});
    rf.rule("-A PREROUTING", "-d %a -j TRIGGER --trigger-type dnat", {ctx.wan_addr});
  }
  if (ctx.dmz_active && ctx.cclass_ok)
    rf.rule("-A PREROUTING", "-d %a -j DNAT --to-destination %a",
            {ctx.wan_addr, lan_host(ctx, ctx.cfg.get("dmz_ipaddr"))});
}

void nat_source(const FwContext &ctx, RuleFile &rf) {
  const ConfigView &cfg = ctx.cfg;
  // Without the gateway role the function ends in this branch: no source NAT for the networks, no
  // loopback, and tracking is bypassed where conntrack_bypass allows it.
  if (!ctx.gateway) {
    conntrack_bypass(ctx, rf);
    if (!ctx.wan_face.empty() && ctx.wan_active && cfg.on("wl_br1_enable"))
      rf.rule("-A POSTROUTING", "-o %i -j SNAT --to-source %a", {ctx.wan_face, ctx.wan_addr});
    return;
  }
  if (cfg.on("dtag_vlan8") && cfg.on("wan_vdsl"))
    rf.rule("-A POSTROUTING", "-o %i -j SNAT --to-source %a",
            {cfg.get("tvnicfrom"), cfg.get("tvnicaddr")});
  if (!ctx.wan_face.empty() && ctx.wan_active && !cfg.match("br0_nat", "0")) {
    // Has to precede the LAN rule: the first SNAT match is final, and a one-to-one host would
    // otherwise leave with the common WAN address instead of its own public one.
    one_to_one_nat(ctx, rf, 1);
    snat_network(ctx, rf, "LAN source NAT", ctx.lan_ipaddr, ctx.lan_netmask);
    for (const NatRoute &r : ctx.records.nat_routes)
      snat_network(ctx, rf, "static route " + r.net.text(), r.net.text(), r.mask.text());
  }
  if (ctx.dual_access)
    rf.rule("-A POSTROUTING", "-o %i -j SNAT --to-source %a", {ctx.dual_face, ctx.dual_addr});
  // The same list serves source NAT and loopback, so a network with its NAT switched off gets no
  // loopback rules either.
  std::vector<std::string> nets = nat_networks(ctx);
  for (const auto &ifn : nets)
    snat_network(ctx, rf, "source NAT for " + ifn, cfg.nget("%s_ipaddr", ifn.c_str()),
                 cfg.nget("%s_netmask", ifn.c_str()));
  nat_loopback(ctx, rf, nets);
  // With the WAN up, nothing goes untracked.
  rf.raw_table_empty();
}

std::string range_to_prefixes(Ipv4 start, Ipv4 end) {
  uint32_t lo = start.value, hi = end.value;
  std::string out;
  // A reversed range gives an empty string, which remote_sources reports as no range.
  if (lo > hi) return out;
  auto add = [&out](uint32_t a, int len) {
    std::string p = Prefix4{Ipv4{a}, len}.text() + " ";
    // Keeps the text under 1024 characters: a prefix that does not fit is left out whole, never
    // cut in the middle.
    if (out.size() + p.size() < 1024) out += p;
  };
  // A struct with a call operator, because it has to call itself for the two halves. Each
  // recursion works on a range with a longer common prefix, so the depth is bounded by the 32
  // address bits.
  struct Cover {
    decltype(add) &emit;
    void operator()(uint32_t l, uint32_t h) {
      int p = 0;
      while (p < 32 && ((l ^ h) & (0x80000000u >> p)) == 0) ++p;
      // At 32 both ends are the same address; at 31 they differ in the last bit only and fill a
      // /31 exactly. Returning here also keeps the shift by 31 - p below from going negative.
      if (p >= 31) return emit(l, p);
      uint32_t mask = p ? ~0u << (32 - p) : 0;
      uint32_t net = l & mask, bcast = net | ~mask;
      if (l == net && h == bcast) return emit(net, p);
      uint32_t half = 1u << (31 - p);
      // The ends differ in the first bit after the common prefix, so the start lies in the lower
      // half and the end in the upper one. Each half is then a single address, a whole block, or a
      // smaller range to split again.
      uint32_t lower_last = net + half - 1, upper_first = net + half;
      if (l == lower_last)
        emit(l, 32);
      else if (l == net)
        emit(net, p + 1);
      else
        (*this)(l, lower_last);
      if (h == upper_first)
        emit(h, 32);
      else if (h == bcast)
        emit(upper_first, p + 1);
      else
        (*this)(upper_first, h);
    }
  };
  Cover{add}(lo, hi);
  return out;
}
