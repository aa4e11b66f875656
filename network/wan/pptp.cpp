// The PPTP session: pppd's options file, whose pty command runs the pptp
// client towards the server, and the stop of the session.
//
// pppd hands the pty command to the shell, so the server and the local
// address in it must be plain host names or addresses; the user name is a
// quoted pppd word.  The password is not in this file: it is in the secrets
// files the WAN start writes.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/wan/ppp.h"
#include "network/wan/wan_internal.h"

namespace {

bool host_or_address(const std::string &s) { return sv_valid_ipaddr(s) || sv_valid_hostname(s); }

std::string pty_line(const ConfigView &c, const std::string &server, Rendered &r) {
  std::string line = "pty 'pptp " + server;
  const char *local = c.get("wan_ipaddr");
  if (sv_valid_ipaddr(local))
    line += std::string(" --localbind ") + local;
  else if (*local)
    r.skip("wan_ipaddr is not an address: --localbind left out");
  line += " --nolaunchpppd";
  if (c.match("pptp_reorder", "0")) line += " --nobuffer";
  line += c.on("pptp_synchronous") ? " --sync'\nsync\n" : "'\n";
  return line;
}

void append_demand(const ConfigView &c, std::string &out, Rendered &r) {
  out += "idle " + std::to_string(ppp_idle_seconds(c, r)) +
         "\ndemand\npersist\n10.64.64.64:10.112.112.112\nipcp-accept-remote\nipcp-accept-local\n"
         "connect true\nnoipdefault\nktune\n";
}

}  // namespace

Rendered render_pptp_options(const ConfigView &c, const PptpFacts &facts) {
  Rendered r;
  auto refuse = [&r](const std::string &why) {
    r.text.clear();
    r.skip(why);
    return r;
  };
  if (!host_or_address(facts.server)) return refuse("the PPTP server is not a host name or an address");
  if (!ppp_credential_ok(facts.user))
    return refuse("the PPP user name holds control characters or is longer than 79 characters");
  std::string &out = r.text;
  out += "defaultroute\nusepeerdns\n";
  out += pty_line(c, facts.server, r);
  out += "user '" + ppp_escape(facts.user, '\'') + "'\n";
  if (c.on("mtu_enable")) {
    long mtu = c.get_int("wan_mtu", 1, 65535, 0);
    if (mtu > 0)
      out += "mtu " + std::to_string(mtu) + "\n";
    else
      r.skip("wan_mtu is not a number from 1 to 65535: left out");
  }
  if (c.on("ppp_demand")) append_demand(c, out, r);
  out += c.match("pptp_encrypt", "0") ? "nomppe\nnoccp\n" : "mppe required,stateless\n";
  out += "default-asyncmap\nnopcomp\nnoaccomp\nnovj\nnobsdcomp\nnodeflate\nlcp-echo-failure 20\n"
         "lcp-echo-interval 3\nlcp-echo-adaptive\nnoipdefault\nlock\nnoauth\n";
  // The user's own pppd options, as they stand: adding options is their job.
  out += c.get("pptp_extraoptions");
  return r;
}

void write_pptp_options(const char *server, const char *username) {
  if (!ensure_ppp_dir()) return;
  link_ppp_hooks();
  symlink_force("/dev/null", PPP_DIR "/connect-errors");
  Rendered r = render_pptp_options(store_view(), PptpFacts{server ? server : "", username ? username : ""});
  log_skips("pptp", r);
  if (r.text.empty()) {
    unlink(PPTP_OPTIONS);  // no stale file for a reconnect
    return;
  }
  if (write_file_atomic(PPTP_OPTIONS, r.text, 0600) != 0) {
    perror(PPTP_OPTIONS);
    return;
  }
  if (!nvram_matchi("ppp_demand", 1)) start_redial();
}

void stop_tunnel_session(const char *server_key, const char *client, const char *listener) {
  const char *server = nvram_safe_get(server_key);
  const char *port = nvram_safe_get("wan_ifname");
  // (An empty destination, or 0.0.0.0, would be the default route.)
  if (sv_valid_ipaddr(server) && std::strcmp(server, "0.0.0.0") && sv_valid_ifname(port))
    route_del(port, 0, server, nullptr, nullptr);
  unlink(PPP_LINK_FILE);
  stop_process("pppd", "daemon");
  stop_process(client, "daemon");
  stop_process("listen", listener);
}

void stop_pptp() { stop_tunnel_session("pptp_server_ip", "pptp", "activity daemon"); }
