// The PPTP server.  A start stops the server, restores the usage database
// from /jffs, writes every file under /tmp/pptpd and starts pptpd; a stop
// stops pptpd and the broadcast relay and saves the usage database.
//
// Values from the store reach pppd's and pptpd's option readers, so each one
// is checked: numbers as numbers, addresses as addresses, pptpd's address
// lists as digits, dots, commas and dashes.  The connection scripts take the
// peer's name from pppd (the name the client logged in with) and match it
// as text, never as a pattern.
#include "services/pptpd/pptpd.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "services/pppoeserver/dialin.h"

namespace {

// An address of the key, when it is a valid one other than 0.0.0.0.
std::optional<std::string> address_of(const ConfigView &c, const char *key) {
  std::optional<Ipv4> a = Ipv4::parse(c.get(key));
  if (!a || a->any()) return std::nullopt;
  return a->text();
}

// "<option> <address>" when the key holds a usable address; a set key that
// does not is skipped into r.
void address_line(const ConfigView &c, const char *option, const char *key, std::string &out,
                  Rendered &r) {
  if (std::optional<std::string> a = address_of(c, key)) {
    out += std::string(option) + " " + *a + "\n";
  } else if (!c.empty(key) && !c.match(key, "0.0.0.0")) {
    r.skip(std::string(key) + ": not an address; no " + option + " line");
  }
}

void number_line(const ConfigView &c, const char *option, const char *key, std::string &out,
                 Rendered &r) {
  if (sv_valid_range(c.get(key), 1, 65535)) {
    out += std::string(option) + " " + c.get(key) + "\n";
  } else {
    r.skip(std::string(key) + ": not a number; no " + option + " line");
  }
}

// pptpd's address lists: "192.168.0.1", "192.168.0.20-30,192.168.0.40".
bool ip_list_ok(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789.,-") == std::string_view::npos;
}

std::string lan_broadcast(const ConfigView &c) {
  char ip[32];
  std::snprintf(ip, sizeof ip, "%s", c.get("lan_ipaddr"));  // 31 characters
  char out[16] = "";
  get_broadcast(ip, c.get("lan_netmask"), out);
  return out;
}

// The Wake-on-LAN relay: packets from the connection to UDP port 9 go to
// the LAN's broadcast address.
std::string wol_rule(const char *op, const std::string &broadcast) {
  if (broadcast.empty()) return "";
  return std::string("iptables -t nat ") + op +
         " PREROUTING -i $1 -p udp -m udp --sport 9 -j DNAT --to-destination " + broadcast + "\n";
}

bool radius_on(const ConfigView &c) { return c.on("pptpd_radius"); }

}  // namespace

Rendered render_pptpd_options(const ConfigView &c, const DialinFacts &facts) {
  Rendered r;
  std::string &out = r.text;
  if (radius_on(c))
    out +=
        "plugin radius.so\nplugin radattr.so\n"
        "radius-config-file " PPTPD_RADIUS_DIR "/radiusclient.conf\n";
  out +=
      "lock\nname *\nnobsdcomp\nnodeflate\nauth\nrefuse-pap\nrefuse-eap\nrefuse-chap\n"
      "refuse-mschap\nrequire-mschap-v2\n";
  out += c.on("pptpd_forcemppe") ? "mppe required,stateless,no40,no56\n" : "mppe stateless\n";
  out += "mppc\n";
  // pppd's debug output carries the MS-CHAPv2 exchange: only on request.
  if (c.on("pptpd_debug")) out += "debug\n";
  out += "logfd 2\nms-ignore-domain\nchap-secrets " PPTPD_SECRETS "\nip-up-script " PPTPD_IPUP
         "\nip-down-script " PPTPD_IPDOWN
         "\nproxyarp\nipcp-accept-local\nipcp-accept-remote\n"
         "lcp-echo-failure 15\nlcp-echo-interval 4\nlcp-echo-adaptive\n";
  number_line(c, "mtu", "pptpd_mtu", out, r);
  number_line(c, "mru", "pptpd_mru", out, r);
  address_line(c, "ms-wins", "wan_wins", out, r);
  address_line(c, "ms-wins", "pptpd_wins1", out, r);
  address_line(c, "ms-wins", "pptpd_wins2", out, r);
  if (c.on("dnsmasq_enable")) {
    address_line(c, "ms-dns", "lan_ipaddr", out, r);
  } else {
    out += ms_dns_lines(facts.dns_servers);
  }
  address_line(c, "ms-dns", "pptpd_dns1", out, r);
  address_line(c, "ms-dns", "pptpd_dns2", out, r);
  if (c.on("ipv6_enable")) out += "+ipv6\n";
  return r;
}

