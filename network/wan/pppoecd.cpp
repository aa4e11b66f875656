// The alternative PPPoE client pppoecd, with up to two sessions (0 and 1),
// its dial-on-demand restart (the disconnected_pppoe event) and the hook
// /tmp/ppp/set-pppoepid through which it reports its interface.
//
// pppoecd takes the password only on its command line: it is logged as
// "****".  Session 1 reads the keys of session 0 with the suffix "_1".
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "network/common/wanquery.h"
#include "network/wan/ppp.h"
#include "network/wan/wan_internal.h"
#include "services/dnsmasq/dnsmasq.h"

namespace {

// Seconds. The message in redial_tries spells out 30, so change both together.
constexpr long kRedialPeriodDefault = 30;
// Ethernet's 1500 bytes less 8 for the PPPoE and PPP headers. The message in render_pppoecd_argv
// repeats the number.
constexpr int kDefaultMtu = 1492;

// Session 1 turns "wan_gateway" into "wan_gateway_1". Keys read without this helper, such as
// wan_mtu and ppp_redialperiod, are shared by both sessions, while pppoe_ifname and pppoe_pid
// carry the number for both: pppoe_ifname0, pppoe_ifname1.
std::string key(const char *base, int session) { return session == 1 ? std::string(base) + "_1" : base; }

// The session number of an event's argument: 0 or 1, else -1.
int session_of(const char *arg) {
  if (!arg) return -1;
  if (!std::strcmp(arg, "0")) return 0;
  if (!std::strcmp(arg, "1")) return 1;
  return -1;
}

// An optional word of the session: left out (and said) when it holds
// control characters.
void push_optional(RenderedArgv &r, const ConfigView &c, const std::string &k, const char *flag) {
  const char *value = c.get(k.c_str());
  if (!*value) return;
  if (has_control_chars(value)) {
    r.skipped.push_back(k + " holds control characters: left out");
    return;
  }
  // Flag and value are separate arguments, so blanks in the value need no quoting.
  r.argv.insert(r.argv.end(), {flag, value});
}

std::string redial_tries(const ConfigView &c, RenderedArgv &r) {
  long period = c.get_int("ppp_redialperiod", 0, 86400L * 365, -1);
  if (period < 0) {
    if (!c.empty("ppp_redialperiod"))
      r.skipped.push_back("ppp_redialperiod is not a number of seconds: 30 used");
    period = kRedialPeriodDefault;
  }
  // Whole-number division: 30 seconds gives 30 / 5 - 1 = 5, and so does 34.
  return std::to_string(period / 5 - 1);
}

// The interface the client reported for the session (set-pppoepid): waited
// for up to six seconds.
std::string wait_for_session_interface(int n) {
  for (int i = 0; i < 6; i++) {
    // start_pppoecd empties this key before it launches the client, so a valid name comes from a
    // report made since then and not from the previous run.
    const char *ifname = nvram_nget("pppoe_ifname%d", n);
    if (sv_valid_ifname(ifname) && ifconfig(ifname, IFUP, nullptr, nullptr) == 0) return ifname;
    sleep(1);
  }
  return std::string();
}

void complete_demand_session(int n) {
  std::string ifname = wait_for_session_interface(n);
  if (ifname.empty()) {
    orvane_loginfo("pppoecd", "no interface for session %d yet: the WAN completes on its link-up", n);
  } else {
    complete_demand_link(ifname.c_str(), key("wan_ipaddr", n).c_str(), key("wan_netmask", n).c_str(),
                         key("wan_gateway", n).c_str());
  }
  // Runs even when no interface was found. Unsetting action_service matters afterwards:
  // disconnected_pppoe_main ignores its event while that key is filled.
  if (nvram_match("action_service", "start_pppoe") || nvram_match("action_service", "start_pppoe_1")) {
    sleep(3);
    start_force_to_dial();
    nvram_unset("action_service");
  }
}

}  // namespace

