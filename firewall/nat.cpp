// The nat table: DNS redirection, remote management, one-to-one NAT, UPnP
// mappings, port forwards and DMZ, then source translation and NAT loopback.
// The filter rules that let forwarded traffic through are deferred to the
// FORWARD chain.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firewall/firewall_internal.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/fwquery.h"

namespace {

bool on(const char *key) { return nvram_match(key, "1"); }

// A key's value, or def when unset (without storing the default).
std::string value_or(const char *key, const char *def) {
  const char *v = nvram_get(key);
  return v ? v : def;
}

std::string field(const std::string &record, int index, const char *delims = ">:") {
  char buf[256];
  const char *f = getentrybyidx_d(buf, record.c_str(), index, delims);
  return f ? f : "";
}

bool has_fields(const std::string &record, int last, const char *delims = ">:") {
  char buf[256];
  return getentrybyidx_d(buf, record.c_str(), last, delims) != nullptr;
}

// "192.168.1." + "100", when the host number completes the LAN prefix.
std::string lan_host(const FwContext &ctx, const std::string &host) {
  return ctx.lan_cclass + host;
}

bool host_number(const std::string &s) {
  if (!sv_valid_uint(s) || s.size() > 3) return false;
  int n = std::atoi(s.c_str());
  return n >= 1 && n <= 254;
}

void remote_management(const FwContext &ctx, RuleFile &rf) {
  std::vector<std::string> sources;
  std::string range = value_or("remote_ip", "0.0.0.0 0");
  bool any = value_or("remote_ip_any", "1") == "1" || range.rfind("0.0.0.0", 0) == 0;
  if (!any) {
    char start[64] = "", end[64] = "";
    std::sscanf(range.c_str(), "%63s %63s", start, end);
    std::string last = get_complete_ip(start, end);
    sources = split_words(range_to_prefixes(start, last.c_str()));
    if (sources.empty()) {
      rf.note("remote_ip \"" + printable(range) + "\" is not a range: no remote management");
      return;
    }
  }
  struct Kind {
    bool enabled;
    const char *what, *port, *target;
  };
  std::string web_port = num(ctx.web_lan_port);
  const Kind kinds[] = {
      {ctx.remote_web, "remote web management", nvram_safe_get("http_wanport"), web_port.c_str()},
      {ctx.remote_ssh, "remote SSH management", nvram_safe_get("sshd_wanport"),
       nvram_safe_get("sshd_port")},
      {ctx.remote_telnet, "remote telnet management", nvram_safe_get("telnet_wanport"), "23"},
  };
  for (const auto &k : kinds) {
    if (!k.enabled) continue;
    rf.begin_record(k.what);
    if (any)
      rf.rule("-A PREROUTING", "-p tcp -d %a --dport %p -j DNAT --to-destination %a:%p",
              {ctx.wan_addr, k.port, ctx.lan_ipaddr, k.target});
    for (const auto &src : sources)
      rf.rule("-A PREROUTING", "-p tcp -s %c -d %a --dport %p -j DNAT --to-destination %a:%p",
              {src, ctx.wan_addr, k.port, ctx.lan_ipaddr, k.target});
    rf.end_record();
  }
}

// The fields of a forward_port<i> (UPnP) record: "ext>addr:int:proto:state,desc"
// with ":" or "," between the last fields.
struct UpnpMapping {
  std::string ext, addr, in, proto, state;
};

bool parse_upnp(const std::string &rec, UpnpMapping &m) {
  size_t gt = rec.find('>');
  if (gt == std::string::npos) return false;
  m.ext = rec.substr(0, gt);
  size_t colon = rec.find(':', gt + 1);
  if (colon == std::string::npos) return false;
  m.addr = rec.substr(gt + 1, colon - gt - 1);
  std::string *out[] = {&m.in, &m.proto, &m.state};
  size_t pos = colon + 1;
  for (int i = 0; i < 3; ++i) {
    size_t sep = rec.find_first_of(":,", pos);
    if (sep == std::string::npos) {
      if (i < 2) return false;
      *out[i] = rec.substr(pos);
      break;
    }
    *out[i] = rec.substr(pos, sep - pos);
    pos = sep + 1;
  }
  auto first_port = [](std::string &s) { s = s.substr(0, s.find('-')); };
  first_port(m.ext);
  first_port(m.in);
  return true;
}

void upnp_mappings(const FwContext &ctx, RuleFile &rf) {
  if (!nvram_empty("upnp_enable") && !on("upnp_enable")) return;
  const std::string face = ctx.wan_face.empty() ? "br0" : ctx.wan_face;
  for (int i = 0; i < 50; ++i) {
    std::string rec = nvram_nget("forward_port%d", i);
    UpnpMapping m;
    if (rec.empty() || !parse_upnp(rec, m)) continue;
    std::string octet = m.addr.substr(m.addr.rfind('.') + 1);
    if (!host_number(octet) || !ctx.cclass_ok) continue;
    std::string to = lan_host(ctx, std::to_string(std::atoi(octet.c_str())));
    bool enabled = m.state != "off";
    const std::string &target = enabled ? ctx.accept_target : ctx.drop_target;
    rf.begin_record("UPnP mapping forward_port" + num(i));
    if (m.proto == "tcp" || m.proto == "both") {
      if (enabled)
        rf.rule("-A upnp", "-i %i -p tcp -d %a --dport %p -j DNAT --to-destination %a:%p",
                {face, ctx.wan_addr, m.ext, to, m.in});
      rf.defer("-A upnp -i %i -p tcp -m tcp -d %a --dport %p -j %t", {face, to, m.in, target});
    }
    if (m.proto == "udp" || m.proto == "both") {
      if (enabled)
        rf.rule("-A upnp", "-i %i -p udp -d %a --dport %p -j DNAT --to-destination %a:%p",
                {face, ctx.wan_addr, m.ext, to, m.in});
      rf.defer("-A upnp -i %i -p udp -m udp -d %a --dport %p -j %t", {face, to, m.in, target});
    }
    rf.end_record();
  }
}

void forward_single(const FwContext &ctx, RuleFile &rf, const std::string &proto,
                    const std::string &source, const std::string &ext_port,
                    const std::string &lan_addr, const std::string &lan_port, bool disabled) {
  const std::string &target = disabled ? ctx.drop_target : ctx.accept_target;
  bool to_router = lan_addr == ctx.lan_ipaddr;
  if (!disabled) {
    if (source.empty())
      rf.rule("-A PREROUTING", "-p %w -m %w -d %a --dport %p -j DNAT --to-destination %a:%p",
              {proto, proto, ctx.wan_addr, ext_port, lan_addr, lan_port});
    else
      rf.rule("-A PREROUTING", "-p %w -m %w -s %s -d %a --dport %p -j DNAT --to-destination %a:%p",
              {proto, proto, source, ctx.wan_addr, ext_port, lan_addr, lan_port});
    if (dual_access())
      rf.rule("-A PREROUTING", "-i %i -p %w -m %w --dport %p -j DNAT --to-destination %a:%p",
              {ctx.wan_face, proto, proto, ext_port, lan_addr, lan_port});
  }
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
  for (const auto &rec : split_words(nvram_safe_get("forward_spec"))) {
    if (!has_fields(rec, 5)) continue;
    std::string proto = field(rec, 2), source = field(rec, 6);
    bool disabled = field(rec, 1) == "off";
    rf.begin_record("port forward \"" + printable(field(rec, 0)) + "\"");
    if (proto == "tcp" || proto == "both")
      forward_single(ctx, rf, "tcp", source, field(rec, 3), field(rec, 4), field(rec, 5), disabled);
    if (proto == "udp" || proto == "both")
      forward_single(ctx, rf, "udp", source, field(rec, 3), field(rec, 4), field(rec, 5), disabled);
    rf.end_record();
  }
}

bool dmz_host(const FwContext &ctx, const std::string &addr) {
  std::string dmz = nvram_safe_get("dmz_ipaddr");
  return ctx.dmz_active && (addr == dmz || (ctx.cclass_ok && addr == lan_host(ctx, dmz)));
}

void range_forward(const FwContext &ctx, RuleFile &rf, const char *p, const std::string &first,
                   const std::string &last, const std::string &addr, bool enabled) {
  bool tcp = !std::strcmp(p, "tcp");
  if (enabled) {
    rf.rule("-A PREROUTING",
            tcp ? "-p tcp -d %a --dport %p:%p -j DNAT --to-destination %a"
                : "-p udp -d %a --dport %p:%p -j DNAT --to-destination %a",
            {ctx.wan_addr, first, last, addr});
    if (dual_access())
      rf.rule("-A PREROUTING",
              tcp ? "-i %i -p tcp --dport %p:%p -j DNAT --to-destination %a"
                  : "-i %i -p udp -m udp --dport %p:%p -j DNAT --to-destination %a",
              {ctx.wan_face, first, last, addr});
    rf.defer(tcp ? "-A FORWARD -i %i -p tcp -m tcp -d %a --dport %p:%p -j %t"
                 : "-A FORWARD -i %i -p udp -m udp -d %a --dport %p:%p -j %t",
             {ctx.wan_face, addr, first, last, ctx.accept_target});
  } else if (!dmz_host(ctx, addr)) {
    rf.defer(tcp ? "-A FORWARD -i %i -p tcp -m tcp -d %a --dport %p:%p -j %t"
                 : "-A FORWARD -i %i  -p udp -m udp -d %a --dport %p:%p -j %t",
             {ctx.wan_face, addr, first, last, ctx.drop_target});
  }
}

void port_range_forwards(const FwContext &ctx, RuleFile &rf) {
  for (const auto &rec : split_words(nvram_safe_get("forward_port"))) {
    if (!has_fields(rec, 5)) continue;
    std::string proto = field(rec, 2), first = field(rec, 3), last = field(rec, 4);
    std::string addr = field(rec, 5);
    std::string name = "port range forward \"" + printable(field(rec, 0)) + "\"";
    if (!sv_valid_ipaddr(addr) && host_number(addr)) {
      if (!ctx.cclass_ok) continue;
      addr = lan_host(ctx, addr);
    }
    if (sv_valid_port(first) && sv_valid_port(last) &&
        std::atoi(first.c_str()) > std::atoi(last.c_str())) {
      rf.note(name + ": skipped, port range " + first + ":" + last + " is reversed");
      continue;
    }
    bool enabled = field(rec, 1) != "off";
    rf.begin_record(name);
    if (proto == "tcp" || proto == "both")
      range_forward(ctx, rf, "tcp", first, last, addr, enabled);
    if (proto == "udp" || proto == "both")
      range_forward(ctx, rf, "udp", first, last, addr, enabled);
    rf.end_record();
  }
}

int prefix_of(const char *netmask) { return sv_valid_netmask(netmask) ? getmask(netmask) : -1; }

void snat_network(const FwContext &ctx, RuleFile &rf, const std::string &what,
                  const std::string &net, const char *mask) {
  int prefix = prefix_of(mask);
  if (prefix < 0) {
    rf.note(what + ": skipped, netmask \"" + printable(mask) + "\" is not valid");
    return;
  }
  rf.begin_record(what);
  rf.rule("-A POSTROUTING", "-s %a/%n -o %i -j SNAT --to-source %a",
          {net, num(prefix), ctx.wan_face, ctx.wan_addr});
  rf.end_record();
}

void static_route_snat(const FwContext &ctx, RuleFile &rf) {
  for (const auto &rec : split_words(nvram_safe_get("static_route"))) {
    const char *d = "><:,";
    if (!has_fields(rec, 5, d) || field(rec, 5, d) != "1") continue;
    snat_network(ctx, rf, "static route " + printable(field(rec, 0, d)), field(rec, 0, d),
                 field(rec, 1, d).c_str());
  }
}

// The extra networks that get source translation.
std::vector<std::string> nat_networks(const FwContext &ctx) {
  std::vector<std::string> out;
  for (const auto &ifn : ctx.if_list) {
    if (ifn == ctx.wan_face || ifn == ctx.lan_face || !is_separate_network(ctx, ifn)) continue;
    std::string key = ifn + "_nat";
    nvram_default_get(key.c_str(), "1");
    if (nvram_match(key.c_str(), "1")) out.push_back(ifn);
  }
  return out;
}

void loopback_rules(RuleFile &rf, const std::string &ifn, const std::string &addr, int prefix) {
  std::string len = prefix < 0 ? "" : num(prefix);  // an empty one skips the record
  rf.rule("-A POSTROUTING", "-o %i -m pkttype --pkt-type broadcast -j RETURN", {ifn});
  rf.rule("-A POSTROUTING", "-o %i -s %a/%n -d %a/%n -j MASQUERADE", {ifn, addr, len, addr, len});
}

void nat_loopback(const FwContext &ctx, RuleFile &rf, const std::vector<std::string> &nets) {
  bool filter_off = nvram_match("filter", "off");
  std::string block = nvram_safe_get("block_loopback");
  bool allowed = block == "0" || filter_off;
  if (allowed) rf.insmod("xt_pkttype");
  for (const auto &ifn : nets) {
    std::string bloop = value_or((ifn + "_bloop").c_str(), block.c_str());
    bool loop = bloop == "0" || filter_off;
    if (loop) {
      int prefix = prefix_of(nvram_nget("%s_netmask", ifn.c_str()));
      rf.begin_record("NAT loopback on " + ifn);
      loopback_rules(rf, ifn, nvram_nget("%s_ipaddr", ifn.c_str()), prefix);
      rf.end_record();
    }
    rf.procnet("ipv4/conf/" + ifn + "/loop", loop ? "1" : "0");
  }
  if (allowed) {
    int prefix = prefix_of(nvram_safe_get("lan_netmask"));
    rf.begin_record("NAT loopback on the LAN");
    loopback_rules(rf, ctx.lan_face, ctx.lan_ipaddr, prefix);
    rf.end_record();
  }
  rf.procnet("ipv4/conf/br0/loop", allowed ? "1" : "0");
}

}  // namespace