Rendered render_pptpd_conf(const ConfigView &c) {
  Rendered r;
  if (!sv_valid_range(c.get("pptpd_conn"), 1, 1024)) {
    r.skip("pptpd_conn: not a number of connections; no pptpd.conf");
    return r;
  }
  for (const char *key : {"pptpd_lip", "pptpd_rip"}) {
    if (!ip_list_ok(c.get(key))) {
      r.skip(std::string(key) + ": not an address list; no pptpd.conf");
      return r;
    }
  }
  if (c.on("pptpd_bcrelay")) {
    if (sv_valid_ifname(c.get("lan_ifname"))) {
      r.text += std::string("bcrelay ") + c.get("lan_ifname") + "\n";
    } else {
      r.skip("lan_ifname: not an interface name; no broadcast relay");
    }
  }
  r.text += std::string("connections ") + c.get("pptpd_conn") + "\nlocalip " + c.get("pptpd_lip") +
            "\nremoteip " + c.get("pptpd_rip") + "\n";
  return r;
}

RadiusFiles render_pptpd_radius(const ConfigView &c) {
  RadiusFiles f;
  if (!radius_on(c) || !c.exists("pptpd_radserver") || !c.exists("pptpd_radpass")) return f;
  const char *server = c.get("pptpd_radserver");
  if (!radius_server_ok(server) || !radius_secret_ok(c.get("pptpd_radpass"))) {
    f.skipped.push_back(
        "pptpd_radserver/pptpd_radpass: not a server or one-word secret; "
        "no RADIUS files");
    return f;
  }
  std::string port = "radius";
  if (sv_valid_port(c.get("pptpd_radport"))) {
    port = c.get("pptpd_radport");
  } else if (!c.empty("pptpd_radport")) {
    f.skipped.push_back("pptpd_radport: not a port; the radius service port");
  }
  f.client_conf =
      "auth_order radius\nlogin_tries 4\nlogin_timeout 60\nradius_timeout 10\n"
      "nologin /etc/nologin\nservers " PPTPD_RADIUS_DIR
      "/servers\ndictionary /etc/dictionary\n"
      "seqfile /var/run/radius.seq\nmapfile /etc/port-id-map\nradius_retries 3\n"
      "authserver " +
      std::string(server) + ":" + port + "\n";
  if (c.exists("pptpd_acctport")) {
    if (sv_valid_port(c.get("pptpd_acctport"))) {
      f.client_conf += "acctserver " + std::string(server) + ":" + c.get("pptpd_acctport") + "\n";
    } else {
      f.skipped.push_back("pptpd_acctport: not a port; no accounting server");
    }
  }
  f.servers = std::string(server) + "\t" + c.get("pptpd_radpass") + "\n";
  return f;
}

std::string render_pptpd_ip_up(const ConfigView &c) {
  std::string out =
      "#!/bin/sh\nstartservice set_routes -f\n"
      "echo $PPPD_PID $1 $5 $6 \"$PEERNAME\" >> " PPTP_CONNECTED
      "\n"
      "iptables -I INPUT -i $1 -j ACCEPT\niptables -I FORWARD -i $1 -j ACCEPT\n";
  out += wol_rule("-I", lan_broadcast(c));
  out += std::string(c.get("pptpd_ipdown_script")) + "\n";
  if (radius_on(c)) out += kRadiusSpeedLimits;
  return out;
}

