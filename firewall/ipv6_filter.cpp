// The IPv6 filter, programmed after every IPv4 load.  Its filter table is
// rendered whole (closed by policy: INPUT and FORWARD drop what no rule
// accepts) and loaded in one ip6tables-restore batch, which flushes what
// the last build left; should the batch be refused, the rules are applied
// one by one so that only the rejected ones are missing.  The few rules
// outside that table (MSS clamping and the mobile WAN's hop limit in
// mangle, the tunnel protocol in the IPv4 INPUT chain) are deleted before
// they are added, or added only when missing: rebuilds never pile them up.
//
// Link-local sources and multicast destinations are accepted only where
// they are needed: from the LAN and the extra networks (accepted whole),
// and on the WAN for neighbour discovery, multicast listener messages and
// the DHCPv6 client's replies, each of which has its own rule.  A WAN
// neighbour reaches none of the router's services through its link-local
// address.
//
// With IPv6 off the router still has link-local addresses, and services
// listening on every address would answer through them; a minimal filter
// then lets the router be reached over IPv6 only from loopback, the LAN and
// the extra networks.
#include <unistd.h>

#include <string>
#include <vector>

#include "firewall/firewall_internal.h"
#include "framework/platform/files/fd.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/validate.h"

namespace {

using Words = std::vector<std::string>;

// The words of a target chosen by the build ("REJECT --reject-with ...").
Words target(const std::string &t) { return split_words(t, " "); }

class Ip6Builder {
 public:
  explicit Ip6Builder(Ip6Filter &f) : f_(f) {}
  // A rule of the filter table: head words, then -j and the target.
  void rule(Words head, const std::string &jump) {
    Words t = target(jump);
    head.push_back("-j");
    head.insert(head.end(), t.begin(), t.end());
    f_.rules.push_back(std::move(head));
  }
  // A rule of the filter table as it stands.
  void raw(Words rule) { f_.rules.push_back(std::move(rule)); }
  void skip(const std::string &why) {
    for (const std::string &s : f_.skipped)
      if (s == why) return;
    f_.skipped.push_back(why);
  }
  Ip6Filter &out() { return f_; }

