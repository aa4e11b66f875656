// The server's start and stop, and the two services that start it with the
// WAN (openvpnserverwan) or with the system (openvpnserversys).  The daemon
// runs as "openvpnserver", a link to openvpn, so that stopping it leaves the
// client's daemon alone.
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/daemon_control.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/words.h"
#include "services/openvpn/openvpn.h"
#include "services/openvpn/openvpn_internal.h"

namespace {

const char kTag[] = "openvpn";
const char kLink[] = "/tmp/openvpnserver";

// clang-format off
const char *const kModules[] = {
    "geniv", "seqiv", "ctr", "chacha20_generic", "chacha20_x86_64", "chacha20_ssse3-x86_64",
    "chacha20_avx512vl-x86_64", "chacha20_avx2-x86_64", "poly1305_generic", "poly1305_x86_64",
    "chacha20poly1305", "ghash_generic", "gcm", "ccm", "ovpn-dco-v2", nullptr};
// clang-format on

using ovpn::KeyFile;
// One table serves both directions: start_openvpnserver writes each key to its path and
// stop_openvpnserver unlinks the same paths. The option lines in server_render.cpp spell these
// paths out again, so a path changed here has to change there too.
const KeyFile kKeyFiles[] = {
    {"/tmp/openvpn/dh.pem", "openvpn_dh"},       {"/tmp/openvpn/ca.crt", "openvpn_ca"},
    {"/tmp/openvpn/cert.pem", "openvpn_crt"},    {"/tmp/openvpn/ca.crl", "openvpn_crl"},
    {"/tmp/openvpn/key.pem", "openvpn_key"},     {"/tmp/openvpn/ta.key", "openvpn_tlsauth"},
    {"/tmp/openvpn/cert.p12", "openvpn_pkcs12"}, {"/tmp/openvpn/static.key", "openvpn_static"},
};

// Collected once per start, so that the configuration and both route scripts are rendered from the
// same WAN interface, and the client directory named in openvpn.conf is the one write_ccd_default
// filled.
ServerFacts server_facts() {
  ServerFacts f;
  f.wan_face = ovpn::wan_face();
  f.jffs = jffs_mounted();
  return f;
}

// Must choose the same directory as Server::ccd(). In /tmp the file is written even when
// openvpn_ccddef is empty; on /jffs an empty value leaves an existing DEFAULT as it is.
void write_ccd_default(const ConfigView &cfg, bool jffs) {
  if (!jffs) {
    write_file_atomic("/tmp/openvpn/ccd/DEFAULT", cfg.get("openvpn_ccddef"), 0700);
    return;
  }
  mkdir_p("/jffs/etc/openvpn/ccd", 0700);
  if (!cfg.empty("openvpn_ccddef"))
    write_file_atomic("/jffs/etc/openvpn/ccd/DEFAULT", cfg.get("openvpn_ccddef"), 0700);
}

// clcon.sh and cldiscon.sh: the user's own connect and disconnect scripts.
bool write_user_script(const char *path, const char *key) {
  // An empty value still gives a script with its first line. Both scripts have to exist, because
  // full_conf names them whatever the keys hold.
  std::string text = std::string("#!/bin/sh\n") + nvram_safe_get(key) + "\n";
  return write_file_atomic(path, text, 0700) == 0;
}

// Failures here are logged but do not stop the start. The user file holds passwords in plain text,
// hence 0600; the script must be executable, hence 0700.
void write_auth_files(const ConfigView &cfg) {
  Rendered auth = render_server_auth(cfg);
  log_skips(kTag, auth);
  if (write_file_atomic("/tmp/openvpn/openvpn-auth", auth.text, 0600) != 0)
    orvane_loginfo(kTag, "ERROR: Could not open %s to store usernames and passwords",
                   "/tmp/openvpn/openvpn-auth");
  if (write_file_atomic("/tmp/openvpn/quickAuth.sh", server_quick_auth(), 0700) != 0)
    orvane_loginfo(kTag, "ERROR: Could not open username/password authentication script %s ",
                   "/tmp/openvpn/quickAuth.sh");
}

}  // namespace

