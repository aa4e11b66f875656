// The server's files: openvpn.conf, the user names and passwords with the
// script that checks them, and the scripts the daemon runs when its tunnel
// comes up and before it goes down.  The up script writes
// /tmp/openvpnsrv_fw.sh, which the firewall build runs again after every
// rebuild.
//
// Values from the configuration go in as checked literal words (the
// tunnel's network, the WAN interface); the tunnel's own address, which the
// daemon passes, is checked by the script with is_ipv4.
#include <string>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "services/openvpn/openvpn.h"
#include "services/openvpn/openvpn_internal.h"

using ovpn::Keys;

namespace {

// The settings one rendering works on, with the decisions that several files must make alike. It
// keeps references to the configuration and the facts, so it must not outlive them; each renderer
// builds its own as a local variable.
struct Server {
  Server(const ConfigView &c, const ServerFacts &f) : k(c, "openvpn"), facts(f) {}
  Keys k;
  const ServerFacts &facts;
  bool tun() const { return k.match("tuntap", "tun"); }
  bool tap() const { return k.match("tuntap", "tap"); }
  // Anything but "tun" counts as tap2 here, which agrees with the last branch of device_lines.
  const char *dev() const { return tun() ? "tun2" : "tap2"; }
  bool static_key() const { return k.match("tls_btn", "2"); }
  bool udp() const { return ovpn::udp_proto(k.get("proto")); }
  // Says only that IPv6 is wanted. Whether the network is valid shows in v6net(), which is empty
  // when it does not parse.
  bool v6() const { return k.set("v6netmask") && k.config().on("ipv6_enable"); }
  bool userpass() const { return k.on("enuserpass") && !k.match("userpassnum", "0"); }
  const char *ccd() const { return facts.jffs ? "/jffs/etc/openvpn/ccd" : "/tmp/openvpn/ccd"; }
  // The tunnel's network as "a.b.c.d/mask" for the NAT rules, "" when the
  // configuration holds none.
  std::string net() const {
    auto n = Ipv4::parse(k.get("net"));
    auto m = Ipv4::parse(k.get("tunmask"));
    if (!n || !m || m->mask_length() < 0) return "";
    return n->text() + "/" + m->text();
  }
  std::string v6net() const {
    auto p = Prefix6::parse(k.get("v6netmask"), true);
    return p ? p->text() : "";
  }
};

void key_lines(Rendered &r, const Server &s) {
  const Keys &k = s.k;
  const bool dh = k.set("dh") && k.match("dh_btn", "0");
  // A static key replaces all the TLS material, so nothing else is written. With tls_btn "2" but
  // no key stored, the TLS lines below are written instead.
  if (s.static_key() && k.set("static")) {
    r.line("secret /tmp/openvpn/static.key");
    return;
  }
  if (dh) r.line("dh /tmp/openvpn/dh.pem");
  // The PKCS#12 file carries the CA, the certificate and the private key together, so the three
  // single files are left out. The dh line is not part of it and has already been written.
  if (k.on("pkcs") && k.set("pkcs12")) {
    r.line("pkcs12 /tmp/openvpn/cert.p12");
    return;
  }
  if (k.set("ca")) r.line("ca /tmp/openvpn/ca.crt");
  if (k.set("crt")) r.line("cert /tmp/openvpn/cert.pem");
  if (k.set("key")) r.line("key /tmp/openvpn/key.pem");
}

// The routes pushed to the clients: everything, or only the LAN network.
void redirect_lines(Rendered &r, const Server &s) {
  const Keys &k = s.k;
  // "1" sends all traffic of the clients through the tunnel, "2" only that for the LAN; any other
  // value pushes nothing.
  if (k.match("redirgate", "1")) {
    r.line(s.v6() ? "push \"redirect-gateway ipv6 def1\"" : "push \"redirect-gateway def1\"");
  } else if (k.match("redirgate", "2")) {
    const ConfigView &cfg = k.config();
    auto ip = Ipv4::parse(cfg.get("lan_ipaddr"));
    auto mask = Ipv4::parse(cfg.get("lan_netmask"));
    auto lan = ip && mask ? Prefix4::from_netmask(*ip, *mask) : std::nullopt;
    if (lan)
      r.line("push \"route " + lan->network().text() + " " + mask->text() + " vpn_gateway\"");
    else
      r.skip("lan_ipaddr, lan_netmask: not a valid network, no route pushed");
  }
}

void device_lines(Rendered &r, const Server &s) {
  const Keys &k = s.k;
  if (s.tun()) {
    std::string net = s.net();
    if (net.empty())
      r.skip("openvpn_net, openvpn_tunmask: not a valid network, no address pool");
    else
      r.line("server " + net.substr(0, net.find('/')) + " " + net.substr(net.find('/') + 1));
    // Written even when the address pool was skipped.
    r.line("dev tun2");
    if (s.v6()) {
      if (s.v6net().empty())
        r.skip("openvpn_v6netmask: not a valid IPv6 network, left out");
      else
        r.line("server-ipv6 " + s.v6net());
    }
  } else if (s.tap() && k.match("proxy", "0")) {
    // The line is built in full but used only if all four addresses are valid, since
    // "server-bridge" takes them by position: gateway, mask, first and last address of the pool.
    bool ok = true;
    std::string line = "server-bridge";
    for (const char *name : {"gateway", "mask", "startip", "endip"}) {
      ok = ok && sv_valid_ipaddr(k.get(name));
      line += std::string(" ") + k.get(name);
    }
    if (ok)
      r.line(line);
    else
      r.skip(
          "openvpn_gateway, openvpn_mask, openvpn_startip, openvpn_endip: not valid "
          "addresses, no bridge pool");
    r.line("dev tap2");
  } else if (s.tap() && k.on("proxy") && k.match("redirgate", "1")) {
    // Without arguments "server-bridge" leaves addressing to a DHCP server behind the bridge, and
    // the clients learn their gateway from it, which redirect-gateway needs.
    r.text += "server-bridge\ndev tap2\n";
  } else {
    // The same mode, but "nogw" keeps openvpn from pushing gateway information, as no traffic is
    // redirected. This branch also takes every combination not matched above.
    r.text += "server-bridge nogw\ndev tap2\n";
  }
}

void tls_auth_lines(Rendered &r, const Server &s) {
  const Keys &k = s.k;
  if (s.static_key()) return;
  // The key direction must differ between the two ends: the server takes 0 and its clients 1.
  ovpn::tls_key_line(r, k, "/tmp/openvpn", "0");
}

void full_conf(Rendered &r, const Server &s) {
  const Keys &k = s.k;
  // script-security 2 is what allows the connect and route scripts named further down to run; the
  // user name check raises it to 3.
  r.text +=
      "keepalive 10 120\nverb 3\nmute 3\nsyslog\nwritepid /var/run/openvpnd.pid\n"
      "management 127.0.0.1 14\nmanagement-log-cache 100\ntopology subnet\nscript-security 2\n";
  ovpn::value_line(r, k, "port %s", "port", sv_valid_port);
  ovpn::value_line(r, k, "proto %s", "proto", ovpn::server_proto);
  ovpn::cipher_lines(r, k);
  r.text += "client-connect /tmp/openvpn/clcon.sh\nclient-disconnect /tmp/openvpn/cldiscon.sh\n";
  r.line(std::string("client-config-dir ") + s.ccd());
  std::string_view scramble = k.get("scramble");
  // disable-dco depends only on scramble being switched on, so it is written even if value_line
  // then refuses the value.
  if (!scramble.empty() && scramble != "off") {
    r.line("disable-dco");
    ovpn::value_line(r, k, "scramble %s", "scramble", ovpn::option_word);
  }
  ovpn::compression_lines(r, k);
  // In static-key mode there is no TLS: openvpn refuses TLS options there.
  if (!s.static_key() && !k.match("auth", "none")) r.line("tls-server");
  if (k.on("dupcn")) r.line("duplicate-cn");
  // The pool file ties an address to a common name, which makes no sense once several clients may
  // share a name. 86400 is the interval in seconds between writes, one day.
  if (k.match("dupcn", "0") && k.match("proxy", "0"))
    r.line("ifconfig-pool-persist /tmp/openvpn/ip-pool 86400");
  if (k.on("cl2cl")) r.line("client-to-client");
  redirect_lines(r, s);
  // "0" has to be caught here, because cipher_word accepts digits and the result would be
  // "tls-cipher 0".
  if (!s.static_key() && !k.match("tlscip", "0"))
    ovpn::value_line(r, k, "tls-cipher %s", "tlscip", ovpn::cipher_word);
  r.line(s.udp() ? "fast-io" : "tcp-nodelay");
  ovpn::mtu_lines(r, k, s.udp());
  device_lines(r, s);
  tls_auth_lines(r, s);
  // key_lines writes its dh line only when dh_btn is "0", so the two never meet.
  if (k.on("dh_btn")) r.text += "dh none\necdh-curve secp384r1\n";
  r.text += "route-up /tmp/openvpn/route-up.sh\nroute-pre-down /tmp/openvpn/route-down.sh\n";
  if (k.set("crl")) r.line("crl-verify /tmp/openvpn/ca.crl");
  if (k.config().on("wshaper_enable")) r.line("passtos");
  // Level 3 is needed because via-env hands the password to the script in its environment. With
  // username-as-common-name, the files in the client directory are looked up by user name. A
  // client may come without a certificate, so the script can be the only check.
  if (s.userpass())
    r.text +=
        "script-security 3\nusername-as-common-name\nverify-client-cert optional\n"
        "auth-user-pass-verify /tmp/openvpn/quickAuth.sh via-env\n";
}

const char kEbtablesMulticast[] =
    "insmod ebtables\ninsmod ebtable_filter\ninsmod ebtable_nat\ninsmod ebt_pkttype\n";
const char kEbtablesDhcp[] =
    "insmod ebtables\ninsmod ebt_ip\ninsmod ebtable_filter\ninsmod ebtable_nat\n";
// Shared by the adding and deleting lines, because ebtables -D finds a rule only by the same
// match. Both DHCP ports, 67 and 68, are covered on either side, so requests and replies are
// dropped.
const char kDhcpMatch[] = " -p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP";

// The NAT of the clients' network towards the WAN (to_wan) or the LAN, as
// "-D" and "-A" lines; "" when the configuration holds no network or the
// WAN interface is not known.
std::string nat_lines(const Server &s, bool to_wan, bool add) {
  std::string out, net = s.net(), v6 = s.v6() ? s.v6net() : "";
  const std::string &wan = s.facts.wan_face;
  if (to_wan && !sv_valid_ifname(wan)) return out;
  auto rule = [&](const char *prog, const std::string &source) {
    // "br+" is the iptables wildcard for every interface whose name starts with "br", so the LAN
    // side needs no known interface.
    const std::string match = to_wan ? "-s " + source + " -o " + wan : "-o br+ -s " + source;
    out +=
        std::string(prog) + " -t nat -D POSTROUTING " + match + " -j MASQUERADE >/dev/null 2>&1\n";
    if (add) out += std::string(prog) + " -t nat -A POSTROUTING " + match + " -j MASQUERADE\n";
  };
  if (!net.empty()) rule("iptables", net);
  if (!v6.empty()) rule("ip6tables", v6);
  return out;
}

}  // namespace

