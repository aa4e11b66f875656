// The PPPoE server's files and command line, pure functions of the
// configuration.  Every stored value that reaches pppd's option or secrets
// reader or pppoe-server's arguments is checked or quoted first: a line end
// in a number would otherwise add an option of its own to the pppd that
// runs as root.
#include <string>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "network/wan/ppp.h"
#include "services/pppoeserver/dialin.h"
#include "services/pppoeserver/pppoeserver.h"

namespace {

// Builds the texts that configure one PPPoE server: pppd options, the CHAP secrets or the RADIUS
// client files, the two connection scripts and the daemon's arguments. Nothing is written here;
// the results carry the text plus messages about values left out. The RADIUS switch must be read
// alike by the options and the scripts, since the radattr plugin loaded by the first supplies the
// file the ip-up script reads its speed limits from. The scripts form a pair: ip-down takes away
// the rules ip-up inserted.
bool radius_on(const ConfigView &c) { return c.on("pppoeradius_enabled"); }
bool on_lan_bridge(const ConfigView &c) { return c.match("pppoeserver_interface", "br0"); }
// With these WAN types the connection scripts open FORWARD per interface;
// otherwise the start opens it for every ppp interface.
bool wan_is_ppp(const ConfigView &c) {
  // This list has to agree with the one the server's start uses. If they differed, a WAN type
  // could get both the ppp+ rules and the per-interface ones, or neither.
  return one_of(c.get("wan_proto"), {"pppoe", "pptp", "pppoe_dual"});
}

// Writes one "option number" line, or none when the stored value is outside 0 to high. With high
// 65535, "1492" for mtu gives "mtu 1492", while "70000" gives a skip message and leaves pppd to
// its own default.
void number_line(const ConfigView &c, const char *option, const char *key, long high,
                 std::string &out, Rendered &r) {
  if (sv_valid_range(c.get(key), 0, high)) {
    out += std::string(option) + " " + c.get(key) + "\n";
  } else {
    r.skip(std::string(key) + ": not a number; no " + option + " line");
  }
}

void common_options(const ConfigView &c, const DialinFacts &facts, Rendered &r) {
  std::string &out = r.text;
  out += c.on("pppoeserver_bsdcomp") ? "bsdcomp 12\n" : "nobsdcomp\n";
  out += c.on("pppoeserver_deflate") ? "deflate 12\n" : "nodeflate\n";
  out += c.on("pppoeserver_lzs") ? "lzs\n" : "nolzs\n";
  out += c.on("pppoeserver_mppc") ? "mppc\n" : "nomppc\n";
  // MPPE takes its keys from the MS-CHAP exchange, which is why it fits with the single login
  // method allowed below.
  out += c.on("pppoeserver_encryption") ? "require-mppe-128\n" : "nomppe\n";
  // Every other login method is refused by name, so a client has to use MS-CHAP v2.
  out +=
      "auth\nrefuse-eap\nrefuse-pap\nrefuse-chap\nrefuse-mschap\nrequire-mschap-v2\n"
      "nopcomp\ndefault-mru\n";
  number_line(c, "mtu", "pppoeserver_mtu", 65535, out, r);
  number_line(c, "mru", "pppoeserver_mru", 65535, out, r);
  out +=
      "default-asyncmap\nnoipdefault\ndefaultroute\nnetmask 255.255.255.255\n"
      "ip-up-script " PPPOESERVER_IPUP "\nip-down-script " PPPOESERVER_IPDOWN
      "\nlcp-echo-adaptive\n";
  number_line(c, "lcp-echo-interval", "pppoeserver_lcpechoint", 2147483647, out, r);
  number_line(c, "lcp-echo-failure", "pppoeserver_lcpechofail", 2147483647, out, r);
  out += "lcp-echo-adaptive\n";
  number_line(c, "idle", "pppoeserver_idle", 2147483647, out, r);
  // On the LAN bridge, proxyarp makes the router answer ARP for the client's address, so LAN hosts
  // reach it as a neighbour. ktune lets pppd change the kernel settings this needs.
  out += on_lan_bridge(c) ? "proxyarp\nktune\n" : "noktune\n";
  // An empty ms-wins would make pppd refuse the whole file.
  std::optional<Ipv4> wins = Ipv4::parse(c.get("wan_wins"));
  if (wins && !wins->any()) out += "ms-wins " + wins->text() + "\n";
  out += ms_dns_lines(facts.dns_servers);
}

// One entry of pppoeserver_chaps: user:password:address:on.
struct ChapEntry {
  std::string user, password, address, active;
};
bool chap_text_ok(std::string_view s) { return !s.empty() && !has_control_chars(s); }
bool chap_user(std::string_view s, ChapEntry &e) {
  e.user = std::string(s);
  return chap_text_ok(s);
}
bool chap_password(std::string_view s, ChapEntry &e) {
  e.password = std::string(s);
  return chap_text_ok(s);
}
bool chap_address(std::string_view s, ChapEntry &e) {
  std::optional<Ipv4> a = Ipv4::parse(s);
  if (!a) return false;
  e.address = a->any() ? "*" : a->text();
  return true;
}
// The last field takes any text, so an entry marked "off" parses well and is passed over later
// without a skip message.
const Field<ChapEntry> kChapFields[] = {
    {"user name", 0, chap_user},
    {"password", 1, chap_password},
    {"address", 2, chap_address},
    {"active", 3, text_field<&ChapEntry::active>},
};

// A RADIUS server and its port, or nothing.
std::optional<std::string> server_port(const ConfigView &c, const char *ip_key,
                                       const char *port_key) {
  // Gives "host:port", for example "radius.lan:1812". Either part being invalid yields nothing, so
  // callers never see half a pair.
  if (!radius_server_ok(c.get(ip_key)) || !sv_valid_port(c.get(port_key))) return std::nullopt;
  return std::string(c.get(ip_key)) + ":" + c.get(port_key);
}

bool backup_set(const ConfigView &c) {
  return !c.empty("pppoeserver_authserverip_backup") &&
         !c.match("pppoeserver_authserverip_backup", "0.0.0.0");
}

}  // namespace