void redirect_dns(const FwContext &ctx, RuleFile &rf, const char *except_face) {
  const std::string &lan = ctx.lan_face, &lanip = ctx.lan_ipaddr;
  if (on("dnsmasq_enable")) {
    if (on("dns_redirectdot")) {
      rf.rule("-A PREROUTING", "-i %i -p udp --dport 853 -j DNAT --to %a:53", {lan, lanip});
      rf.rule("-A PREROUTING", "-i %i -p tcp --dport 853 -j DNAT --to %a:53", {lan, lanip});
    }
    if (on("dns_redirect")) {
      rf.rule("-A PREROUTING", "-i %i -p udp --dport 53 -j DNAT --to %a", {lan, lanip});
      rf.rule("-A PREROUTING", "-i %i -p tcp --dport 53 -j DNAT --to %a", {lan, lanip});
    }
  }
  for (const auto &ifn : ctx.if_list) {
    if ((except_face && ifn == except_face) || ifn == lan) continue;
    if (!nvram_nmatch("1", "%s_dns_redirect", ifn.c_str())) continue;
    std::string server = nvram_nget("%s_dns_ipaddr", ifn.c_str());
    if (server.empty() || !sv_valid_ipaddr(server) || server == "0.0.0.0") server = lanip;
    rf.begin_record("DNS redirection on " + ifn);
    rf.rule("-A PREROUTING", "-i %i -p udp --dport 53 -j DNAT --to %a", {ifn, server});
    rf.rule("-A PREROUTING", "-i %i -p tcp --dport 53 -j DNAT --to %a", {ifn, server});
    rf.end_record();
  }
}

