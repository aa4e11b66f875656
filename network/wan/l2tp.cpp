// The L2TP session: xl2tpd with one LAC section for the server, the options
// of the pppd it starts for the call, the connect request on its control
// pipe, and the stop of the session.
//
// xl2tpd reads "name = value" lines with no quoting, and its section names
// end at "]": the server must be a plain host name or address, and a user
// name it cannot carry is left out of its file (the PPP login, in the pppd
// options, does not depend on it).  The connect request is written to the
// control pipe directly, never through a shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/daemon_control.h"
#include "framework/platform/files/fd.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "network/common/wanstate.h"
#include "network/wan/ppp.h"
#include "network/wan/wan_internal.h"

namespace {

// How long the connect request waits for xl2tpd to open its control pipe.
constexpr int kControlWaitTenths = 50;

bool host_or_address(std::string_view s) { return sv_valid_ipaddr(s) || sv_valid_hostname(s); }

const char *yes_unless_0(const ConfigView &c, const char *key) { return c.match(key, "0") ? "no" : "yes"; }

// A value xl2tpd reads back as it was: no line end, no comment mark, no
// blanks at the ends (they are trimmed).
bool xl2tpd_value_ok(std::string_view s) {
  return !s.empty() && !has_control_chars(s) && s.find(';') == std::string_view::npos &&
         s.front() != ' ' && s.back() != ' ';
}

// The control pipe, opened for writing once xl2tpd reads it; -1 when it is
// not there in time or is not a pipe of ours.
int open_control_pipe() {
  for (int i = 0; i < kControlWaitTenths; i++) {
    int fd = open(XL2TPD_CONTROL, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid()) return fd;
      close(fd);
      orvane_loginfo("l2tp", "%s is not a control pipe of ours: no connect request", XL2TPD_CONTROL);
      return -1;
    }
    if (errno != ENOENT && errno != ENXIO) break;  // ENXIO: no reader yet
    usleep(100000);
  }
  orvane_loginfo("l2tp", "%s cannot be opened: no connect request", XL2TPD_CONTROL);
  return -1;
}

// The L2TP files of a first start; false (perror with the path) when one
// cannot be written: xl2tpd is then not started.
bool write_l2tp_files(const PppCredentials &cred) {
  if (!ensure_ppp_dir() || ensure_trusted_dir(XL2TPD_RUN_DIR, 0755) != 0 ||
      ensure_trusted_dir(XL2TPD_DIR, 0755) != 0)
    return false;
  link_ppp_hooks();
  symlink_force("/dev/null", PPP_DIR "/connect-errors");
  struct File {
    const char *path;
    Rendered text;
  } files[] = {{XL2TPD_CONF, render_xl2tpd_conf(store_view(), cred.user)},
               {L2TP_OPTIONS, render_l2tp_options(store_view(), cred.user)}};
  for (File &f : files) {
    log_skips("l2tp", f.text);
    if (f.text.text.empty()) {
      unlink(f.path);
      return false;
    }
    if (write_file_atomic(f.path, f.text.text, 0600) != 0) {
      perror(f.path);
      return false;
    }
  }
  if (!nvram_matchi("ppp_demand", 1)) start_redial();
  if (!write_ppp_secrets(cred)) return false;
  if (writeprocsysnet("ipv4/ip_forward", "1") != 0) perror("/proc/sys/net/ipv4/ip_forward");
  return true;
}

// The stop of an earlier session takes the host route to the server with
// it; a DHCP underlay (which has no default route) set that route up from
// its lease, and the tunnel cannot reach the server without it.
void route_to_server_again() {
  const char *port = nvram_safe_get("wan_ifname");
  const char *server = nvram_safe_get("l2tp_server_ip");
  if (!sv_valid_ifname(port) || !sv_valid_ipaddr(server) || !std::strcmp(server, "0.0.0.0")) return;
  route_add(port, 0, server, nvram_safe_get("wan_gateway_buf"), "255.255.255.255");
}

std::optional<PppCredentials> l2tp_credentials() {
  std::string why;
  auto cred = ppp_credentials(store_view(), "ppp_username", "ppp_passwd", &why);
  if (cred) return cred;
  orvane_loginfo("l2tp", "%s: not dialling", why.c_str());
  for (const char *f : {XL2TPD_CONF, L2TP_OPTIONS, PAP_SECRETS, CHAP_SECRETS}) unlink(f);
  return std::nullopt;
}

}  // namespace

