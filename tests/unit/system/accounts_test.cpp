// The account files from the stored password: a crypt text goes into
// shadow as it is; anything else, hostile values among them, gives a field
// no password matches, and the files keep their three accounts.
#include <gtest/gtest.h>

#include <string>

#include "framework/platform/store/config_view.h"
#include "system/accounts.h"
#include "system/boot.h"

namespace {

// The same for every case, since a password must never alter the list of accounts. The "x" marks
// the password as being kept in shadow.
const char kPasswd[] =
    "root:x:0:0:Root User,,,:/tmp/root:/bin/sh\n"
    "reboot:x:0:0:Root User,,,:/tmp/root:/sbin/reboot\n"
    "nobody:x:99:99:Nobody:/:/bin/false\n";

// root and reboot share one field, so both accept the same password or none. nobody has "*"
// whatever is stored.
std::string shadow_with(const std::string &field) {
  return "root:" + field + ":::::::\nreboot:" + field + ":::::::\nnobody:*:::::::\n";
}

TEST(AccountFiles, PasswordFieldByValue) {
  // A field of "*" also marks the case as refused, which the skip count below relies on. Line ends
  // and colons separate records and fields in these files, so a value with a valid crypt text in
  // front is still refused whole, not cut.
  const struct {
    const char *name;
    std::string passwd;
    std::string field;  // root's and reboot's shadow field
  } cases[] = {
      {"md5 crypt", "$1$abcdefgh$G//4keteveJp0qb8z2DxG/", "$1$abcdefgh$G//4keteveJp0qb8z2DxG/"},
      {"sha-512 crypt",
       "$6$saltsalt$" + std::string(86, 'a'), "$6$saltsalt$" + std::string(86, 'a')},
      {"des crypt", "abJnggxhB/yWI", "abJnggxhB/yWI"},
      {"empty", "", "*"},
      {"plain text", "admin", "*"},
      {"a line end adds an account",
       "$1$abcdefgh$G//4keteveJp0qb8z2DxG/\nevil::0:0::/:/bin/sh", "*"},
      {"colons add fields", "$1$abcdefgh$G//4keteveJp0qb8z2DxG/:0:0", "*"},
      {"a lone line end", "\n", "*"},
  };
  for (const auto &c : cases) {
    const AccountFiles f = render_account_files(TableView{{"http_passwd", c.passwd}});
    EXPECT_EQ(f.passwd, kPasswd) << c.name;
    EXPECT_EQ(f.shadow, shadow_with(c.field)) << c.name;
    EXPECT_EQ(f.group, "root:x:0:\nnobody:x:99:\n") << c.name;
    // An empty password is reported like a malformed one.
    EXPECT_EQ(f.skipped.size(), c.field == "*" ? 1u : 0u) << c.name;
    // The reason must not quote the password. Every string contains the empty one, so the search
    // would fail for the empty case; a control character stands in for it there.
    for (const std::string &why : f.skipped)
      EXPECT_EQ(why.find(c.passwd.empty() ? "\x01" : c.passwd), std::string::npos)
          << c.name << ": the value is logged";
  }
}

TEST(AccountFiles, FactoryCredentialsNeedBothKeys) {
  // Asking the functions for the factory values keeps the test valid when those change. One
  // matching key is not enough, and an empty table does not count as factory state.
  const std::string user = factory_http_username(), pass = factory_http_passwd();
  EXPECT_TRUE(factory_credentials(TableView{{"http_username", user}, {"http_passwd", pass}}));
  EXPECT_FALSE(factory_credentials(TableView{{"http_username", user}, {"http_passwd", "$1$x$y"}}));
  EXPECT_FALSE(factory_credentials(TableView{{"http_username", "$1$x$y"}, {"http_passwd", pass}}));
  EXPECT_FALSE(factory_credentials(TableView{}));
}

}  // namespace
