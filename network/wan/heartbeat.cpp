// The heartbeat login: a keep-alive login protocol some cable ISPs use in
// place of PPP, run by the external client bpalogin over the DHCP-addressed
// WAN.  bpalogin reports through the programs hb_connect and hb_disconnect
// (links to this program), which arrive here as their services' main
// operations.
//
// bpalogin's configuration holds the password (mode 0600 from creation) and
// names the programs it runs: no value may add a line of its own.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/daemon_control.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanquery.h"
#include "network/wan/ppp.h"
#include "network/wan/wan_internal.h"

namespace {

// The ISP's login server has one host label in each of its regional domains.
constexpr const char *kLoginServerLabel = "sm-server";
constexpr const char *kRegionalDomains[] = {"nsw.bigpond.net.au", "vic.bigpond.net.au", "qld.bigpond.net.au",
                                            "sa.bigpond.net.au", "wa.bigpond.net.au"};
// Longest hb_server_ip that is used. A dotted address (at most 15 characters) always fits, but a
// host name of 20 or more is passed over for the next choice.
constexpr size_t kServerIpMax = 19;
// Limits only the name stored in hb_server_name; bpalogin's file gets the server and domain uncut.
constexpr size_t kServerNameMax = 253;

bool host_or_address(std::string_view s) { return sv_valid_ipaddr(s) || sv_valid_hostname(s); }

// The match is exact and case-sensitive: "VIC.bigpond.net.au" or a trailing dot does not count,
// and the choice then falls to the gateway.
bool regional(std::string_view domain) {
  for (const char *d : kRegionalDomains)
    if (domain == d) return true;
  return false;
}

// The login client's port opened towards the server, once however often the
// login is renewed.
void open_login_port(const char *face, const char *server, const char *port) {
  const char *own = nvram_safe_get("wan_ipaddr");
  if (!sv_valid_ifname(face) || !sv_valid_ipaddr(server) || !sv_valid_ipaddr(own) || !sv_valid_port(port)) {
    orvane_loginfo("heartbeat", "the login's interface, addresses or port are not valid: port not opened");
    return;
  }
  // One rule vector serves both the check and the insert, so -C looks for exactly what -I would
  // add.
  std::vector<std::string> rule = {"INPUT", "-i", face, "-p", "udp", "-s", server,
                                   "-d", own,    "--dport", port, "-j", "ACCEPT"};
  std::vector<std::string> check = {"iptables", "-C"};
  check.insert(check.end(), rule.begin(), rule.end());
  // iptables -C exits with 0 when the rule is already there. Otherwise -I without a position puts
  // it at the head of INPUT, ahead of any rule that would drop the packets.
  if (eval_argv(check, "/dev/null") == 0) return;
  std::vector<std::string> insert = {"iptables", "-I"};
  insert.insert(insert.end(), rule.begin(), rule.end());
  eval_argv(insert);
}

}  // namespace

HeartbeatServer choose_heartbeat_server(const ConfigView &c) {
  HeartbeatServer s;
  std::string ip = c.get("hb_server_ip");
  if (!ip.empty() && ip != "0.0.0.0") {
    if (host_or_address(ip) && ip.size() <= kServerIpMax) {
      s.server = ip;
      return s;
    }
    s.notes.push_back("hb_server_ip is not an address or host name of up to 19 characters: not used");
  }
  std::string domain = c.get("wan_get_domain");
  if (regional(domain)) {
    s.server = kLoginServerLabel;
    s.domain = domain;
    return s;
  }
  s.notes.push_back("Can't find HB server from domain! Use gateway.");
  // Taken unchecked: render_bpalogin_conf refuses it when it is neither a host name nor an
  // address.
  s.server = c.get("wan_gateway");
  return s;
}