Rendered render_xl2tpd_conf(const ConfigView &c, const std::string &user) {
  Rendered r;
  std::string server = c.get("l2tp_server_name");
  if (!host_or_address(server)) {
    r.skip("l2tp_server_name is not a host name or an address: L2TP not started");
    return r;
  }
  std::string lns = c.get("l2tp_server_ip");
  if (!sv_valid_ipaddr(lns) || lns == "0.0.0.0") {
    if (!lns.empty()) r.skip("l2tp_server_ip is not an address: xl2tpd resolves the server's name");
    lns = server;
  }
  std::string &out = r.text;
  out += "[global]\nport = 1701\ndebug avp = no\ndebug network = no\ndebug packet = no\n"
         "debug state = no\ndebug tunnel = no\n";
  out += "[lac " + server + "]\nlns = " + lns + "\n";
  out += std::string("require chap = ") + yes_unless_0(c, "l2tp_req_chap") + "\n";
  out += std::string("refuse pap = ") + yes_unless_0(c, "l2tp_ref_pap") + "\n";
  out += "redial = yes\nredial timeout = 15\n";
  out += std::string("require authentication = ") + yes_unless_0(c, "l2tp_req_auth") + "\n";
  if (xl2tpd_value_ok(user))
    out += "name = " + user + "\n";
  else if (!user.empty())
    r.skip("the PPP user name cannot be written into xl2tpd's file: its name line is left out");
  out += "pppoptfile = " L2TP_OPTIONS "\nlength bit = yes\n";
  return r;
}

Rendered render_l2tp_options(const ConfigView &c, const std::string &user) {
  Rendered r;
  if (!ppp_credential_ok(user)) {
    r.skip("the PPP user name holds control characters or is longer than 79 characters");
    return r;
  }
  std::string &out = r.text;
  long mtu = c.get_int("wan_mtu", 1, 65535, 0);
  if (c.on("mtu_enable") && mtu > 0) out += "mtu " + std::to_string(mtu) + "\nmru " + std::to_string(mtu) + "\n";
  out += "defaultroute\nusepeerdns\nuser '" + ppp_escape(user, '\'') + "'\n";
  if (c.on("ppp_demand"))
    out += "idle " + std::to_string(ppp_idle_seconds(c, r)) +
           "\nipcp-accept-remote\nipcp-accept-local\nnoipdefault\nconnect true\nktune\n";
  out += "default-asyncmap\ncrtscts\nnopcomp\nrefuse-eap\nnoaccomp\n";
  out += c.match("l2tp_encrypt", "0") ? "nomppe\nnoccp\n" : "mppe required,stateless\nrequire-mschap-v2\n";
  out += "novj\nnobsdcomp\nnodeflate\nlcp-echo-failure 12\nlcp-echo-interval 30\nlcp-echo-adaptive\n"
         "lock\nnoauth\n";
  if (c.on("ipv6_enable")) out += "+ipv6\n";
  return r;
}

bool l2tp_connect(const char *server) {
  if (!server || !host_or_address(server)) {
    orvane_loginfo("l2tp", "l2tp_server_name is not a host name or an address: no connect request");
    return false;
  }
  Fd pipe(open_control_pipe());
  if (pipe.fd < 0) return false;
  std::string request = std::string("c ") + server + "\n";
  if (write_all(pipe.fd, request)) return true;
  perror(XL2TPD_CONTROL);
  return false;
}

void start_l2tp(int redial) {
  std::string link = ppp_link_interface();
  stop_pppoe();
  stop_pptp();
  stop_l2tp();
  insmod("n_hdlc");
  if (nvram_match("l2tp_use_dhcp", "0") && !link.empty())
    tunnel_static_underlay(link.c_str(), "l2tp_wan_gateway", "l2tp_server_name", "l2tp_server_ip");
  else
    route_to_server_again();
  auto cred = l2tp_credentials();
  if (!cred) return;
  if (redial != 1) {
    start_pppmodules();
    insmod("ipv6 udp_tunnel ip6_udp_tunnel l2tp_core l2tp_netlink l2tp_ppp");
    if (!write_l2tp_files(*cred)) return;
  }
  if (!f_exists(XL2TPD_CONF)) {
    orvane_loginfo("l2tp", "no %s: xl2tpd not started", XL2TPD_CONF);
    return;
  }
  // Named on its command line: xl2tpd reads this file and this pipe, whatever
  // its build's defaults are.
  const char *xl2tpd[] = {"xl2tpd", "-c", XL2TPD_CONF, "-C", XL2TPD_CONTROL, nullptr};
  pid_t pid = 0;
  _log_evalpid(xl2tpd, nullptr, 0, &pid);
  sleep(1);
  if (nvram_matchi("ppp_demand", 1)) {
    if (nvram_match("action_service", "start_l2tp")) {
      start_force_to_dial();
      nvram_unset("action_service");
    } else {
      start_listen();
    }
  } else {
    l2tp_connect(nvram_safe_get("l2tp_server_name"));
  }
}

void stop_l2tp() { stop_tunnel_session("l2tp_server_ip", "xl2tpd", "connectivity listener"); }