// The usage database is blank-separated: name, connect seconds, kilobytes
// sent, kilobytes received.  A peer's line is the one whose name (all the
// text before the three totals, so names with blanks count too) equals
// PEERNAME, compared as text; a name with a control character (a line end
// would forge another peer's line) is not counted.
std::string render_pptpd_ip_down(const ConfigView &c) {
  std::string out = R"(#!/bin/sh
sed -i "/^$PPPD_PID /d" /tmp/pptp_connected
[ -e /tmp/pptp_peer.db ] || touch /tmp/pptp_peer.db
peer='{ n = $0; sub(/ [0-9]+ [0-9]+ [0-9]+$/, "", n) }'
pv() { awk "$peer"' n == ENVIRON["PEERNAME"] { m=1; printf "c=%i; s=%i; r=%i; m=1", $(NF-2), $(NF-1), $NF; exit } END { if (!m) print "c=0; s=0; r=0; m=0" }' /tmp/pptp_peer.db; }
account() {
	eval $(pv)
	CONTIME=$((${CONNECT_TIME:-0}+$c))
	SENT=$((${BYTES_SENT:-0}/1024+$s))
	RCVD=$((${BYTES_RCVD:-0}/1024+$r))
	if [ $m -eq 1 ] && t=$(mktemp /tmp/pptp_peer.XXXXXX); then
		awk "$peer"' n != ENVIRON["PEERNAME"]' /tmp/pptp_peer.db > "$t" && mv -f "$t" /tmp/pptp_peer.db
	fi
	echo "$PEERNAME $CONTIME $SENT $RCVD" >> /tmp/pptp_peer.db
}
case $PEERNAME in *[![:print:]]*) ;; *) account ;; esac
iptables -D INPUT -i $1 -j ACCEPT
iptables -D FORWARD -i $1 -j ACCEPT
)";
  out += wol_rule("-D", lan_broadcast(c));
  out += std::string(c.get("pptpd_ipdown_script")) + "\n";
  if (radius_on(c)) out += "tc qdisc del root dev $1\ntc qdisc del ingress dev $1\n";
  return out;
}

namespace {

bool write_all_files(const ConfigView &c) {
  if (ensure_trusted_dir(PPTPD_DIR, 0744) != 0) return false;
  Rendered options = render_pptpd_options(c, {wan_dns_servers()});
  Rendered conf = render_pptpd_conf(c);
  log_skips("pptpd", options);
  log_skips("pptpd", conf);
  if (conf.text.empty()) return false;
  RadiusFiles radius = render_pptpd_radius(c);
  for (const std::string &s : radius.skipped) orvane_loginfo("pptpd", "%s", s.c_str());
  if (!radius.servers.empty()) {
    if (ensure_trusted_dir(PPTPD_RADIUS_DIR, 0744) != 0) return false;
    write_file_atomic(PPTPD_RADIUS_DIR "/radiusclient.conf", radius.client_conf, 0644);
    write_file_atomic(PPTPD_RADIUS_DIR "/servers", radius.servers, 0600);
  }
  std::string secrets = c.get("pptpd_auth");
  if (!secrets.empty()) secrets += "\n";
  return write_file_atomic(PPTPD_OPTIONS, options.text, 0644) == 0 &&
         write_file_atomic(PPTPD_CONF, conf.text, 0644) == 0 &&
         write_file_atomic(PPTPD_IPUP, render_pptpd_ip_up(c), 0744) == 0 &&
         write_file_atomic(PPTPD_IPDOWN, render_pptpd_ip_down(c), 0744) == 0 &&
         write_file_atomic(PPTPD_SECRETS, secrets, 0600) == 0;
}

}  // namespace

void start_pptpd() {
  const ConfigView &c = store_view();
  if (c.match("pptpd_enable", "0")) return;
  stop_pptpd();
  insmod("gre pptp");
  mkdir_p("/jffs/etc/pptpd", 0700);
  if (dialin_persistent_storage(c)) copy_usage_db(PPTP_PEER_DB_JFFS, PPTP_PEER_DB);
  // The connection scripts append to these.
  own_tmp_file(PPTP_PEER_DB);
  own_tmp_file(PPTP_CONNECTED);
  if (!write_all_files(c)) {
    orvane_loginfo("pptpd", "configuration not written: server not started");
    return;
  }
  start_pppmodules();
  log_eval_va("pptpd", "-c", PPTPD_CONF, "-o", PPTPD_OPTIONS);
}

void stop_pptpd() {
  stop_process("pptpd", "pptp server");
  stop_process("bcrelay", "pptp broadcast relay");
  unlink(PPTP_CONNECTED);
  if (dialin_persistent_storage(store_view())) {
    mkdir_p("/jffs/etc/pptpd", 0700);
    copy_usage_db(PPTP_PEER_DB, PPTP_PEER_DB_JFFS);
  }
  orvane_loginfo("pptpd", "daemon successfully stopped");
}

int pptpd_main(int argc, char **argv) {
  const char *verb = argc > 1 ? argv[1] : "";
  if (std::strstr(verb, "start")) {
    start_pptpd();
  } else if (std::strstr(verb, "stop")) {
    stop_pptpd();
  } else {
    std::fprintf(stderr, "usage: poptop [start|stop|restart]\n");
    return 22;
  }
  return 0;
}