 private:
  Ip6Filter &f_;
};

Words with(Words w, const Words &more) {
  w.insert(w.end(), more.begin(), more.end());
  return w;
}

// The interfaces other than the WAN face and the LAN that are networks of
// their own.
std::vector<std::string> extra_v6_networks(const FwContext &ctx) {
  std::vector<std::string> out;
  for (const std::string &ifn : ctx.if_list) {
    if (ifn.size() > 31 || ifn == ctx.wan_face || ifn == ctx.lan_face) continue;
    if (sv_valid_ifname(ifn) && is_separate_network(ctx, ifn)) out.push_back(ifn);
  }
  return out;
}

// The ports opened on the router itself for remote management (IPv6 has no
// address translation to reach them through).
void remote_management(const FwContext &ctx, Ip6Builder &b, const std::string &wan) {
  const std::string &acc = ctx.accept_target;
  if (ctx.remote_web) b.rule({"-A", "INPUT", "-i", wan, "-p", "tcp", "--dport", num(ctx.web_lan_port)}, acc);
  if (ctx.remote_ssh) {
    std::string port = ctx.cfg.get("sshd_port");
    if (sv_valid_port(port))
      b.rule({"-A", "INPUT", "-i", wan, "-p", "tcp", "--dport", port}, acc);
    else
      b.skip("sshd_port \"" + printable(port) + "\" is not a port: no remote SSH over IPv6");
  }
  if (ctx.remote_telnet) b.rule({"-A", "INPUT", "-i", wan, "-p", "tcp", "--dport", "23"}, acc);
}

Words icmp(const char *chain, int t, const Words &source = {}) {
  return with(with({"-A", chain}, source), {"-p", "ipv6-icmp", "-m", "icmp6", "--icmpv6-type", num(t)});
}

void icmp_input(const FwContext &ctx, Ip6Builder &b) {
  const std::string &acc = ctx.accept_target;
  const Words link = {"-m", "hl", "--hl-eq", "255"}, local = {"-s", "fe80::/10"};
  b.rule({"-A", "INPUT", "-p", "ipv6-icmp", "--icmpv6-type", "128", "-m", "limit", "--limit", "30/minute"}, acc);
  for (int t : {1, 2, 3, 4, 128, 129}) b.rule(icmp("INPUT", t), acc);
  // Neighbour discovery only from the link (hop limit 255).
  for (int t : {133, 134, 135, 136, 141, 142}) b.rule(with(icmp("INPUT", t), link), acc);
  // Multicast listener messages from link-local sources.
  for (int t : {130, 131, 132, 143}) b.rule(icmp("INPUT", t, local), acc);
  for (int t : {148, 149}) b.rule(with(icmp("INPUT", t), link), acc);
  for (int t : {151, 152, 153}) b.rule(with(icmp("INPUT", t, local), {"-m", "hl", "--hl-eq", "1"}), acc);
  for (int t : {144, 145, 146, 147}) b.rule(icmp("INPUT", t), acc);
}

void log_chains(const FwContext &ctx, Ip6Builder &b) {
  const Words opts = {"--log-tcp-sequence", "--log-tcp-options", "--log-ip-options"};
  auto log = [&](Words head, const char *prefix) {
    return with(with(head, {"-j", "LOG", "--log-prefix", prefix}), opts);
  };
  if (ctx.cfg.on("log_accepted")) b.raw(log({"-A", "logaccept", "-m", "state", "--state", "NEW"}, "ACCEPT "));
  b.raw({"-A", "logaccept", "-j", "ACCEPT"});
  if (ctx.cfg.on("log_dropped")) {
    b.raw(log({"-A", "logdrop", "-m", "state", "--state", "NEW"}, "DROP "));
    if (ctx.gateway && ctx.cfg.on("filter_invalid"))
      b.raw(log({"-A", "logdrop", "-m", "state", "--state", "INVALID"}, "DROP "));
  }
  b.raw({"-A", "logdrop", "-j", "DROP"});
  if (ctx.cfg.on("log_rejected")) b.raw(log({"-A", "logreject"}, "WEBDROP "));
  b.raw({"-A", "logreject", "-p", "tcp", "-j", "REJECT", "--reject-with", "icmp6-adm-prohibited"});
}

// A mobile carrier counts the hops of what leaves the router; neighbour
// discovery (hop limit 255) and link-scope messages (hop limit 1) must keep
// theirs, or the peer drops them and the link loses its neighbours.
void mangle_rules(const FwContext &ctx, Ip6Builder &b, const std::string &wan) {
  Ip6Filter &f = b.out();
  f.mangle.push_back({"-A", {"FORWARD", "-p", "tcp", "-m", "tcp", "--tcp-flags", "SYN,RST", "SYN", "-j",
                             "TCPMSS", "--clamp-mss-to-pmtu"}});
  std::string proto = ctx.cfg.get("wan_proto");
  if (!one_of(proto, {"iphone", "android", "3g"}) || wan.empty()) return;
  f.modules.push_back("xt_HL");
  f.mangle.push_back({"-I", {"POSTROUTING", "-o", wan, "-m", "hl", "--hl-gt", "1", "-m", "hl", "--hl-lt",
                             "255", "-j", "HL", "--hl-set", "65"}});
}

void tunnels(const FwContext &ctx, Ip6Builder &b) {
  std::string typ = ctx.cfg.get("ipv6_typ");
  if (!one_of(typ, {"ipv6rd", "ipv6in4", "ipv6to4"})) return;
  Ip6Filter &f = b.out();
  Words acc = target(ctx.accept_target);
  f.ipv4_input.push_back(with({"INPUT", "-p", "41", "-j"}, acc));
  if (typ != "ipv6in4") return;
  std::string end = ctx.cfg.get("ipv6_tun_end_ipv4");
  if (sv_valid_ipaddr(end) && end != "0.0.0.0")
    f.ipv4_input.push_back(with({"INPUT", "-p", "icmp", "-s", end, "-j"}, acc));
  else if (!end.empty() && end != "0.0.0.0")
    b.skip("ipv6_tun_end_ipv4 is not an address: no ICMP accept for the tunnel broker");
  b.rule({"-A", "FORWARD", "-o", "ip6tun"}, ctx.accept_target);
}

void closing_rules(const FwContext &ctx, Ip6Builder &b) {
  if (ctx.filter_off || ctx.cfg.match("wan_proto", "disabled")) {
    b.rule({"-I", "INPUT"}, ctx.accept_target);
    b.rule({"-I", "FORWARD"}, ctx.accept_target);
    if (ctx.log_on) log_chains(ctx, b);
  } else if (!ctx.log_on) {
    b.rule({"-A", "INPUT"}, "REJECT --reject-with icmp6-adm-prohibited");
    b.rule({"-A", "FORWARD"}, "REJECT --reject-with icmp6-adm-prohibited");
  } else {
    b.rule({"-A", "INPUT"}, ctx.reject_target);
    b.rule({"-A", "FORWARD"}, ctx.reject_target);
    log_chains(ctx, b);
  }
}

void vpn_server(const FwContext &ctx, Ip6Builder &b, const std::string &wan) {
  const ConfigView &c = ctx.cfg;
  if (!c.on("openvpn_enable") || c.empty("openvpn_v6netmask") || !c.on("ipv6_enable")) return;
  std::string proto = c.get("openvpn_proto"), port = c.get("openvpn_port");
  const char *l4 = one_of(proto, {"udp", "udp6"})                  ? "udp"
                   : one_of(proto, {"tcp-server", "tcp6-server"}) ? "tcp"
                                                                   : nullptr;
  if (l4 && !wan.empty()) {
    if (sv_valid_port(port))
      b.rule({"-I", "INPUT", "-p", l4, "--dport", port, "-i", wan}, ctx.accept_target);
    else
      b.skip("openvpn_port \"" + printable(port) + "\" is not a port: the VPN server's port stays closed");
  }
  if (c.match("openvpn_tuntap", "tun")) {
    b.rule({"-I", "INPUT", "-i", "tun2"}, ctx.accept_target);
    b.rule({"-I", "FORWARD", "-i", "tun2"}, ctx.accept_target);
  }
}

// The restore file's form of a word: quoted when it holds a blank.
std::string restore_word(const std::string &w) { return w.find(' ') == std::string::npos ? w : "\"" + w + "\""; }

const char kModules[] = "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter ip6table_mangle";

}  // namespace

