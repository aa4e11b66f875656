// The client's files: openvpn.conf and the two scripts the daemon runs when
// the tunnel comes up (route-up.sh) and before it goes down
// (route-down.sh).  The up script writes /tmp/openvpncl_fw.sh, which the
// firewall build runs again after every rebuild.
//
// Everything from the configuration is checked here and written as literal
// words; what the daemon passes at run time (the addresses of the tunnel,
// the DNS servers the server pushed) is checked by the script itself with
// is_ipv4 before it reaches a command, a rule or the resolver.
#include <string>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "services/openvpn/openvpn.h"
#include "services/openvpn/openvpn_internal.h"

using ovpn::Keys;

namespace {

struct Client {
  explicit Client(const ConfigView &c)
      : k(c, "openvpncl"), dev(client_device(c)), tap(dev == "tap1") {}
  Keys k;
  std::string dev;
  bool tap;
  bool bridged() const { return tap && k.on("bridge") && k.match("nat", "0"); }
  bool static_key() const { return k.match("tls_btn", "2"); }
  bool policy() const { return k.set("route") && !k.match("spbr", "0"); }
  bool udp() const { return ovpn::udp_proto(k.get("proto")); }
  // The LAN match of the WAN-escape rules: in access-point mode the WAN
  // interface is no WAN, so only what comes from the LAN is matched.
  std::string lan_match() const {
    return k.config().match("wan_proto", "disabled") ? "-i br0 " : "";
  }
};

void key_lines(Rendered &r, const Client &c) {
  const Keys &k = c.k;
  if (c.static_key() && k.set("static")) {
    r.line("secret /tmp/openvpncl/static.key");
  } else if (k.on("pkcs") && k.set("pkcs12")) {
    r.line("pkcs12 /tmp/openvpncl/cert.p12");
  } else {
    if (k.set("ca")) r.line("ca /tmp/openvpncl/ca.crt");
    if (k.set("client")) r.line("cert /tmp/openvpncl/client.crt");
    if (k.set("key")) r.line("key /tmp/openvpncl/client.key");
  }
}

void remote_lines(Rendered &r, const Client &c) {
  const Keys &k = c.k;
  auto remote = [&](const std::string &ip_key, const std::string &port_key) {
    const ConfigView &cfg = k.config();
    const char *ip = cfg.get(ip_key.c_str()), *port = cfg.get(port_key.c_str());
    if (!ovpn::remote_host(ip) || !sv_valid_port(port)) {
      r.skip(ip_key + ", " + port_key + ": not a valid server and port, left out");
      return;
    }
    r.line(std::string("remote ") + ip + " " + port);
  };
  remote(k.key("remoteip"), k.key("remoteport"));
  if (!k.on("multirem")) return;
  r.line("server-poll-timeout 20");
  if (k.on("randomsrv")) r.line("remote-random");
  for (int n = 2; n <= 5; ++n) {
    std::string ip = k.key("remoteip") + std::to_string(n);
    std::string port = k.key("remoteport") + std::to_string(n);
    if (*k.config().get(ip.c_str()) && *k.config().get(port.c_str())) remote(ip, port);
  }
}

// The platform's obfuscation patch; an empty mode is off.
void scramble_lines(Rendered &r, const Keys &k) {
  std::string_view mode = k.get("scramble");
  if (mode.empty() || mode == "off") return;
  if (!ovpn::option_word(mode)) {
    r.skip(k.key("scramble") + ": not a valid mode, left out");
    return;
  }
  r.line("disable-dco");
  if (mode == "obfuscate") {
    if (ovpn::option_word(k.get("scrmblpw")))
      r.line(std::string("scramble obfuscate ") + k.get("scrmblpw"));
    else
      r.skip(k.key("scrmblpw") + ": not a valid password, left out");
  } else {
    r.line("scramble " + std::string(mode));
  }
}

// The TLS lines.  In static-key mode there is no TLS: openvpn refuses to
// start on a TLS option next to "secret".
void tls_lines(Rendered &r, const Client &c) {
  const Keys &k = c.k;
  if (c.static_key()) return;
  ovpn::tls_key_line(r, k, "/tmp/openvpncl", "1");
  if (!k.match("tlscip", "0")) ovpn::value_line(r, k, "tls-cipher %s", "tlscip", ovpn::cipher_word);
}

}  // namespace