Rendered render_server_conf(const ConfigView &config, const ServerFacts &facts) {
  Server s(config, facts);
  Rendered r;
  // The key lines are written even when "switch" is off; the configuration then consists of them
  // and the user's own text. That text comes last, so where openvpn keeps the last value of an
  // option, the user's one wins.
  key_lines(r, s);
  if (s.k.on("switch")) full_conf(r, s);
  r.line(s.k.get("config"));
  return r;
}

Rendered render_server_route_up(const ConfigView &config, const ServerFacts &facts) {
  Server s(config, facts);
  const Keys &k = s.k;
  const std::string d = s.dev();
  Rendered r;
  // Has to come first: is_ipv4 and put_file, used further down, are defined in it.
  r.text = ovpn::script_prelude();
  if (s.tap()) r.text += "brctl addif br0 tap2\nifconfig tap2 0.0.0.0 up\n";
  if (config.on("wshaper_enable"))
    r.text += "startservice set_routes -f\nservice firewall restart\nsleep 5\n";
  if (s.tun()) r.text += "nvram set dnsmasq_addifvpn=tun2\nservice dnsmasq restart\n";
  // From here to the EOF line the text is not run but collected in a new file. The quoted 'EOF'
  // makes the shell copy it literally. The file is built under a temporary name in the server's
  // own directory.
  r.text += "fw=/tmp/openvpn/fw.sh.new\ncat << 'EOF' > \"$fw\"\n#!/bin/sh\n";
  if (k.on("blockmulticast") && s.tap())
    r.text += kEbtablesMulticast + ("ebtables -t nat -D POSTROUTING -o " + d +
                                    " --pkttype-type multicast -j DROP\nebtables -t nat -I "
                                    "POSTROUTING -o " +
                                    d + " --pkttype-type multicast -j DROP\n");
  // The modules are loaded inside the collected script, so they are also there when the firewall
  // build runs it on its own.
  if (k.on("dhcpbl") && s.tap() && k.match("proxy", "0")) {
    r.text += kEbtablesDhcp;
    r.text += "ebtables -t nat -D PREROUTING -i " + d + kDhcpMatch + "\n";
    r.text += "ebtables -t nat -D POSTROUTING -o " + d + kDhcpMatch + "\n";
    r.text += "ebtables -t nat -I PREROUTING -i " + d + kDhcpMatch + "\n";
    r.text += "ebtables -t nat -I POSTROUTING -o " + d + kDhcpMatch + "\n";
  }
  // Deleted first, so that running the script again adds no second copy.
  if (k.on("fw"))
    for (const char *chain : {"INPUT", "FORWARD"})
      r.text += std::string("iptables -D ") + chain + " -i " + d +
                " -m state --state NEW -j DROP 2> /dev/null\niptables -I " + chain + " -i " + d +
                " -m state --state NEW -j DROP\n";
  r.line("EOF");
  // These lines are echoed rather than put in the quoted block, because the addresses exist only
  // in the daemon's environment and must be expanded now. They become words of a script run later,
  // so both must pass is_ipv4 first. The rule drops packets for the tunnel's network that arrive
  // on any other interface.
  if (k.on("mit"))
    r.text +=
        "if is_ipv4 \"$ifconfig_local\" && is_ipv4 \"$ifconfig_netmask\"; then\n"
        "echo \"iptables -t raw -D PREROUTING ! -i " +
        d +
        " -d $ifconfig_local/$ifconfig_netmask -j DROP 2> /dev/null\" >> \"$fw\"\n"
        "echo \"iptables -t raw -I PREROUTING ! -i " +
        d + " -d $ifconfig_local/$ifconfig_netmask -j DROP\" >> \"$fw\"\nfi\n";
  // Appended in a second quoted block, since the first had to end before the echoed lines. Both
  // parts apply to tun only.
  std::string nat;
  if (s.tun() && k.on("allowcnwan")) nat += nat_lines(s, true, true);
  if (s.tun() && k.on("allowcnlan")) nat += nat_lines(s, false, true);
  if (!nat.empty()) r.text += "cat << 'EOF' >> \"$fw\"\n" + nat + "EOF\n";
  // The finished file replaces the old one in a single move, so a firewall rebuild does not read a
  // half-written script. It is then run once for the present rules, and "exit 0" reports success
  // whatever a single rule returned.
  r.text += "put_file \"$fw\" /tmp/openvpnsrv_fw.sh 700\nsh /tmp/openvpnsrv_fw.sh\nexit 0\n";
  return r;
}

