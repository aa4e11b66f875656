// The administrative account: /tmp/etc/passwd, shadow and group from the
// stored credentials, the run-time directories of the login and cron
// daemons, and setting the credentials.
//
// Both "root" and "reboot" (whose shell reboots the router) carry the
// administrator's password.  passwd is world-readable, as programs that map
// user ids to names need it; the hash is only in shadow (0600), which
// dropbear and busybox's login read when the passwd field is "x".
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/crypt.h"
#include "framework/platform/text/rendered.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanquery.h"
#include "services/remote_login/remote_login.h"
#include "system/accounts.h"
#include "system/boot.h"

namespace {

const char kTag[] = "mkfiles";
const char kPasswd[] = "/tmp/etc/passwd";
const char kShadow[] = "/tmp/etc/shadow";
const char kGroup[] = "/tmp/etc/group";

// No password hashes to this: the account takes no password logins.
const char kNoPassword[] = "*";

bool write_or_report(const char *path, const std::string &text, mode_t mode) {
  if (write_file_atomic(path, text, mode) == 0) return true;
  std::perror(path);
  return false;
}

// Creates a file when missing, never through a link (what touch is for
// here: the daemons want the file to exist).
void touch(const char *path, mode_t mode) { append_file(path, "", mode); }

}  // namespace

AccountFiles render_account_files(const ConfigView &config) {
  AccountFiles files;
  std::string hash = config.get("http_passwd");
  if (!sv_valid_crypt(hash)) {
    files.skipped.push_back("http_passwd is not a crypt text: password logins are locked");
    hash = kNoPassword;
  }
  files.passwd =
      "root:x:0:0:Root User,,,:/tmp/root:/bin/sh\n"
      "reboot:x:0:0:Root User,,,:/tmp/root:/sbin/reboot\n"
      "nobody:x:99:99:Nobody:/:/bin/false\n";
  // No password ageing: the fields after the hash stay empty.
  files.shadow = "root:" + hash + ":::::::\n" + "reboot:" + hash + ":::::::\n" +
                 "nobody:" + kNoPassword + ":::::::\n";
  files.group = "root:x:0:\nnobody:x:99:\n";
  return files;
}

bool factory_credentials(const ConfigView &config) {
  return config.match("http_username", factory_http_username()) &&
         config.match("http_passwd", factory_http_passwd());
}

void start_mkfiles() {
  ensure_trusted_dir("/tmp/root", 0700);
  ensure_trusted_dir("/tmp/root/.ssh", 0700);
  ensure_trusted_dir("/tmp/etc", 0755);

  const AccountFiles files = render_account_files(store_view());
  for (const std::string &why : files.skipped) orvane_loginfo(kTag, "%s", why.c_str());
  if (!write_or_report(kPasswd, files.passwd, 0644) || !write_or_report(kShadow, files.shadow, 0600) ||
      !write_or_report(kGroup, files.group, 0644))
    return;

  for (const char *d : {"/var/spool", "/var/spool/cron", "/var/lock", "/var/lock/subsys",
                        "/var/spool/cron/crontabs"})
    mkdir_p(d, 0700);
  touch("/var/spool/cron/crontabs/root", 0600);
  for (const char *d : {"/var/lib", "/var/lib/misc", "/var/tmp", "/var/log"}) mkdir_p(d, 0700);
  touch("/var/log/messages", 0644);
  // Everyone may write /tmp; the sticky bit keeps them from removing or
  // replacing each other's (and the router's) files there.
  chmod("/tmp", 01777);
  dns_to_resolv();

  if (nvram_matchi("unblock", 1)) {
    nvram_unset("unblock");
    start_telnetd();
    start_sshd();
  }
}

int setpasswd_main(int, char **) {
  start_mkfiles();
  return 0;
}

namespace {

// The first line of standard input, without its line end.
std::string read_password_line() {
  std::string line;
  for (int c; (c = std::getchar()) != EOF && c != '\n';) line += static_cast<char>(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// What is left of the password in this process's own argument list: others
// can read /proc/<pid>/cmdline while it runs.
void scrub(char *arg) { std::memset(arg, 0, std::strlen(arg)); }

}  // namespace

int setuserpasswd_main(int argc, char **argv) {
  std::string password;
  if (argc >= 3 && argv[2]) {
    if (std::strcmp(argv[2], "-") == 0) {
      password = read_password_line();
    } else {
      password = argv[2];
      scrub(argv[2]);
    }
  }
  if (argc < 3 || !argv[1] || !*argv[1] || password.empty()) {
    std::fputs("usage: setuserpasswd [username] [password]\n", stderr);
    return 22;
  }
  char user_hash[36], password_hash[36];
  if (!*zencrypt(argv[1], user_hash) || !*zencrypt(password.c_str(), password_hash)) {
    orvane_loginfo("setuserpasswd", "no random salt to be had: credentials left as they were");
    return 1;
  }
  std::fill(password.begin(), password.end(), '\0');
  if (nvram_match("http_passwd", factory_http_passwd())) nvram_set("unblock", "1");
  nvram_set("http_username", user_hash);
  nvram_set("http_passwd", password_hash);
  nvram_async_commit();
  start_mkfiles();
  return 0;
}