// Empty text means refusal, with the reason in the skips; start_heartbeat relies on this to decide
// whether to launch the client.
Rendered render_bpalogin_conf(const ConfigView &c, const HeartbeatServer &s) {
  Rendered r;
  std::string why;
  auto cred = ppp_credentials(c, "ppp_username", "ppp_passwd", &why);
  if (!cred) {
    r.skip(why);
    return r;
  }
  if (!host_or_address(s.server)) {
    r.skip("the login server is not a host name or an address");
    return r;
  }
  std::string &out = r.text;
  out += "username " + cred->user + "\npassword " + cred->password + "\nauthserver " + s.server + "\n";
  // Needs no check of its own as long as the domain comes from choose_heartbeat_server, which sets
  // it only to an entry of kRegionalDomains.
  if (!s.domain.empty()) out += "authdomain " + s.domain + "\n";
  out += "localport 5050\nlogging syslog\ndebuglevel 2\nminheartbeatinterval 60\n"
         "maxheartbeatinterval 420\nconnectedprog hb_connect\ndisconnectedprog hb_disconnect\n";
  return r;
}

void start_heartbeat(int redial) {
  if (!nvram_match("wan_proto", "heartbeat")) return;
  orvane_debug(0, "hb_server_ip[%s] wan_get_domain[%s]", nvram_safe_get("hb_server_ip"),
               nvram_safe_get("wan_get_domain"));
  HeartbeatServer s = choose_heartbeat_server(store_view());
  for (const std::string &note : s.notes) orvane_loginfo("heartbeat", "%s", note.c_str());
  std::string name = s.domain.empty() ? s.server : s.server + "." + s.domain;
  nvram_set("hb_server_name", name.substr(0, kServerNameMax).c_str());
  orvane_loginfo("heartbeat", "Connecting to HB server [%s]", name.c_str());
  Rendered conf = render_bpalogin_conf(store_view(), s);
  log_skips("heartbeat", conf);
  if (conf.text.empty()) {
    // Removes the file of an earlier start, so its password does not outlast a refused login.
    unlink(BPALOGIN_CONF);
    orvane_loginfo("heartbeat", "the login is not started");
    return;
  }
  if (write_file_atomic(BPALOGIN_CONF, conf.text, 0600) != 0) {
    orvane_loginfo("heartbeat", "Can't write %s", BPALOGIN_CONF);
    perror(BPALOGIN_CONF);
    return;
  }
  ensure_ppp_dir();
  bool renewed = f_exists("/tmp/hb_connect_success");
  // The vector ends at its first null, so without the success file bpalogin simply gets no -t.
  const char *argv[] = {"bpalogin", "-c", BPALOGIN_CONF, renewed ? "-t" : nullptr, nullptr};
  pid_t pid = 0;
  _log_evalpid(argv, nullptr, 0, &pid);
  // A call with redial 1 starts no further redial daemon, and neither does a dial-on-demand setup.
  if (!nvram_matchi("ppp_demand", 1) && redial != 1) start_redial();
}

void stop_heartbeat() {
  stop_process("bpalogin", "bpalogin");
  unlink(PPP_LINK_FILE);
}

// Takes the login's port from argv[1] and the server's address from argv[3]. A bad port or a link
// that cannot be noted ends it before wan_done, so the WAN is not reported up.
int hb_connect_main(int argc, char **argv) {
  orvane_loginfo("heartbeat", "The user has been logged in successfully");
  const char *port = argc > 1 && argv[1] ? argv[1] : "";
  if (!sv_valid_port(port)) {
    orvane_loginfo("heartbeat", "hb_connect: the login's port is not a port number: nothing done");
    return EINVAL;
  }
  if (int error = note_ppp_link(port)) return error;
  char face[32] = "";
  safe_get_wan_face(face);
  wan_done(face);
  // A missing server address becomes "", which open_login_port rejects with a log line; the WAN
  // stays up without the rule.
  open_login_port(face, argc > 3 && argv[3] ? argv[3] : "", port);
  return 1;
}

int hb_disconnect_main(int argc, char **argv) {
  orvane_loginfo("heartbeat", "The user has been logged out");
  // Only an argument of exactly "1" leaves the WAN running; no argument or another value stops it.
  // The link file goes in both cases.
  if (!(argc > 1 && argv[1] && !std::strcmp(argv[1], "1"))) stop_wan();
  unlink(PPP_LINK_FILE);
  return 0;
}