std::string client_device(const ConfigView &config) {
  return config.match("openvpncl_tuntap", "tap") ? "tap1" : "tun1";
}

Rendered render_client_conf(const ConfigView &config) {
  Client c(config);
  const Keys &k = c.k;
  Rendered r;
  key_lines(r, c);
  r.text +=
      "management 127.0.0.1 16\nmanagement-log-cache 100\nverb 3\nmute 3\nsyslog\n"
      "writepid /var/run/openvpncl.pid\nresolv-retry infinite\nscript-security 2\n";
  if (!k.match("nobind", "0")) r.line("nobind");
  if (!c.static_key()) r.line("client");
  r.line("dev " + c.dev);
  ovpn::value_line(r, k, "proto %s", "proto", ovpn::client_proto);
  ovpn::cipher_lines(r, k);
  if (k.on("upauth")) r.line("auth-user-pass /tmp/openvpncl/credentials");
  remote_lines(r, c);
  scramble_lines(r, k);
  ovpn::compression_lines(r, k);
  if (k.set("route") && k.match("spbr", "1")) {
    r.line("redirect-private def1");
    r.line(c.tap ? "ifconfig-noexec" : "pull-filter ignore \"redirect-gateway\"");
  }
  if (!c.static_key() && !k.match("auth", "none") && !k.match("tlscip", "0")) r.line("tls-client");
  ovpn::mtu_lines(r, k, c.udp());
  if (k.on("certtype")) r.line("remote-cert-tls server");
  if (c.udp()) r.line("fast-io");
  tls_lines(r, c);
  if (config.on("wshaper_enable")) r.line("passtos");
  r.line("route-up /tmp/openvpncl/route-up.sh");
  r.line("route-pre-down /tmp/openvpncl/route-down.sh");
  r.line(k.get("config"));
  return r;
}