Ip6Filter render_ipv6_filter(const FwContext &ctx) {
  Ip6Filter f;
  Ip6Builder b(f);
  f.modules.push_back(kModules);
  const std::string &acc = ctx.accept_target, &drop = ctx.drop_target;
  std::string wan = sv_valid_ifname(ctx.wan_face) ? ctx.wan_face : "";
  if (wan.empty() && !ctx.cfg.match("wan_proto", "disabled")) b.skip("no WAN face: its IPv6 rules are left out");
  std::string lan = sv_valid_ifname(ctx.lan_face) ? ctx.lan_face : "";
  if (lan.empty()) b.skip("lan_ifname is not an interface name: the LAN's IPv6 rules are left out");
  if (ctx.log_on) f.chains = {"logdrop", "logaccept", "logreject"};
  for (const char *chain : {"INPUT", "FORWARD", "OUTPUT"}) b.rule({"-A", chain, "-m", "rt", "--rt-type", "0"}, drop);
  b.rule({"-A", "INPUT", "-m", "conntrack", "--ctstate", "RELATED,ESTABLISHED"}, acc);
  if (ctx.cfg.on("filter_invalid")) b.rule({"-A", "INPUT", "-m", "conntrack", "--ctstate", "INVALID"}, drop);
  if (!wan.empty()) remote_management(ctx, b, wan);
  b.rule({"-A", "INPUT", "-i", "lo"}, acc);
  b.rule({"-A", "INPUT", "!", "-i", "lo", "-s", "::1/128"}, drop);
  b.rule({"-A", "FORWARD", "-s", "::1/128"}, drop);
  if (!wan.empty()) {
    b.rule({"-A", "INPUT", "-i", wan, "-s", "fc00::/7"}, drop);
    b.rule({"-A", "FORWARD", "-i", wan, "-s", "fc00::/7"}, drop);
  }
  b.rule({"-A", "FORWARD", "-m", "conntrack", "--ctstate", "RELATED,ESTABLISHED"}, acc);
  // The DHCPv6 client's replies, from whatever port the server sends from
  // (wide-dhcpv6's server does not use 547; a source port proves nothing).
  b.rule({"-A", "INPUT", "-p", "udp", "--dport", "546", "-m", "conntrack", "--ctstate", "NEW"}, acc);
  if (!lan.empty()) {
    b.rule({"-A", "INPUT", "-i", lan}, acc);
    b.rule({"-A", "FORWARD", "-m", "conntrack", "--ctstate", "NEW", "-i", lan}, acc);
  }
  for (const std::string &ifn : extra_v6_networks(ctx)) {
    b.rule({"-A", "FORWARD", "-m", "conntrack", "--ctstate", "NEW", "-i", ifn}, acc);
    b.rule({"-A", "INPUT", "-i", ifn}, acc);
  }
  mangle_rules(ctx, b, wan);
  icmp_input(ctx, b);
  for (int t : {1, 2, 3, 4, 128, 129}) b.rule(icmp("FORWARD", t), acc);
  tunnels(ctx, b);
  closing_rules(ctx, b);
  vpn_server(ctx, b, wan);
  return f;
}

