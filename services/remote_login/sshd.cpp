// The SSH server, dropbear.
//
// The host key lives in the store ("sshd_ed25519_host_key", in OpenSSH's
// text form), so that the router keeps its identity across reboots although
// /tmp is not kept.  The first start generates one with dropbearkey and
// stores it; every start writes it to /tmp/root/.ssh (0600) and converts it
// to dropbear's own form there.  The administrator's public keys go to
// /tmp/root/.ssh/authorized_keys.  With "sshd_passwd_auth" other than 1 only
// those keys let one in.
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/process/process.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "services/remote_login/remote_login.h"
#include "system/accounts.h"

namespace {

const char kTag[] = "sshd";
const char kHostKey[] = "/tmp/root/.ssh/ssh_host_ed25519_key";
const char kAuthorizedKeys[] = "/tmp/root/.ssh/authorized_keys";
const char kBanner[] = "/tmp/loginprompt";

// The key tools talk on the console at every start: their output is kept
// out of it, and only a failure is logged.
bool run_key_tool(const std::vector<std::string> &argv) {
  const int status = eval_argv(argv, "/dev/null");
  if (status != 0) orvane_loginfo(kTag, "%s failed (status %d)", argv[0].c_str(), status);
  return status == 0;
}

// Generates a host key and stores its OpenSSH form.  True when stored.
bool generate_host_key() {
  unlink(kHostKey);  // dropbearkey refuses to overwrite
  if (!run_key_tool({"dropbearkey", "-t", "ed25519", "-f", kHostKey})) return false;
  const char *dir = private_dir();
  std::string tmp;
  int fd = dir ? create_unique(dir, "hostkey.", 0600, &tmp) : -1;
  if (fd < 0) return false;
  close(fd);
  std::string text;
  if (run_key_tool({"dropbearconvert", "dropbear", "openssh", kHostKey, tmp}))
    read_trusted(tmp.c_str(), &text, 4095);
  unlink(tmp.c_str());
  if (text.empty()) return false;
  nvram_set("sshd_ed25519_host_key", text.c_str());
  return write_key_file("sshd_ed25519_host_key", kHostKey) == 0;
}

void prepare_host_key() {
  bool generated = false;
  if (write_key_file("sshd_ed25519_host_key", kHostKey) != 0) generated = generate_host_key();
  run_key_tool({"dropbearconvert", "openssh", "dropbear", kHostKey, kHostKey});
  nvram_unset("sshd_dss_host_key");
  if (generated) nvram_commit();
}

}  // namespace

int write_key_file(const char *key, const char *path) {
  std::string text = nvram_safe_get(key);
  if (text.empty()) return -1;
  if (text.back() != '\n') text.push_back('\n');
  return write_file_atomic(path, text, 0600) == 0 ? 0 : -1;
}

CommandLine dropbear_command(const ConfigView &config, bool banner) {
  CommandLine c;
  c.argv = {"dropbear"};
  if (banner) c.argv.insert(c.argv.end(), {"-b", kBanner});
  c.argv.insert(c.argv.end(), {"-r", kHostKey});
  const char *port = config.get("sshd_port");
  if (sv_valid_port(port))
    c.argv.insert(c.argv.end(), {"-p", port});
  else if (*port)
    c.skipped.push_back("sshd_port is not a port (1-65535): dropbear listens on its default");
  if (!config.empty("sshd_rw")) c.argv.insert(c.argv.end(), {"-W", config.get("sshd_rw")});
  if (!config.on("sshd_passwd_auth")) c.argv.push_back("-s");
  if (config.on("sshd_forwarding")) c.argv.push_back("-a");
  return c;
}

void stop_sshd() {
  stop_process("dropbear", "ssh daemon");
  nvram_delstates(sshd_deps());
}

void start_sshd() {
  nvram_unset("sshd_rsa_host_key");
  stop_sshd();
  if (nvram_matchi("sshd_enable", 0) || factory_credentials(store_view())) return;
  ensure_trusted_dir("/tmp/root", 0700);
  ensure_trusted_dir("/tmp/root/.ssh", 0700);
  if (!nvram_matchi("sshd_keyready", 1)) unlink("/tmp/id_ed25519_ssh");
  prepare_host_key();
  // A key removed from the configuration must stop letting its owner in.
  if (write_key_file("sshd_authorized_keys", kAuthorizedKeys) != 0) unlink(kAuthorizedKeys);
  stop_sshd();

  const CommandLine c = dropbear_command(store_view(), is_trusted_file(kBanner));
  for (const std::string &why : c.skipped) orvane_loginfo(kTag, "%s", why.c_str());
  pid_t pid;
  log_eval_argv(c.argv, nullptr, 0, &pid);
}