namespace {

// The sources the DNS redirection and the WAN escape match, from the
// policy list; lines of other kinds are left out of both.
std::vector<PolicyRule> match_rules(const Keys &k, bool ports) {
  std::vector<PolicyRule> out;
  for (PolicyRule &rule : parse_policy_list(k.get("route")))
    if (!rule.match.empty() && (ports || !rule.port)) out.push_back(std::move(rule));
  return out;
}

std::string joined(const std::vector<std::string> &words) {
  std::string s;
  for (const std::string &w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

void bridge_up_lines(Rendered &r, const Client &c) {
  const Keys &k = c.k;
  r.line("brctl addif br0 " + c.dev);
  r.line("ifconfig " + c.dev + " 0.0.0.0 up");
  if (!k.set("ip")) return;
  if (sv_valid_ipaddr(k.get("ip")) && sv_valid_netmask(k.get("mask")))
    r.line("ifconfig " + c.dev + " " + k.get("ip") + " netmask " + k.get("mask") + " up");
  else
    r.skip("openvpncl_ip, openvpncl_mask: not a valid address and mask, left out");
}

// The firewall script's fixed part, written into the new file $fw.
void firewall_lines(Rendered &r, const Client &c) {
  const Keys &k = c.k;
  const std::string &d = c.dev;
  r.line("fw=/tmp/openvpncl/fw.sh.new");
  r.line("cat << 'EOF' > \"$fw\"");
  r.line("#!/bin/sh");
  if (k.on("nat")) {
    r.line("iptables -D POSTROUTING -t nat -o " + d + " -j MASQUERADE 2> /dev/null");
    r.line("iptables -I POSTROUTING -t nat -o " + d + " -j MASQUERADE");
  }
  if (k.on("blockmulticast") && c.tap && k.on("bridge")) {
    r.text += "insmod ebtables\ninsmod ebtable_filter\ninsmod ebtable_nat\ninsmod ebt_pkttype\n";
    r.line("ebtables -t nat -D POSTROUTING -o " + d + " --pkttype-type multicast -j DROP");
    r.line("ebtables -t nat -I POSTROUTING -o " + d + " --pkttype-type multicast -j DROP");
  }
  if (k.match("fw", "0") && !c.tap) {
    for (const char *chain : {"INPUT", "FORWARD"})
      r.line(std::string("iptables -D ") + chain + " -i " + d +
             " -m state --state NEW -j ACCEPT 2> /dev/null");
    for (const char *chain : {"INPUT", "FORWARD"})
      r.line(std::string("iptables -I ") + chain + " -i " + d + " -m state --state NEW -j ACCEPT");
  }
  r.line("EOF");
  // The spoofing guard needs the tunnel's own address, known only now.
  if (k.on("mit")) {
    r.line("if is_ipv4 \"$ifconfig_local\"; then");
    r.line("echo \"iptables -t raw -D PREROUTING ! -i " + d +
           " -d $ifconfig_local$vpn_netmask -j DROP 2> /dev/null\" >> \"$fw\"");
    r.line("echo \"iptables -t raw -I PREROUTING ! -i " + d +
           " -d $ifconfig_local$vpn_netmask -j DROP\" >> \"$fw\"");
    r.line("fi");
  }
}

// The redirection of the listed sources' DNS queries, to the first server
// pushed, or with WAN escape to the WAN's first server.
void split_dns_lines(Rendered &r, const Client &c) {
  std::vector<PolicyRule> sources = match_rules(c.k, false);
  r.line("if [ $set -eq 0 ]; then");
  r.line("logger -p user.info \"OpenVPN split DNS invoked\"");
  r.line("to=$dns");
  r.line(
      "if [ \"$spbr\" = 2 ]; then to=$(nvram get wan_dns); [ -n \"$to\" ] || "
      "to=$(nvram get wan_get_dns); to=${to%% *}; fi");
  r.line("if is_ipv4 \"$to\"; then");
  for (const PolicyRule &s : sources) {
    const std::string m = joined(s.match);
    for (const char *p : {"udp", "tcp"})
      r.line(std::string("echo \"iptables -t nat -D PREROUTING -p ") + p + " " + m +
             " --dport 53 -j DNAT --to $to\" >> /tmp/openvpncl/OVPNDEL");
    for (const char *p : {"udp", "tcp"}) {
      const std::string rule =
          std::string("PREROUTING -p ") + p + " " + m + " --dport 53 -j DNAT --to $to";
      r.line("echo \"iptables -t nat -D " + rule + " >/dev/null 2>&1\" >> \"$fw\"");
      r.line("echo \"iptables -t nat -I " + rule + "\" >> \"$fw\"");
    }
  }
  r.line("fi");
  r.line("set=1");
  r.line("fi");
}

// The DNS servers the server pushed replace the resolver's list (unless only
// the listed sources use the tunnel and their queries are redirected).
void dns_lines(Rendered &r, const Client &c) {
  r.text += R"SH(alldns=
i=1
while :; do
	eval "opt=\${foreign_option_$i-}"
	[ -n "$opt" ] || break
	case $opt in
	"dhcp-option DNS "*) dns=${opt#dhcp-option DNS }; is_ipv4 "$dns" && alldns="$alldns$dns " ;;
	esac
	i=$((i + 1))
done
if [ -n "$alldns" ]; then
spbr="$(nvram get openvpncl_spbr)"
splitdns="$(nvram get openvpncl_splitdns)"
if [ -f /tmp/resolv.dnsmasq ] && [ ! -h /tmp/resolv.dnsmasq ]; then
	cat /tmp/resolv.dnsmasq > /tmp/openvpncl/resolv.isp
fi
usevpn=0
if [ "$spbr" != 1 ] || [ "$splitdns" = 0 ]; then
	usevpn=1
	: > /tmp/openvpncl/resolv.new
	nvram set openvpn_get_dns="$alldns"
fi
set=0
for dns in $alldns; do
[ $usevpn = 1 ] && echo "nameserver $dns" >> /tmp/openvpncl/resolv.new
if ! grep -Eq "^dhcp-option DNS $dns( |\$)" /tmp/openvpncl/openvpn.conf &&
	is_ipv4 "$route_vpn_gateway"; then
	ip route add $dns via $route_vpn_gateway dev )SH" +
            c.dev + " 2> /dev/null\nfi\n";
  if (c.k.on("splitdns") && !c.k.match("spbr", "0")) split_dns_lines(r, c);
  r.text += R"SH(done
if [ $usevpn = 1 ]; then
	cat /tmp/openvpncl/resolv.new > /tmp/openvpncl/resolv.vpn
	put_file /tmp/openvpncl/resolv.new /tmp/resolv.dnsmasq 644
fi
else
logger -p user.warning "OpenVPN No VPN DNS servers available"
fi
)SH";
}

// With the kill switch, only the listed sources may leave by the WAN.
void wan_escape_lines(Rendered &r, const Client &c, const ClientFacts &f) {
  r.line("logger -p user.info \"OpenVPN firewall PBR via WAN escape\"");
  if (!sv_valid_ifname(f.wan_face)) {
    r.skip("no WAN interface: the WAN escape is left out");
    return;
  }
  r.line("cat << 'EOF' >> \"$fw\"");
  r.line("iptables -N vpn-pbr 2> /dev/null");
  r.line("iptables -F vpn-pbr");
  for (const PolicyRule &s : match_rules(c.k, true)) {
    const std::string m = joined(s.match);
    if (s.port) {
      r.line("iptables -A vpn-pbr -p tcp " + m + " -j ACCEPT");
      r.line("iptables -A vpn-pbr -p udp " + m + " -j ACCEPT");
    } else {
      r.line("iptables -A vpn-pbr " + m + " -j ACCEPT");
    }
  }
  const std::string jump = c.lan_match() + "-o " + f.wan_face + " -j vpn-pbr";
  r.line("iptables -D FORWARD " + jump + " 2> /dev/null");
  r.line("iptables -I FORWARD " + jump);
  r.line("EOF");
}

void policy_up_lines(Rendered &r, const Client &c) {
  const Keys &k = c.k;
  r.line(
      "for i in $(ip rule | grep -E 'from all lookup 10( |$)' | cut -d: -f1); do "
      "ip rule del prior $i; done");
  if (!c.tap) {
    r.line("ip route flush table 10");
    if (k.match("spbr", "1")) {
      r.line("if is_ipv4 \"$route_vpn_gateway\"; then");
      r.line("ip route add 0.0.0.0/1 via $route_vpn_gateway table 10");
      r.line("ip route add 128.0.0.0/1 via $route_vpn_gateway table 10");
      r.line("fi");
      if (k.on("killswitch")) r.line("ip route add prohibit default table 10 >/dev/null 2>&1");
    } else if (k.match("spbr", "2")) {
      const char *gw = k.config().get("wan_gateway");
      if (sv_valid_ipaddr(gw))
        r.line(std::string("ip route add default via ") + gw + " table 10 >/dev/null 2>&1");
      else
        r.skip("wan_gateway: not a valid address, no WAN route in table 10");
    }
    r.text +=
        "ip route show | grep -Ev '^default |^0.0.0.0/1 |^128.0.0.0/1 ' | while read route; do\n"
        "\t ip route add $route table 10 >/dev/null 2>&1\ndone\n";
  }
  r.text += R"SH(ip route flush cache
{
[ -f /tmp/gateway.txt ] && [ ! -h /tmp/gateway.txt ] && cat /tmp/gateway.txt
for a in "$ifconfig_remote" "$route_vpn_gateway" "$ifconfig_local"; do
	is_ipv4 "$a" && echo "$a"
done
} > /tmp/openvpncl/gateway.new
put_file /tmp/openvpncl/gateway.new /tmp/gateway.txt 644
)SH";
}

}  // namespace