// Takes back what the up script did, so a rule changed there must change here as well. Both are
// rendered in the same start, so their conditions agree even if the configuration changes while
// the server runs.
Rendered render_server_route_down(const ConfigView &config, const ServerFacts &facts) {
  Server s(config, facts);
  const Keys &k = s.k;
  const std::string d = s.dev();
  Rendered r;
  r.text = ovpn::script_prelude();
  if (k.on("blockmulticast") && s.tap())
    r.line("ebtables -t nat -D POSTROUTING -o " + d + " --pkttype-type multicast -j DROP");
  if (k.on("dhcpbl") && s.tap() && k.match("proxy", "0")) {
    r.line("ebtables -t nat -D PREROUTING -i " + d + kDhcpMatch);
    r.line("ebtables -t nat -D POSTROUTING -o " + d + kDhcpMatch);
  }
  if (k.on("fw"))
    for (const char *chain : {"INPUT", "FORWARD"})
      r.line(std::string("iptables -D ") + chain + " -i " + d + " -m state --state NEW -j DROP");
  // Run directly, unlike in the up script, because the daemon passes the same addresses to this
  // one.
  if (k.on("mit"))
    r.line(
        "is_ipv4 \"$ifconfig_local\" && is_ipv4 \"$ifconfig_netmask\" && "
        "iptables -t raw -D PREROUTING ! -i " +
        d + " -d $ifconfig_local/$ifconfig_netmask -j DROP");
  if (k.on("allowcnwan")) r.text += nat_lines(s, true, false);
  if (k.on("allowcnlan")) r.text += nat_lines(s, false, false);
  if (s.tun()) r.text += "nvram unset dnsmasq_addifvpn\nservice dnsmasq restart\n";
  if (s.tap()) r.text += "brctl delif br0 tap2\nifconfig tap2 down\n";
  r.line("exit 0");
  return r;
}

