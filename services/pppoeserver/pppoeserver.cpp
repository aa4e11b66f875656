// The PPPoE server's start and stop, and the PPPoE relay.
#include "services/pppoeserver/pppoeserver.h"

#include <unistd.h>

#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "framework/service_ops.h"
#include "network/common/wanquery.h"
#include "services/pppoeserver/dialin.h"

namespace {

// Turns the stored settings into running daemons and back. A start first stops the old server,
// then renders the argument vector and the files, restores the usage database, opens the firewall
// and launches pppoe-server last. The stop saves the database to /jffs before the next start
// copies it back, so that order keeps the totals. This test decides who opens FORWARD: with a ppp
// WAN the connection scripts do it for each interface, otherwise one pair of ppp+ rules serves all
// sessions.
bool wan_is_ppp(const ConfigView &c) {
  return one_of(c.get("wan_proto"), {"pppoe", "pptp", "pppoe_dual"});
}

// The FORWARD rules for every ppp interface: added only when missing, so
// that a start over a running server does not stack them.
void ppp_forward(bool add) {
  for (const char *dir : {"-i", "-o"}) {
    // The -C option only asks whether the rule exists. Adding a present rule or deleting a missing
    // one is skipped: with add true and present true nothing runs, with add false and present true
    // the rule is deleted.
    bool present =
        eval_va_silence("/usr/sbin/iptables", "-C", "FORWARD", dir, "ppp+", "-j", "ACCEPT") == 0;
    if (add != present)
      eval_va("/usr/sbin/iptables", add ? "-I" : "-D", "FORWARD", dir, "ppp+", "-j", "ACCEPT");
  }
}

// Without persistent storage the totals stay in /tmp alone. The directory is made first, since the
// copy needs it to exist.
void save_usage_db(const ConfigView &c) {
  if (!dialin_persistent_storage(c)) return;
  mkdir_p("/jffs/etc/pppoeserver", 0700);
  copy_usage_db(PPPOE_PEER_DB, PPPOE_PEER_DB_JFFS);
}

// The options file, the secrets or RADIUS files and the scripts.  The
// directory holds scripts root runs: nobody else may write there.
bool write_server_files(const ConfigView &c) {
  // This comes before any write, because the scripts and secrets below are only as protected as
  // the directory they lie in.
  if (ensure_trusted_dir(PPPOESERVER_DIR, 0700) != 0) return false;
  Rendered options = render_pppoeserver_options(c, {wan_dns_servers()});
  log_skips("pppoeserver", options);
  // An empty text is the renderer's refusal, so the start is given up before secrets or scripts
  // are written.
  if (options.text.empty()) return false;
  if (!c.on("pppoeradius_enabled")) {
    Rendered secrets = render_pppoeserver_secrets(c);
    log_skips("pppoeserver", secrets);
    // Mode 0600 because the file holds passwords in plain text. A file without entries is still
    // written; only a failed write stops the start.
    if (write_file_atomic(PPPOESERVER_SECRETS, secrets.text, 0600) != 0) return false;
  } else {
    RadiusFiles radius = render_pppoeserver_radius(c);
    for (const std::string &s : radius.skipped) orvane_loginfo("pppoeserver", "%s", s.c_str());
    // The renderer leaves servers empty when the main RADIUS values are unusable; then neither
    // file is written.
    if (!radius.servers.empty() && ensure_trusted_dir(PPPOESERVER_RADIUS_DIR, 0700) == 0) {
      write_file_atomic(PPPOESERVER_RADIUS_DIR "/radiusclient.conf", radius.client_conf, 0600);
      write_file_atomic(PPPOESERVER_RADIUS_DIR "/servers", radius.servers, 0600);
    }
  }
  // The scripts need the execute bit, as pppd runs them by path. The first failed write ends the
  // chain and makes the start fail.
  return write_file_atomic(PPPOESERVER_OPTIONS, options.text, 0644) == 0 &&
         write_file_atomic(PPPOESERVER_IPUP, render_pppoeserver_ip_up(c), 0700) == 0 &&
         write_file_atomic(PPPOESERVER_IPDOWN, render_pppoeserver_ip_down(c), 0700) == 0;
}

}  // namespace

void start_pppoeserver() {
  const ConfigView &c = store_view();
  if (!c.on("pppoeserver_enabled")) return;
  // One server at a time: a start over a running one applies the new settings.
  stop_pppoeserver();
  RenderedArgv argv = render_pppoeserver_argv(c);
  for (const std::string &s : argv.skipped) orvane_loginfo("pppoeserver", "%s", s.c_str());
  // The arguments are checked first, so a bad address or pool is found before any file is written.
  if (argv.argv.empty() || !write_server_files(c)) {
    orvane_loginfo("pppoeserver", "configuration not written: server not started");
    return;
  }
  if (dialin_persistent_storage(c)) mkdir_p("/jffs/etc/pppoeserver", 0700);
  // The stop above has already saved the /tmp copy when storage is persistent, so this brings back
  // current totals. With no saved copy, the database in /tmp stays as it is.
  copy_usage_db(PPPOE_PEER_DB_JFFS, PPPOE_PEER_DB);
  if (!wan_is_ppp(c)) ppp_forward(true);
  start_pppmodules();
  log_eval_argv(argv.argv);
}

void stop_pppoeserver() {
  // When stop_process reports false, the files, the saved database and the firewall rules are left
  // alone.
  if (!stop_process("pppoe-server", "daemon")) return;
  for (const char *path : {PPPOE_CONNECTED, PPPOESERVER_RADIUS_DIR "/radiusclient.conf",
                           PPPOESERVER_RADIUS_DIR "/servers", PPPOESERVER_IPUP, PPPOESERVER_IPDOWN,
                           PPPOESERVER_OPTIONS})
    unlink(path);
  const ConfigView &c = store_view();
  save_usage_db(c);
  if (!wan_is_ppp(c)) ppp_forward(false);
}

void start_pppoerelay() {
  // Stopping comes before the enable check, so calling this with the relay switched off also ends
  // a running one.
  stop_pppoerelay();
  if (!nvram_match("pppoerelay_enable", "1")) return;
  const char *sta = getSTA();
  // A null from getSTA means the ordinary WAN interface is used.
  const char *port = sta ? sta : nvram_safe_get("wan_ifname");
  if (!sv_valid_ifname(port)) {
    orvane_loginfo("pppoe-relay", "no valid WAN port: relay not started");
    return;
  }
  // -S names the side where PPPoE servers are reached, -C the side where clients are.
  eval_va("pppoe-relay", "-S", port, "-C", "br0");
}

void stop_pppoerelay() { stop_process("pppoe-relay", "daemon"); }
