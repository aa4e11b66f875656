// inadyn.conf as configuration -> lines: the provider tables, the per-index
// rules, the IPv6 choices, the quoting inadyn's reader needs, the values
// that refuse the file; the client's command line and the cache line kept
// in the store.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "services/ddns/ddns.h"
#include "tests/unit/services/expect_lines.h"

namespace {

// A complete configuration for provider 1, whose keys carry no index suffix. Each test passes just
// the keys it adds or changes.
TableView config_of(const Keys &keys) {
  return with_keys(TableView{{"ddns_enable", "1"},
                             {"ddns_username", "user"},
                             {"ddns_passwd", "secret"},
                             {"ddns_hostname", "a.example.com"},
                             {"ORVANE_BOARD", "Board"},
                             {"os_version", "1.2"},
                             {"ddns_force", "10"}},
                   keys);
}

// Returns the text alone. A refused configuration looks like "" here, so tests of refusal call
// render_inadyn_conf themselves to see skipped too.
std::string conf_of(const Keys &keys) { return render_inadyn_conf(config_of(keys)).text; }

TEST(DdnsProviders, TablesAlignByIndex) {
  // The indexes that have an IPv6 identifier. Any other index must return null, so adding or
  // removing an IPv6 provider means changing this set as well.
  const std::set<int> ipv6 = {2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13, 14, 16, 17, 19, 20,
                              21, 24, 25, 26, 27, 29, 32, 33, 34, 36, 37, 38, 39, 40, 41, 42,
                              43, 44, 45, 46, 47, 48, 50, 55, 57, 60, 61, 63, 64, 65};
  std::set<std::string> names;
  for (int i = 1; i <= kDdnsProviders; i++) {
    const char *v4 = ddns_ipv4_identifier(i), *v6 = ddns_ipv6_identifier(i);
    EXPECT_EQ(v6 != nullptr, ipv6.count(i) == 1) << i;
    // The custom provider has no fixed domain and so no identifier. Skipping it here keeps the
    // null pointer away from the string code below.
    if (i == kDdnsCustom) {
      EXPECT_EQ(v4, nullptr);
      continue;
    }
    // ASSERT rather than EXPECT, because building a std::string from null is undefined behaviour.
    ASSERT_NE(v4, nullptr) << i;
    std::string s = v4, domain = s.substr(s.find('@') + 1);
    // The part before the @ is "default" for all but index 14, which uses "ipv4".
    EXPECT_EQ(s.substr(0, s.find('@')), i == 14 ? "ipv4" : "default") << i;
    EXPECT_TRUE(names.insert(domain).second) << "provider twice: " << domain;
    if (v6) {
      // Both tables must name the same domain at the same index, so a row inserted in one table
      // alone shows up here.
      EXPECT_EQ(std::string(v6), "ipv6@" + domain) << i;
    }
  }
  // 65 indexes less the custom one. The two calls below check the indexes just outside the range,
  // 0 and 66, which return null.
  EXPECT_EQ(names.size(), 64u);
  EXPECT_EQ(ddns_ipv4_identifier(0), nullptr);
  EXPECT_EQ(ddns_ipv4_identifier(66), nullptr);
}

TEST(DdnsRender, WholeFileOfTheFirstProvider) {
  // Comparing the whole text also fixes the order of the lines. ddns_force counts days, so 10
  // becomes 10 * 86400 = 864000 seconds, and the two host names separated by a space become one
  // list in a single block.
  EXPECT_EQ(conf_of({{"ddns_hostname", "a.example.com b.example.com"}, {"ddns_wildcard", "1"}}),
            "period = 600\n"
            "forced-update = 864000\n"
            "user-agent = \"Orvane Board/1.2 support@orvane.invalid\"\n"
            "provider default@dyndns.org {\n"
            "username = \"user\"\n"
            "password = \"secret\"\n"
            "hostname = {\"a.example.com\", \"b.example.com\"}\n"
            "ssl = false\n"
            "wildcard = true\n"
            "}\n"
            "\n");
}

TEST(DdnsRender, PerIndexRulesAndIpv6Choices) {
  // IPv6 blocks need both keys, and also a provider with an IPv6 identifier. The cases below take
  // away one condition at a time: provider 1 has no identifier, and another case leaves out
  // ipv6_enable.
  const Keys v6 = {{"ipv6_enable", "1"}, {"ddns_ipv6", "1"}};
  // Takes base by value, so the shared v6 list stays unchanged from case to case.
  auto with = [](Keys base, const Keys &more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  // Indexes other than 1 read their account keys with a suffix, such as ddns_username_12, while
  // ddns_ssl and ddns_force stay without one. Some indexes have rules of their own: 7 uses a
  // period of 900, 11 writes no user name, 27 writes a fixed password in place of the stored one,
  // and 16 drops its IPv4 block once IPv6 is on. A forced update that is not wholly a number, such
  // as "7x", counts as 0.
  const struct {
    const char *name;
    Keys keys;
    // The absent lines matter as much as the present ones: they show that a rule replaced a line
    // and did not merely add another.
    std::vector<std::string> present, absent;
  } cases[] = {
      {"suffixed keys of index 12",
       {{"ddns_enable", "12"},
        {"ddns_username_12", "u12"},
        {"ddns_passwd_12", "p12"},
        {"ddns_hostname_12", "h.example.com"},
        {"ddns_wildcard_12", "1"}},
       {"provider default@loopia.com {", "username = \"u12\"", "password = \"p12\"",
        "hostname = {\"h.example.com\"}", "wildcard = true"},
       {"username = \"user\""}},
      {"custom provider",
       {{"ddns_enable", "5"},
        {"ddns_username_5", "u"},
        {"ddns_passwd_5", "p"},
        {"ddns_hostname_5", "c.example.com"},
        {"ddns_custom_5", "ddns.example.net"},
        {"ddns_path_5", "/nic/update?h=%h&ip=%i"},
        {"ddns_ssl", "1"}},
       {"custom namecheap {", "ddns-server = \"ddns.example.net\"",
        "ddns-path = \"/nic/update?h=%h&ip=%i\"", "ssl = true", "period = 600"},
       {}},
      {"period of index 7",
       {{"ddns_enable", "7"}, {"ddns_hostname_7", "x.example.com"}},
       {"period = 900", "provider default@zoneedit.com {"},
       {"period = 600"}},
      {"password alone for 11",
       {{"ddns_enable", "11"},
        {"ddns_passwd_11", "tok"},
        {"ddns_username_11", "u"},
        {"ddns_hostname_11", "x.example.com"}},
       {"password = \"tok\""},
       {"username = \"u\""}},
      {"placeholder password for 27",
       {{"ddns_enable", "27"},
        {"ddns_username_27", "token"},
        {"ddns_passwd_27", "stored"},
        {"ddns_hostname_27", "x.duckdns.org"}},
       {"username = \"token\"", "password = \"nopassword\""},
       {"password = \"stored\""}},
      {"IPv4 and IPv6 blocks",
       with(v6, {{"ddns_enable", "2"}, {"ddns_hostname_2", "x.example.com"}}),
       {"allow-ipv6 = true", "provider default@freedns.afraid.org {",
        "provider ipv6@freedns.afraid.org {", "checkip-server = one.one.one.one",
        "checkip-path = /cdn-cgi/trace"},
       {"checkip-command = \"/sbin/service checkwanip main\""}},
      {"IPv6 only",
       with(v6,
            {{"ddns_enable", "2"}, {"ddns_hostname_2", "x.example.com"}, {"ddns_ipv6_only", "1"}}),
       {"provider ipv6@freedns.afraid.org {"},
       {"provider default@freedns.afraid.org {"}},
      {"index 16 leaves IPv4 out",
       with(v6, {{"ddns_enable", "16"}, {"ddns_hostname_16", "x.example.com"}}),
       {"allow-ipv6 = true", "provider ipv6@cloudflare.com {"},
       {"provider default@cloudflare.com {"}},
      {"provider without IPv6",
       with(v6, {}),
       {"provider default@dyndns.org {"},
       {"allow-ipv6 = true", "checkip-path = /cdn-cgi/trace"}},
      {"IPv6 asked but the router has none",
       {{"ddns_enable", "2"}, {"ddns_hostname_2", "x.example.com"}, {"ddns_ipv6", "1"}},
       {"provider default@freedns.afraid.org {"},
       {"allow-ipv6 = true"}},
      {"address from the router, both blocks",
       with(v6, {{"ddns_enable", "2"}, {"ddns_hostname_2", "x.example.com"}, {"ddns_wan_ip", "1"}}),
       {"checkip-command = \"/sbin/service checkwanip main\""},
       {"checkip-server = one.one.one.one"}},
      {"forced update 0", {{"ddns_force", "0"}}, {"forced-update = 0"}, {}},
      {"forced update not a number", {{"ddns_force", "7x"}}, {"forced-update = 0"}, {}},
      // inadyn's reader: backslash escapes, "${NAME}" is the environment.
      {"quoting",
       {{"ddns_passwd", "a\"b\\c${HOME}$"}, {"ddns_username", "o'brien"}},
       {"password = \"a\\\"b\\\\c\\${HOME}\\$\"", "username = \"o'brien\""},
       {}},
  };
  for (const auto &c : cases) {
    Rendered r = render_inadyn_conf(config_of(c.keys));
    expect_lines(r.text, c.present, c.absent, c.name);
  }
}

TEST(DdnsRender, RefusedValues) {
  // A line end inside a value would close its line and let the rest be read as a setting of its
  // own, such as checkip-command. Host names also become file names under /tmp/ddns, so a path is
  // refused, and one bad name in the list refuses the whole file even if the others are good.
  const struct {
    const char *name;
    Keys keys;
  } cases[] = {
      {"line end in the password", {{"ddns_passwd", "p\"\ncheckip-command = \"touch /tmp/x"}}},
      {"control character in the user name", {{"ddns_username", "u\tv"}}},
      {"host name with a path", {{"ddns_hostname", "a.example.com ../../etc/x"}}},
      {"host name with a quote", {{"ddns_hostname", "a\".example.com"}}},
      {"no host name", {{"ddns_hostname", ""}}},
      {"line end in the board name", {{"ORVANE_BOARD", "b\n}"}}},
      // The address check runs through the shell with INADYN_USER="<name>".
      {"user name the check command would run",
       {{"ddns_wan_ip", "1"}, {"ddns_username", "$(reboot)"}}},
  };
  for (const auto &c : cases) {
    Rendered r = render_inadyn_conf(config_of(c.keys));
    // Refusal has two signs: no text at all, not even the valid settings, and an entry in skipped.
    EXPECT_EQ(r.text, "") << c.name;
    EXPECT_FALSE(r.skipped.empty()) << c.name;
  }
  // The same user name is only text where no command runs.
  EXPECT_TRUE(has_line(conf_of({{"ddns_username", "$(reboot)"}}), "username = \"\\$(reboot)\""));
}

TEST(DdnsRender, NoProviderNothingResolved) {
  // Zero, one past the last index, empty, not a number and negative are all treated as no
  // provider. The writer returns -1 and adds nothing to the output.
  for (const char *n : {"0", "66", "", "x", "-1"}) {
    DdnsSelection sel;
    Rendered r;
    EXPECT_EQ(write_ddns_providers(config_of({{"ddns_enable", n}}), &sel, &r), -1) << n;
    EXPECT_EQ(r.text, "") << n;
    EXPECT_EQ(render_inadyn_conf(config_of({{"ddns_enable", n}})).text, "") << n;
  }
}

TEST(DdnsRender, CacheFileOfEachHost) {
  DdnsSelection sel;
  // The Rendered pointer may be null when just the selection is wanted. ASSERT stops the test
  // here, since the fields of sel mean little after a failed call.
  ASSERT_EQ(write_ddns_providers(config_of({{"ddns_enable", "5"},
                                            {"ddns_hostname_5", "a.example.com b.example.com"}}),
                                 &sel, nullptr),
            0);
  // This is the name of the configuration key, not the user name stored under it.
  EXPECT_EQ(sel.user_key, "ddns_username_5");
  // One file for each host name, in the order of the list.
  EXPECT_EQ(sel.cache_files, (std::vector<std::string>{"/tmp/ddns/a.example.com.cache",
                                                       "/tmp/ddns/b.example.com.cache"}));
  // The custom provider gets an IPv4 block even though the identifier table returns null for it.
  EXPECT_TRUE(sel.ipv4_block);
  EXPECT_FALSE(sel.ipv6_block);
}

TEST(DdnsCommand, StartDelayAndLevel) {
  auto words = [](const Keys &keys) {
    std::string out;
    // Joins the arguments with single spaces, so one string comparison checks both their values
    // and their order.
    for (const std::string &w : inadyn_argv(config_of(keys))) out += (out.empty() ? "" : " ") + w;
    return out;
  };
  const std::string head =
      "inadyn --cache-dir=/tmp/ddns -e ddns_success --exec-mode=compat -f /tmp/ddns/inadyn.conf "
      "-P /var/run/inadyn.pid -l ";
  // Just ddns_once "0" adds the 30 second start delay. With "1", or with the key missing as in the
  // last check, -t is left out.
  EXPECT_EQ(words({{"ddns_once", "0"}}), head + "notice -t 30 -C");
  EXPECT_EQ(words({{"ddns_once", "1"}, {"ddns_loglevel", "debug"}}), head + "debug -C");
  // A log level that is not recognised falls back to notice.
  EXPECT_EQ(words({{"ddns_loglevel", "loud"}}), head + "notice -C");
}

TEST(DdnsCache, LineKeptInTheStore) {
  // The first line is kept together with its line end, up to 79 characters in all. 78 digits and a
  // line end just fit, while 200 digits are cut to 79 with no line end. Empty text and a line
  // holding a control character such as escape give no value.
  const struct {
    std::string text;
    std::optional<std::string> line;
  } cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"203.0.113.7\nsecond", "203.0.113.7\n"},
      {std::string(78, '1') + "\n", std::string(78, '1') + "\n"},
      {std::string(200, '1'), std::string(79, '1')},
      {"", std::nullopt},
      {"1.2.3.4\x1b[2J\n", std::nullopt},
  };
  // The comparison is between optionals, so nullopt differs from an empty string and a result of
  // "" would fail the last two cases.
  for (const auto &c : cases) EXPECT_EQ(ddns_cache_line(c.text), c.line) << c.text;
}

}  // namespace
