// The command lines of dropbear and the web server from the configuration.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "framework/platform/files/files.h"
#include "framework/platform/store/nvram.h"

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/words.h"
#include "services/remote_login/remote_login.h"
#include "tests/unit/support/temp_store.h"

namespace {

// An empty argv gives "", which the tables use for "nothing to start".
std::string words(const CommandLine &c) { return join(c.argv); }

// Without sshd_passwd_auth the command gets -s, which turns password logins off, so a missing
// setting leads to key-only access. A bad port is dropped and dropbear falls back to its own
// default.
TEST(DropbearCommand, ByConfiguration) {
  const struct {
    const char *name;
    TableView config;
    // Whether there is a banner file to pass with -b.
    bool banner;
    const char *argv;
    // An empty port counts as not set and is not logged; "22 -R" and 65536, one above the highest
    // port, are.
    size_t skipped;
  } cases[] = {
      {"password logins, port, window", {{"sshd_port", "2222"}, {"sshd_rw", "65536"},
        {"sshd_passwd_auth", "1"}}, true,
       "dropbear -b /tmp/loginprompt -r /tmp/root/.ssh/ssh_host_ed25519_key -p 2222 -W 65536", 0},
      {"key-only with forwarding", {{"sshd_port", "22"}, {"sshd_forwarding", "1"}}, true,
       "dropbear -b /tmp/loginprompt -r /tmp/root/.ssh/ssh_host_ed25519_key -p 22 -s -a", 0},
      // dropbear crashes on an empty -p; an invalid one is logged.
      {"empty port", {{"sshd_port", ""}, {"sshd_passwd_auth", "1"}}, true,
       "dropbear -b /tmp/loginprompt -r /tmp/root/.ssh/ssh_host_ed25519_key", 0},
      {"port with an option", {{"sshd_port", "22 -R"}, {"sshd_passwd_auth", "1"}}, true,
       "dropbear -b /tmp/loginprompt -r /tmp/root/.ssh/ssh_host_ed25519_key", 1},
      {"port out of range", {{"sshd_port", "65536"}, {"sshd_passwd_auth", "1"}}, true,
       "dropbear -b /tmp/loginprompt -r /tmp/root/.ssh/ssh_host_ed25519_key", 1},
      // dropbear will not start on a banner it cannot open.
      {"no banner", {{"sshd_port", "22"}, {"sshd_passwd_auth", "1"}}, false,
       "dropbear -r /tmp/root/.ssh/ssh_host_ed25519_key -p 22", 0},
  };
  for (const auto &c : cases) {
    const CommandLine cl = dropbear_command(c.config, c.banner);
    EXPECT_EQ(words(cl), c.argv) << c.name;
    EXPECT_EQ(cl.skipped.size(), c.skipped) << c.name;
  }
}

// An enable key that is not set counts as on: the "both" case sets ports alone and gets both
// servers. HTTP adds -n and -p, HTTPS adds -S and -m. A bad port costs only its own option, and
// with both servers off there is no command.
TEST(HttpdCommand, ByConfiguration) {
  const struct {
    const char *name;
    TableView config;
    const char *argv;
    size_t skipped;
  } cases[] = {
      {"both", {{"http_lanport", "80"}, {"https_lanport", "443"}}, "httpd -n -S -p 80 -m 443", 0},
      {"http only, no port", {{"http_enable", "1"}, {"https_enable", "0"}}, "httpd -n", 0},
      {"https only", {{"http_enable", "0"}, {"https_lanport", "8443"}}, "httpd -S -m 8443", 0},
      {"neither", {{"http_enable", "0"}, {"https_enable", "0"}}, "", 0},
      {"bad port", {{"http_lanport", "80 -x"}, {"https_enable", "0"}}, "httpd -n", 1},
  };
  for (const auto &c : cases) {
    const CommandLine cl = httpd_command(c.config);
    EXPECT_EQ(words(cl), c.argv) << c.name;
    EXPECT_EQ(cl.skipped.size(), c.skipped) << c.name;
  }
}

class KeyFile : public TempStoreTest {};

// The file ends in exactly one line end, whether or not the stored value has one, and line ends
// between keys stay.
TEST_F(KeyFile, OneLineEndPrivateFromTheStart) {
  const std::string path = root_ + "/key";
  const struct {
    const char *value, *file;
  } cases[] = {{"ssh-ed25519 AAAA a", "ssh-ed25519 AAAA a\n"},
               {"ssh-ed25519 AAAA a\n", "ssh-ed25519 AAAA a\n"},
               {"k1\nk2", "k1\nk2\n"}};
  // The rounds share one path, so the last and shortest value also shows that nothing of a longer
  // old file is left behind.
  for (const auto &c : cases) {
    nvram_set("sshd_authorized_keys", c.value);
    ASSERT_EQ(write_key_file("sshd_authorized_keys", path.c_str()), 0) << c.value;
    EXPECT_EQ(file_to_string(path.c_str()), c.file);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask includes the set-id and sticky bits, so the mode must be exactly owner read and
    // write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // A missing directory is an error; it is not created.
  EXPECT_EQ(write_key_file("sshd_authorized_keys", (root_ + "/missing/key").c_str()), -1);
  nvram_set("sshd_authorized_keys", "");
  // An empty setting returns -1 although the path can be written, so callers cannot take -1 to
  // mean a file error alone.
  EXPECT_EQ(write_key_file("sshd_authorized_keys", path.c_str()), -1);
}

}  // namespace