// A refusal returns an empty argv with the reason in skipped. Notes beside a filled argv only tell
// which values were dropped or replaced, and the client can still be started.
RenderedArgv render_pppoecd_argv(const ConfigView &c, const PppoecdFacts &f) {
  RenderedArgv r;
  int n = f.session;
  std::string why;
  auto cred = ppp_credentials(c, key("ppp_username", n).c_str(), key("ppp_passwd", n).c_str(), &why);
  if (!cred || !sv_valid_ifname(f.ifname)) {
    r.skipped.push_back(cred ? "the PPPoE interface name is not valid" : why);
    return r;
  }
  long mtu = c.get_int("wan_mtu", 1, 65535, -1);
  if (mtu < 0) {
    r.skipped.push_back("wan_mtu is not a number from 1 to 65535: 1492 used");
    mtu = kDefaultMtu;
  }
  // ppp_idle_seconds reports into a Rendered, so a temporary one collects its notes and they are
  // copied over. With demand on, 5 minutes becomes 300 seconds; with it off, the idle time is 0.
  Rendered idle_notes;
  long idle = c.on(key("ppp_demand", n).c_str()) ? ppp_idle_seconds(c, idle_notes) : 0;
  for (const std::string &s : idle_notes.skipped) r.skipped.push_back(s);
  // The password is word 5, counted from zero. start_pppoecd hides it from the log by position
  // through kPppoecdPasswordArg, so words added or moved ahead of it require that constant to
  // follow.
  r.argv = {"pppoecd", f.ifname, "-u", cred->user, "-p", cred->password,
            "-r", std::to_string(mtu), "-t", std::to_string(mtu), "-i", std::to_string(idle),
            "-I", "10", "-T", "20", "-P", std::to_string(n), "-N", redial_tries(c, r),
            "-C", "disconnected_pppoe"};
  if (n == 0) r.argv.push_back("-R");
  push_optional(r, c, key("ppp_service", n), "-s");
  push_optional(r, c, key("ppp_ac", n), "-a");
  if (c.on("ppp_static")) {
    const char *ip = c.get("ppp_static_ip");
    if (sv_valid_ipaddr(ip))
      r.argv.insert(r.argv.end(), {"-L", ip});
    else
      r.skipped.push_back("ppp_static_ip is not an address: left out");
  }
  r.argv.push_back("-k");
  return r;
}

void start_pppoecd(int n) {
  if (n != 0 && n != 1) return;
  std::string link = ppp_link_interface();
  // Must come before the launch: cleared later, it could wipe the name the new client has just
  // reported.
  nvram_nset("", "pppoe_ifname%d", n);
  RenderedArgv r = render_pppoecd_argv(store_view(), PppoecdFacts{n, link});
  // Logged before the empty test so that a refused start also shows its reason.
  for (const std::string &why : r.skipped) orvane_loginfo("pppoecd", "%s", why.c_str());
  if (r.argv.empty()) {
    orvane_loginfo("pppoecd", "session %d not started", n);
    return;
  }
  if (!ensure_ppp_dir()) return;
  link_ppp_hooks();
  symlink_force("/sbin/rc", PPP_DIR "/set-pppoepid");
  for (const char *f : {PPP_DIR "/log", PPPOE_OPTIONS, PPP_DIR "/connect-errors"}) unlink(f);
  start_pppmodules();
  pid_t pid = 0;
  log_eval_argv_hiding(r.argv, {kPppoecdPasswordArg}, nullptr, 0, &pid);
  // A demand session is completed here without waiting for a link-up, which can block the caller
  // for several seconds.
  if (nvram_match(key("ppp_demand", n).c_str(), "1")) complete_demand_session(n);
}

int disconnected_pppoe_main(int argc, char **argv) {
  int n = session_of(argc > 1 ? argv[1] : nullptr);
  if (n < 0) {
    orvane_loginfo("pppoecd", "disconnected_pppoe: no session 0 or 1 given");
    return 0;
  }
  // Restarts only a dial-on-demand session, and only while no other action is pending.
  if (!nvram_match(key("ppp_demand", n).c_str(), "1") || !nvram_empty("action_service")) return 0;
  std::string pid_key = "pppoe_pid" + std::to_string(n);
  signal_named_process(nvram_safe_get(pid_key.c_str()), "pppoecd", SIGTERM, "pppoecd", pid_key.c_str());
  unlink(n == 0 ? PPP_LINK_FILE : PPP_DIR "/link_1");
  nvram_unset(("pppoe_ifname" + std::to_string(n)).c_str());
  // Emptied before dns_to_resolv() runs below, so that the resolver file is not rebuilt from the
  // ended session's servers.
  nvram_set(key("wan_get_dns", n).c_str(), "");
  start_pppoecd(n);
  dns_to_resolv();
  restart_dnsmasq();
  return 0;
}

int set_pppoepid_main(int argc, char **argv) {
  const char *ifname = argc > 1 ? argv[1] : "";
  // A missing session argument means session 0; one that is present but not "0" or "1" is refused.
  int n = argc > 2 ? session_of(argv[2]) : 0;
  if (!sv_valid_ifname(ifname) || n < 0) {
    orvane_loginfo("pppoecd", "set-pppoepid: not an interface name and session: nothing stored");
    return 1;
  }
  // The hook is expected to be a direct child of the client, so the parent is the process to
  // record. It is stored only if it is among the running pppoecd processes, since
  // disconnected_pppoe_main later signals that number.
  pid_t client = getppid();
  std::vector<pid_t> running = pids_of("pppoecd");
  if (std::find(running.begin(), running.end(), client) != running.end())
    nvram_nset(std::to_string(client).c_str(), "pppoe_pid%d", n);
  else
    orvane_loginfo("pppoecd", "set-pppoepid: not run by pppoecd: no process number stored");
  // Stored after the process number because wait_for_session_interface polls this key: once the
  // name appears, the number has already been dealt with.
  nvram_nset(ifname, "pppoe_ifname%d", n);
  return 0;
}