Rendered render_pppoeserver_options(const ConfigView &c, const DialinFacts &facts) {
  Rendered r;
  // Checked before anything is appended, because an empty text is how the caller recognises a
  // refusal.
  if (!sv_valid_ifname(c.get("pppoeserver_interface"))) {
    r.skip("pppoeserver_interface: not an interface name; no options file");
    return r;
  }
  common_options(c, facts, r);
  // Logins are checked either against the local secrets file or by the RADIUS plugins. The paths
  // must match those the server's start writes to.
  if (!radius_on(c)) {
    r.text += "chap-secrets " PPPOESERVER_SECRETS "\n";
  } else {
    r.text +=
        "login\nplugin radius.so\nplugin radattr.so\n"
        "radius-config-file " PPPOESERVER_RADIUS_DIR "/radiusclient.conf\n";
  }
  return r;
}

Rendered render_pppoeserver_secrets(const ConfigView &c) {
  Rendered r;
  std::vector<ChapEntry> entries;
  std::vector<std::string> words = split_words(c.get("pppoeserver_chaps"), " ");
  for (size_t i = 0; i < words.size(); i++) {
    if (words[i].size() > 255) {
      r.skip("pppoeserver_chaps: skipped entry " + std::to_string(i) + ": over 255 characters");
      continue;
    }
    RecordIssue issue;
    std::optional<ChapEntry> e = parse_record(words[i], ":>", kChapFields, &issue);
    if (!e) {
      // The position is set to the entry's index in the whole list, counted from 0, so that the
      // message points at the right one.
      issue.position = static_cast<int>(i);
      // The message goes to the log, so the raw entry is masked before it is formatted.
      issue.record = "****";  // the entry holds a password
      r.skip("pppoeserver_chaps: skipped " + issue.message());
      continue;
    }
    if (e->active != "on") continue;
    r.text += ppp_secrets_line(e->user, e->password, e->address);
  }
  return r;
}

RadiusFiles render_pppoeserver_radius(const ConfigView &c) {
  RadiusFiles f;
  // Authentication and accounting use the same server and differ only in the port.
  std::optional<std::string> auth =
      server_port(c, "pppoeserver_authserverip", "pppoeserver_authserverport");
  std::optional<std::string> acct =
      server_port(c, "pppoeserver_authserverip", "pppoeserver_acctserverport");
  // Returns with both texts empty, which the caller takes as the sign to write no RADIUS files.
  if (!auth || !acct || !radius_secret_ok(c.get("pppoeserver_sharedkey"))) {
    f.skipped.push_back(
        "pppoeserver_authserverip: no usable server, ports and one-word "
        "shared key; no RADIUS files");
    return f;
  }
  // auth2 stands for the whole backup: the code below looks only at it, so resetting it alone
  // drops acct2 and the second key as well.
  std::optional<std::string> auth2, acct2;
  if (backup_set(c)) {
    auth2 = server_port(c, "pppoeserver_authserverip_backup", "pppoeserver_authserverport_backup");
    acct2 = server_port(c, "pppoeserver_authserverip_backup", "pppoeserver_acctserverport_backup");
    if (!auth2 || !acct2 || !radius_secret_ok(c.get("pppoeserver_sharedkey_backup"))) {
      f.skipped.push_back(
          "pppoeserver_authserverip_backup: no usable server, ports and "
          "one-word shared key; the main server alone");
      auth2.reset();
    }
  }
  f.client_conf =
      "auth_order\tradius\nlogin_tries\t4\nlogin_timeout\t60\nnologin\t/etc/nologin\n"
      "issue\t/etc/issue\nservers\t" PPPOESERVER_RADIUS_DIR
      "/servers\n"
      "dictionary\t/etc/dictionary\nlogin_radius\t/usr/local/sbin/login.radius\n"
      "seqfile\t/var/run/radius.seq\nmapfile\t/etc/port-id-map\ndefault_realm\n"
      "radius_timeout\t10\nradius_retries\t3\nlogin_local\t/bin/login\n";
  // One server to a line, name and secret parted by a blank; this is why the secret must be a
  // single word.
  f.servers =
      std::string(c.get("pppoeserver_authserverip")) + " " + c.get("pppoeserver_sharedkey") + "\n";
  if (auth2) {
    // Main and backup share one line, main first: "authserver a:1812, b:1812". The backup also
    // needs its own secret line.
    f.client_conf +=
        "authserver " + *auth + ", " + *auth2 + "\nacctserver " + *acct + ", " + *acct2 + "\n";
    f.servers += std::string(c.get("pppoeserver_authserverip_backup")) + " " +
                 c.get("pppoeserver_sharedkey_backup") + "\n";
  } else {
    f.client_conf += "authserver " + *auth + "\nacctserver " + *acct + "\n";
  }
  return f;
}