void conntrack_bypass(RuleFile &rf) {
  std::string sfe = nvram_safe_get("sfe");
  if (sfe == "1" || sfe == "4" || sfe == "5") return;
  rf.run({"iptables", "-t", "raw", "-D", "PREROUTING", "-j", "NOTRACK"}, true);
  rf.run({"iptables", "-t", "raw", "-A", "PREROUTING", "-j", "NOTRACK"});
}

void one_to_one_nat(const FwContext &ctx, RuleFile &rf, int source_stage) {
  int n = 0;
  for (const auto &rec : split_words(nvram_safe_get("forward_ip"))) {
    if (!has_fields(rec, 3)) continue;
    bool enabled = field(rec, 1) != "off";
    std::string pub = field(rec, 2), priv = field(rec, 3);
    rf.begin_record("one-to-one NAT \"" + printable(field(rec, 0)) + "\"");
    if (!source_stage && enabled) {
      rf.command(false, "ifconfig %i:%n %a netmask 255.255.255.255 up",
                 {ctx.wan_face, num(n), pub});
      rf.rule("-A PREROUTING", "-i %i -d %a -j DNAT --to-destination %a",
              {ctx.wan_face, pub, priv});
      rf.defer("-A FORWARD -i %i -d %a -j %t", {ctx.wan_face, priv, ctx.accept_target});
    } else if (!source_stage) {
      rf.defer("-A FORWARD -i %i -d %a -j %t", {ctx.wan_face, priv, ctx.drop_target});
    } else if (enabled) {
      rf.rule("-A POSTROUTING", "-o %i -s %a -j SNAT --to-source %a", {ctx.wan_face, priv, pub});
    }
    rf.end_record();
    ++n;
  }
}