Rendered render_client_route_up(const ConfigView &config, const ClientFacts &facts) {
  Client c(config);
  const Keys &k = c.k;
  Rendered r;
  r.text = ovpn::script_prelude();
  if (c.bridged()) bridge_up_lines(r, c);
  if (config.on("wshaper_enable"))
    r.text += "startservice set_routes -f\nservice firewall restart\nsleep 5\n";
  r.line("vpn_netmask=");
  r.line("is_ipv4 \"$ifconfig_netmask\" && vpn_netmask=\"/$ifconfig_netmask\"");
  firewall_lines(r, c);
  if (!c.tap) dns_lines(r, c);
  if (k.on("killswitch") && k.match("spbr", "2")) wan_escape_lines(r, c, facts);
  r.line("put_file \"$fw\" /tmp/openvpncl_fw.sh 700");
  r.line("sh /tmp/openvpncl_fw.sh");
  if (c.policy()) policy_up_lines(r, c);
  r.line("exit 0");
  return r;
}

Rendered render_client_route_down(const ConfigView &config, const ClientFacts &facts) {
  Client c(config);
  const Keys &k = c.k;
  const std::string &d = c.dev;
  Rendered r;
  r.text = ovpn::script_prelude();
  if (c.bridged())
    r.text += "brctl delif br0 " + d + "\nifconfig " + d + " down\n";
  else if (c.tap && k.set("ip"))
    r.line("ifconfig " + d + " down");
  if (k.on("nat")) r.line("iptables -D POSTROUTING -t nat -o " + d + " -j MASQUERADE");
  if (k.match("fw", "0") && !c.tap)
    for (const char *chain : {"INPUT", "FORWARD"})
      r.line(std::string("iptables -D ") + chain + " -i " + d + " -m state --state NEW -j ACCEPT");
  // Table 10 is emptied only when the client has been switched off: while
  // it is on, the kill switch's prohibit route holds while the tunnel is down.
  if (k.set("route"))
    r.text += R"SH(if [ "$(nvram get openvpncl_enable)" != 1 ]; then
n=0
while [ $n -lt 1000 ] && ip rule delete from 0/0 to 0/0 table 10 2> /dev/null; do n=$((n + 1)); done
ip route flush table 10
ip route flush cache
fi
)SH";
  if (!c.tap)
    r.text +=
        // The saved list goes back only while the tunnel's own list is still
        // in force: when the WAN completion wrote a fresh one meanwhile, the
        // saved copy is older than it.
        R"SH(if [ -f /tmp/openvpncl/resolv.isp ]; then
	if [ ! -f /tmp/openvpncl/resolv.vpn ] || cmp -s /tmp/resolv.dnsmasq /tmp/openvpncl/resolv.vpn; then
		mv -f /tmp/openvpncl/resolv.isp /tmp/openvpncl/resolv.new &&
			put_file /tmp/openvpncl/resolv.new /tmp/resolv.dnsmasq 644
	fi
	rm -f /tmp/openvpncl/resolv.isp /tmp/openvpncl/resolv.vpn
	nvram unset openvpn_get_dns