void start_openvpnserver() {
  const ConfigView &cfg = store_view();
  if (!cfg.on("openvpn_enable")) return;
  insmod("tun");
  ovpn::load_modules(kModules);
  update_timezone();
  const ServerFacts facts = server_facts();
  orvane_loginfo(kTag, "OpenVPN daemon (Server) starting/restarting...");
  // The directories come first because nearly everything below is written into them, and the
  // parent comes before ccd. From here on each return leaves the daemon unstarted.
  if (ensure_trusted_dir("/tmp/openvpn", 0700) != 0 ||
      ensure_trusted_dir("/tmp/openvpn/ccd", 0700) != 0)
    return;
  for (const KeyFile &f : kKeyFiles) write_nvram(f.path, f.key);
  write_ccd_default(cfg, facts.jffs);
  if (!write_user_script("/tmp/openvpn/clcon.sh", "openvpn_clcon") ||
      !write_user_script("/tmp/openvpn/cldiscon.sh", "openvpn_cldiscon"))
    return;
  if (!ovpn::write_rendered("/tmp/openvpn/openvpn.conf", render_server_conf(cfg, facts), 0600))
    return;
  // The same condition as Server::userpass(), which makes openvpn.conf refer to the script. The
  // two must stay in step, or the daemon is told to run a check that was not written.
  if (cfg.on("openvpn_enuserpass") && !cfg.match("openvpn_userpassnum", "0")) write_auth_files(cfg);
  if (!ovpn::write_rendered("/tmp/openvpn/route-up.sh", render_server_route_up(cfg, facts), 0700) ||
      !ovpn::write_rendered("/tmp/openvpn/route-down.sh", render_server_route_down(cfg, facts),
                            0700))
    return;
  // The link is made last, once every file the daemon reads at its start has been dealt with. Its
  // base name is the process name stop_openvpnserver asks for.
  if (symlink_force("/usr/sbin/openvpn", kLink) != 0) return;
  start_openvpn_daemon(kLink, "openvpn");
}

void stop_openvpnserver() {
  // The clean-up below runs only when stop_process returns 1; any other result leaves rules and
  // files in place.
  if (stop_process("openvpnserver", "OpenVPN daemon (Server)") != 1) return;
  // The DHCP block on the bridged tunnel.
  for (const char *where : {"POSTROUTING -o", "PREROUTING -i"}) {
    // "POSTROUTING -o" is split into two arguments, giving "ebtables -t nat -D POSTROUTING -o tap2
    // ... -j DROP". ebtables deletes by the full rule, so these words must match kDhcpMatch and
    // the tap device of the route-up script.
    std::vector<std::string> argv{"ebtables", "-t", "nat", "-D"};
    for (const std::string &w : split_words(where)) argv.push_back(w);
    argv.insert(argv.end(), {"tap2", "-p", "ipv4", "--ip-proto", "udp", "--ip-sport", "67:68",
                             "--ip-dport", "67:68", "-j", "DROP"});
    eval_argv(argv, "/dev/null");
  }
  // Only the copy in /tmp goes; a DEFAULT on /jffs stays for the next start.
  unlink("/tmp/openvpn/ccd/DEFAULT");
  for (const KeyFile &f : kKeyFiles) unlink(f.path);
  // /tmp/openvpnsrv_fw.sh is not written by the start but by route-up.sh. Removing it keeps a
  // later firewall rebuild from bringing back the rules of a stopped server.
  for (const char *p :
       {"/tmp/openvpn/openvpn.conf", "/tmp/openvpn/route-up.sh", "/tmp/openvpn/route-down.sh",
        "/tmp/openvpnsrv_fw.sh", "/tmp/openvpn/openvpn-auth", "/tmp/openvpn/quickAuth.sh"})
    unlink(p);
}

// openvpn_onwan decides which pair of services acts: "1" this one, "0" the openvpnserversys pair,
// so at most one of them starts the server. Any other value starts it from neither.
void start_openvpnserverwan() {
  if (nvram_match("openvpn_onwan", "1")) start_openvpnserver();
}
void stop_openvpnserverwan() {
  if (nvram_match("openvpn_onwan", "1")) stop_openvpnserver();
}
void start_openvpnserversys() {
  if (nvram_match("openvpn_onwan", "0")) start_openvpnserver();
}
void stop_openvpnserversys() {
  if (nvram_match("openvpn_onwan", "0")) stop_openvpnserver();
}