Ip6Filter render_ipv6_minimal(const FwContext &ctx) {
  Ip6Filter f;
  Ip6Builder b(f);
  f.modules.push_back(kModules);
  b.rule({"-A", "INPUT", "-i", "lo"}, "ACCEPT");
  b.rule({"-A", "INPUT", "-m", "conntrack", "--ctstate", "RELATED,ESTABLISHED"}, "ACCEPT");
  if (sv_valid_ifname(ctx.lan_face)) b.rule({"-A", "INPUT", "-i", ctx.lan_face}, "ACCEPT");
  for (const std::string &ifn : extra_v6_networks(ctx)) b.rule({"-A", "INPUT", "-i", ifn}, "ACCEPT");
  return f;
}

std::string ip6_restore_text(const Ip6Filter &f) {
  std::string out = "*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n";
  for (const std::string &chain : f.chains) out += ":" + chain + " - [0:0]\n";
  for (const Words &rule : f.rules) {
    std::string line;
    for (const std::string &w : rule) line += (line.empty() ? "" : " ") + restore_word(w);
    out += line + "\n";
  }
  return out + "COMMIT\n";
}

namespace {

// A file of the program's private directory, removed when it goes.
struct PrivateTemp {
  std::string path;
  Fd fd;
  explicit PrivateTemp(const char *prefix) {
    const char *dir = private_dir();
    fd.fd = dir ? create_unique(dir, prefix, 0600, &path) : -1;
  }
  ~PrivateTemp() {
    if (fd.fd >= 0) unlink(path.c_str());
  }
};

// The filter table in one batch; false (logged) when it was not loaded.
// A started restore was fed the table already; one that could not be
// started gives way to a restore of a file.
bool restore(const Ip6Filter &f, FedRestore *fed) {
  if (fed && fed->child.running()) {
    std::string err;
    int rc = fed->finish(&err);
    if (rc == 0) return true;
    fw_log("ip6tables-restore refused the IPv6 filter (exit %d): %s", rc,
           printable(err.substr(0, err.find('\n'))).c_str());
    return false;
  }
  PrivateTemp rules("ip6t."), messages("ip6t-err.");
  if (rules.fd.fd < 0 || messages.fd.fd < 0 || !write_all(rules.fd.fd, ip6_restore_text(f))) {
    fw_log("cannot write the IPv6 rule file");
    return false;
  }
  int rc = eval_argv({"ip6tables-restore", rules.path}, messages.path.c_str());
  if (rc == 0) return true;
  std::string err = file_to_string(messages.path.c_str());
  fw_log("ip6tables-restore refused the IPv6 filter (exit %d): %s", rc,
         printable(err.substr(0, err.find('\n'))).c_str());
  return false;
}

// The same rules one command each, the policies first: a rule ip6tables
// rejects is missing, the rest is in force.
void rule_by_rule(const Ip6Filter &f) {
  for (const char *p : {"INPUT DROP", "FORWARD DROP", "OUTPUT ACCEPT"}) {
    Words argv = {"ip6tables", "-P"};
    for (const std::string &w : split_words(p, " ")) argv.push_back(w);
    eval_argv(argv, "/dev/null");
  }
  eval_argv({"ip6tables", "-F"}, "/dev/null");
  eval_argv({"ip6tables", "-X"}, "/dev/null");
  for (const std::string &chain : f.chains) eval_argv({"ip6tables", "-N", chain}, "/dev/null");
  int refused = 0;
  for (const Words &rule : f.rules)
    if (eval_argv(with({"ip6tables"}, rule), "/dev/null") != 0) refused++;
  if (refused) fw_log("%d IPv6 rules were refused and are missing", refused);
}

}  // namespace

void feed_ipv6_filter(const Ip6Filter &f, FedRestore &restore) {
  if (restore.child.running()) {
    restore.child.feed(ip6_restore_text(f));
    restore.child.end_input();
  }
}

void apply_ipv6_filter(const Ip6Filter &f, FedRestore *fed) {
  for (const std::string &why : f.skipped) fw_log("%s", why.c_str());
  if (!restore(f, fed)) rule_by_rule(f);
  for (const Ip6Filter::Mangle &m : f.mangle) {
    eval_argv(with({"ip6tables", "-t", "mangle", "-D"}, m.rule), "/dev/null");
    eval_argv(with({"ip6tables", "-t", "mangle", m.verb}, m.rule));
  }
  for (const Words &rule : f.ipv4_input)
    if (eval_argv(with({"iptables", "-C"}, rule), "/dev/null") != 0) eval_argv(with({"iptables", "-I"}, rule));
}

Ip6Filter render_ipv6(const FwFacts &facts) {
  const ConfigView &cfg = store_view();
  FwContext ctx(cfg, facts, false);
  return cfg.match("ipv6_enable", "0") ? render_ipv6_minimal(ctx) : render_ipv6_filter(ctx);
}