void nat_destination(const FwContext &ctx, RuleFile &rf) {
  redirect_dns(ctx, rf, ctx.wan_face.c_str());
  remote_management(ctx, rf);
  rf.rule("-A PREROUTING", "-p icmp -d %a -j DNAT --to-destination %a",
          {ctx.wan_addr, ctx.lan_ipaddr});
  rf.deferred.clear();
  if (ctx.gateway) {
    rf.procnet("netfilter/nf_conntrack_helper",
               nvram_default_get("net.netfilter.nf_conntrack_helper", "1"));
    one_to_one_nat(ctx, rf, 0);
    upnp_mappings(ctx, rf);
    single_port_forwards(ctx, rf);
    port_range_forwards(ctx, rf);
    rf.rule("-A PREROUTING", "-j upnp", {});
    rf.rule("-A PREROUTING", "-d %a -j TRIGGER --trigger-type dnat", {ctx.wan_addr});
  }
  if (ctx.dmz_active && ctx.cclass_ok)
    rf.rule("-A PREROUTING", "-d %a -j DNAT --to-destination %a",
            {ctx.wan_addr, lan_host(ctx, nvram_safe_get("dmz_ipaddr"))});
}

void nat_source(const FwContext &ctx, RuleFile &rf) {
  if (!ctx.gateway) {
    conntrack_bypass(rf);
    if (!ctx.wan_face.empty() && ctx.wan_active && on("wl_br1_enable"))
      rf.rule("-A POSTROUTING", "-o %i -j SNAT --to-source %a", {ctx.wan_face, ctx.wan_addr});
    return;
  }
  if (on("dtag_vlan8") && on("wan_vdsl"))
    rf.rule("-A POSTROUTING", "-o %i -j SNAT --to-source %a",
            {nvram_safe_get("tvnicfrom"), nvram_safe_get("tvnicaddr")});
  if (!ctx.wan_face.empty() && ctx.wan_active && !nvram_match("br0_nat", "0")) {
    one_to_one_nat(ctx, rf, 1);
    snat_network(ctx, rf, "LAN source NAT", ctx.lan_ipaddr, nvram_safe_get("lan_netmask"));
    static_route_snat(ctx, rf);
  }
  if (dual_access())
    rf.rule("-A POSTROUTING", "-o %i -j SNAT --to-source %a", {ctx.dual_face, ctx.dual_addr});
  std::vector<std::string> nets = nat_networks(ctx);
  for (const auto &ifn : nets)
    snat_network(ctx, rf, "source NAT for " + ifn, nvram_nget("%s_ipaddr", ifn.c_str()),
                 nvram_nget("%s_netmask", ifn.c_str()));
  nat_loopback(ctx, rf, nets);
  rf.run({"iptables", "-t", "raw", "-D", "PREROUTING", "-j", "NOTRACK"}, true);
}

std::string range_to_prefixes(const char *start, const char *end) {
  auto parse = [](const char *s, uint32_t &out) {
    unsigned a, b, c, d;
    char tail;
    if (!s || std::sscanf(s, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255)
      return false;
    out = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
  };
  uint32_t lo, hi;
  std::string out;
  if (!parse(start, lo) || !parse(end, hi) || lo > hi) return out;
  auto add = [&out](uint32_t a, int len) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u/%d ", a >> 24, (a >> 16) & 255, (a >> 8) & 255,
                  a & 255, len);
    if (out.size() + std::strlen(buf) < 1024) out += buf;
  };
  struct Cover {
    decltype(add) &emit;
    void operator()(uint32_t l, uint32_t h) {
      int p = 0;
      while (p < 32 && ((l ^ h) & (0x80000000u >> p)) == 0) ++p;
      if (p >= 31) return emit(l, p);
      uint32_t mask = p ? ~0u << (32 - p) : 0;
      uint32_t net = l & mask, bcast = net | ~mask;
      if (l == net && h == bcast) return emit(net, p);
      uint32_t half = 1u << (31 - p);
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