Rendered render_server_auth(const ConfigView &config) {
  Rendered r;
  const long count = config.get_int("openvpn_userpassnum", 0, 100000, 0);
  std::vector<std::string> pairs = split_words(config.get("openvpn_userpass"), " ");
  // Stops at the count or at the end of the list, whichever comes first. The first "=" divides a
  // pair: with a count of 2, "user1=x user2=y=z user3=q" gives "user1 x" and "user2 y=z". A
  // refused pair is logged by number only, which keeps its password out of the log.
  for (long i = 0; i < count && i < static_cast<long>(pairs.size()); ++i) {
    const std::string &pair = pairs[i];
    const size_t eq = pair.find('=');
    if (eq == 0 || eq == std::string::npos || has_control_chars(pair)) {
      r.skip("openvpn_userpass: pair " + std::to_string(i + 1) + " is not user=password, left out");
      continue;
    }
    r.line(pair.substr(0, eq) + " " + pair.substr(eq + 1));
  }
  return r;
}

// The daemon passes what the client sent in username and password.  awk
// takes both from its environment and compares them as plain text: no
// pattern, no escape sequence, no shell word.
std::string server_quick_auth() {
  // exec makes awk's exit status the script's own: 0 admits the client, 1 refuses it. Appending ""
  // makes both values strings; otherwise awk might compare them as numbers and take "1e1" for
  // "10". getline is tested for > 0 because it gives -1 for an unreadable file, which would loop
  // forever. Each line is cut at its first blank, matching render_server_auth.
  return ovpn::script_prelude() + R"SH(exec awk 'BEGIN {
	user = ENVIRON["username"] ""
	pass = ENVIRON["password"] ""
	if (user == "") exit 1
	while ((getline line < "/tmp/openvpn/openvpn-auth") > 0) {
		i = index(line, " ")
		if (i > 1 && substr(line, 1, i - 1) == user && substr(line, i + 1) == pass) exit 0
	}
	exit 1
}'
)SH";
}