fi
)SH";
  if (k.on("mit")) {
    r.line("vpn_netmask=");
    r.line("is_ipv4 \"$ifconfig_netmask\" && vpn_netmask=\"/$ifconfig_netmask\"");
    r.line("is_ipv4 \"$ifconfig_local\" && iptables -t raw -D PREROUTING ! -i " + d +
           " -d $ifconfig_local$vpn_netmask -j DROP");
  }
  // The undo list is written by the up script in our own directory.
  if (k.on("splitdns"))
    r.text += R"SH(ovpndel=/tmp/openvpncl/OVPNDEL
if [ -f "$ovpndel" ]; then
(while read line; do $line >/dev/null 2>&1; done < "$ovpndel")
rm -f "$ovpndel"
fi
)SH";
  if (k.on("killswitch") && k.match("spbr", "2") && sv_valid_ifname(facts.wan_face))
    r.text += "iptables -D FORWARD " + c.lan_match() + "-o " + facts.wan_face +
              " -j vpn-pbr\niptables -F vpn-pbr\niptables -X vpn-pbr\n";
  if (k.on("blockmulticast") && c.tap && k.on("bridge"))
    r.line("ebtables -t nat -D POSTROUTING -o " + d + " --pkttype-type multicast -j DROP");
  r.text += "ip route flush cache\nexit 0\n";
  return r;
}