// The scripts hand the session to this program as separate, quoted words:
// the peer's name is whatever the client logged in with.
std::string render_pppoeserver_ip_up(const ConfigView &c) {
  std::string out = "#!/bin/sh\n";
  // Inserted at the head of INPUT, so that the session's traffic is accepted before later rules
  // are consulted.
  if (c.match("filter", "on")) out += "iptables -I INPUT -i $1 -j ACCEPT\n";
  // With such a WAN type a ppp+ rule would also match a WAN link named ppp0, so only this
  // session's interface is opened, in both directions.
  if (wan_is_ppp(c))
    out += "iptables -I FORWARD -i $1 -j ACCEPT\niptables -I FORWARD -o $1 -j ACCEPT\n";
  // pppd passes the interface as $1 and the peer's address as $5. The order of the words must
  // match what addpppoeconnected_main reads, and the pid is the key under which the session is
  // later removed.
  out += "/sbin/service addpppoeconnected main \"$PPPD_PID\" \"$1\" \"$5\" \"$PEERNAME\"\n";
  if (radius_on(c)) out += kRadiusSpeedLimits;
  return out;
}

// The session's time and traffic are added to the peer's totals by the same
// locked step that takes the session off the list.
std::string render_pppoeserver_ip_down(const ConfigView &c) {
  // All five words are given, which makes delpppoeconnected_main add the time and traffic to the
  // peer's totals rather than only drop the session.
  std::string out =
      "#!/bin/sh\n/sbin/service delpppoeconnected main \"$PPPD_PID\" \"$PEERNAME\" "
      "\"$CONNECT_TIME\" \"$BYTES_SENT\" \"$BYTES_RCVD\"\n";
  // Deletes the same rules ip-up inserted, under the same conditions; a change to one script needs
  // the same change in the other.
  if (wan_is_ppp(c))
    out += "iptables -D FORWARD -i $1 -j ACCEPT\niptables -D FORWARD -o $1 -j ACCEPT\n";
  if (c.match("filter", "on")) out += "iptables -D INPUT -i $1 -j ACCEPT\n";
  // Removes the two queueing disciplines the speed limit lines may have added: root for traffic to
  // the client, ingress for traffic from it.
  if (radius_on(c)) out += "tc qdisc del root dev $1\ntc qdisc del dev $1 ingress\n";
  return out;
}

RenderedArgv render_pppoeserver_argv(const ConfigView &c) {
  RenderedArgv r;
  std::string ifname = c.get("pppoeserver_interface");
  if (!sv_valid_ifname(ifname)) {
    r.skipped.push_back("pppoeserver_interface: not an interface name; server not started");
    return r;
  }
  const char *address_key = on_lan_bridge(c) ? "lan_ipaddr" : nullptr;
  // The server's own address is looked up by interface: br0 uses lan_ipaddr, while another name
  // gets a suffix, so "vlan2" reads vlan2_ipaddr.
  std::string key = address_key ? address_key : ifname + "_ipaddr";
  std::optional<Ipv4> address = Ipv4::parse(c.get(key.c_str()));
  std::optional<Ipv4> pool = Ipv4::parse(c.get("pppoeserver_pool"));
  const char *limit = c.get("pppoeserver_sessionlimit");
  const char *count = c.get("pppoeserver_clcount");
  // Zero is refused for both numbers. One bad value leaves the argument vector empty, and the
  // start then gives up.
  if (!address || !pool || !sv_valid_range(limit, 1, 65535) || !sv_valid_range(count, 1, 65535)) {
    r.skipped.push_back(key +
                        ", pppoeserver_pool, pppoeserver_sessionlimit, pppoeserver_clcount:"
                        " an address, a pool start and two numbers are needed; server not started");
    return r;
  }
  // -L is the server's end of each link and -R the first client address; -N caps the sessions, so
  // a count of 20 hands out 20 addresses from the pool start on. -x limits the sessions of one
  // client MAC address, and -k selects kernel-mode PPPoE.
  r.argv = {"pppoe-server",
            "-k",
            "-I",
            ifname,
            "-L",
            address->text(),
            "-i",
            "-x",
            limit,
            "-N",
            count,
            "-R",
            pool->text(),
            "-X",
            PPPOESERVER_PID,
            "-O",
            PPPOESERVER_OPTIONS};
  return r;
}
