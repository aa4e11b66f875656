// The PPPoE options file, the secrets line and the MTU clamp, from tables of
// configurations.  (Whether pppd itself accepts the files is checked by the
// system test wan_pppoe.sh with the real pppd.)
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "network/wan/ppp.h"
#include "network/wan/wan.h"

namespace {

using Keys = TableView;

// Blank lines are kept as empty strings, so tests can address a line by its index; the final line
// end adds no extra entry.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// For configurations that must give a file: an empty text is reported together with the last
// skipped reason. Tests that expect a refusal call render_pppoe_options themselves, as do those
// that need the skipped notes.
std::string render(const Keys &keys, const std::string &nic = "eth1", int session_mtu = 0) {
  Rendered r = render_pppoe_options(keys, PppoeFacts{nic, session_mtu});
  // Not an ASSERT, because gtest's fatal checks return without a value and so need a void
  // function.
  EXPECT_FALSE(r.text.empty()) << (r.skipped.empty() ? "" : r.skipped.back());
  return r.text;
}

// Matches whole lines, which matters for short options: "mp" must not be found inside "mppc".
bool has_line(const std::string &text, const std::string &line) {
  for (const std::string &l : lines_of(text))
    if (l == line) return true;
  return false;
}

// The baseline with nothing but credentials. The second line is blank because it is where the
// service name and host-uniq go when they are set, as the next test shows.
TEST(WanPppoeOptions, PersistentSessionInOrder) {
  std::string text = render({{"ppp_username", "user"}, {"ppp_passwd", "secret"}});
  EXPECT_EQ(text,
            "plugin /usr/lib/rp-pppoe.so\n"
            "\n"
            "nic-eth1\n"
            "noccp\nnomppc\n"
            "noipdefault\nnoauth\ndefaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\n"
            "nomppe\n"
            "usepeerdns\nuser 'user'\npassword 'secret'\n"
            "default-asyncmap\n"
            "persist\nlcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\n");
}

// Dial on demand puts "connect true" first and so moves the service line from index 1 to index 2.
// It also replaces "persist" and derives two times from the idle minutes: 5 gives "idle 300" and
// an echo interval of twice that, 600.
TEST(WanPppoeOptions, DemandServiceIpv6AndOptions) {
  std::string text = render({{"ppp_demand", "1"},
                             {"ppp_idletime", "5"},
                             {"pppoe_service", "isp1"},
                             {"pppoe_host_uniq", "0a1b"},
                             {"ppp_compression", "1"},
                             {"ppp_mlppp", "1"},
                             {"ppp_asyncmap", "1"},
                             {"ppp_debug", "1"},
                             {"ppp_mppe", "mppe required,stateless"},
                             {"ipv6_enable", "1"}});
  std::vector<std::string> lines = lines_of(text);
  // Fatal, since lines[2] is read below.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "connect true");
  EXPECT_EQ(lines[2], " rp_pppoe_service isp1 host-uniq 0a1b");
  for (const char *line : {"mppc", "mp", "asyncmap 0", "debug", "mppe required,stateless", "demand",
                           "idle 300", "10.112.112.112:10.112.112.113", "lcp-echo-interval 600",
                           "lcp-echo-failure 10", "ktune", "+ipv6", "ipv6 ,::123"})
    EXPECT_TRUE(has_line(text, line)) << line;
  EXPECT_FALSE(has_line(text, "persist"));
  EXPECT_FALSE(has_line(text, "nomppc"));
}

TEST(WanPppoeOptions, MtuLines) {
  // With mtu_enable at 1, wan_mtu sets both lines, and 0 writes neither. Otherwise pppoe_ppp_mtu
  // and pppoe_ppp_mru each set their own line, so giving only the first must not produce an mru.
  struct Case {
    Keys keys;
    std::vector<std::string> present, absent;
  } cases[] = {
      {{{"mtu_enable", "1"}, {"wan_mtu", "1400"}}, {"mtu 1400", "mru 1400"}, {}},
      {{{"mtu_enable", "1"}, {"wan_mtu", "0"}}, {}, {"mtu 0", "mru 0"}},
      {{{"mtu_enable", "0"}, {"pppoe_ppp_mtu", "1480"}, {"pppoe_ppp_mru", "1490"}},
       {"mtu 1480", "mru 1490"}, {}},
      {{{"pppoe_ppp_mtu", "1480"}}, {"mtu 1480"}, {"mru 1480"}},
      // a number with trailing text is written as the number only
      {{{"mtu_enable", "1"}, {"wan_mtu", "1400\nip-up-script /x"}}, {"mtu 1400"}, {"ip-up-script /x"}},
  };
  for (const Case &c : cases) {
    std::string text = render(c.keys);
    for (const std::string &l : c.present) EXPECT_TRUE(has_line(text, l)) << l;
    for (const std::string &l : c.absent) EXPECT_FALSE(has_line(text, l)) << l;
  }
}

TEST(WanPppoeOptions, QuotesStayInsideTheirWord) {
  std::string text = render({{"ppp_username", "o'brien\\"}, {"ppp_passwd", "p' ip-up-script '/tmp/x"}});
  EXPECT_TRUE(has_line(text, "user 'o\\'brien\\\\'"));
  EXPECT_TRUE(has_line(text, "password 'p\\' ip-up-script \\'/tmp/x'"));
}

TEST(WanPppoeOptions, RefusesControlCharacters) {
  // Escaping is not enough for control characters: a line end, a carriage return or an escape byte
  // in a credential refuses the file. The literal "a\x1b" "b" is split because the compiler would
  // otherwise read the b as another hex digit.
  const Keys hostile[] = {
      {{"ppp_username", "user"}, {"ppp_passwd", "x'\nip-up-script /tmp/evil\n"}},
      {{"ppp_username", "u\rx"}},
      {{"ppp_passwd", "a\x1b" "b"}},  // (the store's values are C strings: no NUL)
  };
  for (const Keys &keys : hostile) {
    Rendered r = render_pppoe_options(keys, PppoeFacts{"eth1"});
    EXPECT_TRUE(r.text.empty());
    EXPECT_FALSE(r.skipped.empty());
  }
  // The interface name is held to the same rule, as it is written into the nic- line.
  EXPECT_TRUE(render_pppoe_options(Keys{}, PppoeFacts{"eth1\nplugin x"}).text.empty());
}

TEST(WanPppoeOptions, UnsafeOptionValuesAreLeftOut) {
  Keys keys = {{"pppoe_service", "my isp"},
               {"pppoe_host_uniq", "zz\nip-up-script /x"},
               {"ppp_mppe", "mppe required\nplugin /tmp/evil.so"}};
  Rendered r = render_pppoe_options(keys, PppoeFacts{"eth1"});
  ASSERT_FALSE(r.text.empty());
  std::string text = r.text;
  // A blank in the service name is no reason to drop it: the name is quoted instead and leaves no
  // note. The two notes expected below belong to host-uniq and ppp_mppe.
  EXPECT_EQ(lines_of(text)[1], " rp_pppoe_service 'my isp'");
  // A refused ppp_mppe has the same effect as none, so encryption options fall back to "nomppe".
  EXPECT_TRUE(has_line(text, "nomppe"));
  EXPECT_EQ(text.find("evil"), std::string::npos);
  EXPECT_EQ(text.find("ip-up-script"), std::string::npos);
  EXPECT_EQ(r.skipped.size(), 2u);
  // a service name with a line end is dropped too
  text = render({{"pppoe_service", "a\nb"}});
  // The line stays in place but empty, so the lines after it do not move.
  EXPECT_EQ(lines_of(text)[1], "");
}

// 79 characters are the limit: a longer value refuses the file (a cut
// password would only fail at the peer).
TEST(WanPppoeOptions, CredentialsUpTo79) {
  EXPECT_TRUE(has_line(render({{"ppp_username", std::string(79, 'u')}}), "user '" + std::string(79, 'u') + "'"));
  for (const char *key : {"ppp_username", "ppp_passwd"}) {
    Rendered r = render_pppoe_options(Keys{{key, std::string(80, 'x')}}, PppoeFacts{"eth1"});
    EXPECT_TRUE(r.text.empty()) << key;
    ASSERT_FALSE(r.skipped.empty());
    // The note names the key and the limit, not the value, which may be a password.
    EXPECT_EQ(r.skipped.back(), std::string(key) + " is longer than 79 characters");
  }
}

// Dual-access PPPoE: always persistent, no dial on demand, its own IPv6 line.
TEST(WanPppoeOptions, DualAccessVariant) {
  // ppp_demand and ipv6_enable are set on purpose, to show that the variant overrides the first
  // and answers the second with "ipv6 ," in place of the usual pair of lines.
  Keys keys = {{"ppp_demand", "1"}, {"ipv6_enable", "1"}, {"ppp_username", "u"}};
  // Called directly because render has no parameter for the third fact, which selects the variant.
  std::string text = render_pppoe_options(keys, PppoeFacts{"eth1", 0, true}).text;
  EXPECT_EQ(lines_of(text)[0], "plugin /usr/lib/rp-pppoe.so");
  for (const char *line : {"persist", "lcp-echo-interval 3", "lcp-echo-failure 20", "ipv6 ,"})
    EXPECT_TRUE(has_line(text, line)) << line;
  for (const char *line : {"connect true", "demand", "+ipv6", "ipv6 ,::123"})
    EXPECT_FALSE(has_line(text, line)) << line;
}

// Unlike the options file this line uses double quotes, so it is the double quote and the
// backslash that get escaped; a"b is written as "a\"b".
TEST(WanPppoeOptions, SecretsLine) {
  EXPECT_EQ(ppp_secrets_line("user", "pass"), "\"user\" * \"pass\" *\n");
  EXPECT_EQ(ppp_secrets_line("a\"b", "c\\d"), "\"a\\\"b\" * \"c\\\\d\" *\n");
}

TEST(WanMtu, ClampTable) {
  // set_mtu says whether the stored value has to be replaced, session whether an MTU applies to
  // this session only. For PPPoE with a manual 1500 the result is 1492, since its header takes 8
  // bytes of the Ethernet payload, and 400 is raised to 576. A manual value already in range, such
  // as 1400, is left alone.
  struct Case {
    const char *proto;
    int enable, mtu;
    bool set_mtu;
    int result, session;
  } cases[] = {
      // an automatic MTU on PPPoE stays automatic in the store
      {"pppoe", 0, 1500, false, 0, 1492},     {"pppoe", 1, 1500, true, 1492, 0},
      {"pppoe", 1, 400, true, 576, 0},        {"pppoe", 1, 1400, false, 0, 0},
      {"pppoe_dual", 0, 0, false, 0, 1492},   {"pptp", 0, 1500, true, 1460, 0},
      {"pptp", 1, 1000, true, 1200, 0},       {"l2tp", 1, 1300, false, 0, 0},
      {"static", 0, 1400, true, 1500, 0},     {"static", 1, 9000, false, 0, 0},
      {"dhcp", 1, 100, true, 576, 0},         {"unknown", 0, 1400, true, 1500, 0},
  };
  for (const Case &c : cases) {
    MtuClamp got = clamp_wan_mtu(wan_protocol(c.proto).mtu, c.enable, c.mtu);
    EXPECT_EQ(got.set_mtu, c.set_mtu) << c.proto << " " << c.mtu;
    EXPECT_EQ(got.session_mtu, c.session) << c.proto << " " << c.mtu;
    // Rows without a replacement carry 0 as a filler, so mtu is compared only when set_mtu is
    // expected.
    if (c.set_mtu) {
      EXPECT_EQ(got.mtu, c.result) << c.proto << " " << c.mtu;
    }
  }
  // For static and dhcp the smaller of the two values wins, whichever side it is on. For pppoe the
  // 1492 belongs to the session, and the link below keeps 1500 to leave room for the header.
  EXPECT_EQ(link_mtu(wan_protocol("static"), 1500, 1400), 1400);
  EXPECT_EQ(link_mtu(wan_protocol("static"), 1500, 1500), 1500);
  EXPECT_EQ(link_mtu(wan_protocol("pppoe"), 1500, 1492), 1500);
  EXPECT_EQ(link_mtu(wan_protocol("dhcp"), 1400, 1500), 1400);
}

// The automatic PPPoE session writes its MTU without a manual one stored.
TEST(WanPppoeOptions, AutomaticSessionMtu) {
  // The session MTU wins over the stored 1480 and sets mru as well. The helper's default of 0
  // means there is none, and then pppoe_ppp_mtu is used as in the MTU table above.
  std::string text = render({{"mtu_enable", "0"}, {"pppoe_ppp_mtu", "1480"}}, "eth1", 1492);
  EXPECT_TRUE(has_line(text, "mtu 1492"));
  EXPECT_TRUE(has_line(text, "mru 1492"));
  EXPECT_FALSE(has_line(text, "mtu 1480"));
}

// pppd keeps the idle and echo times in an int: out of range is the default.
TEST(WanPppoeOptions, IdleTimeInRange) {
  // The echo interval is the idle minutes times 120. 17895697 gives 2147483640, just below the int
  // limit of 2147483647, while 17895698 would give 2147483760. Values out of range are treated as
  // 5 minutes, giving 600, and are noted; an empty value counts as 0 without a note.
  struct Case {
    const char *idle;
    const char *line;
    bool skipped;
  } cases[] = {
      {"5", "lcp-echo-interval 600", false},
      {"17895697", "lcp-echo-interval 2147483640", false},
      {"17895698", "lcp-echo-interval 600", true},
      {"99999999", "lcp-echo-interval 600", true},
      {"-3", "lcp-echo-interval 600", true},
      {"", "lcp-echo-interval 0", false},
  };
  for (const Case &c : cases) {
    Rendered r = render_pppoe_options(Keys{{"ppp_demand", "1"}, {"ppp_idletime", c.idle}}, PppoeFacts{"eth1"});
    EXPECT_TRUE(has_line(r.text, c.line)) << c.idle << "\n" << r.text;
    EXPECT_EQ(!r.skipped.empty(), c.skipped) << c.idle;
  }
}

// ppp_mppe goes into the file as a line of its own: only MPPE words.
TEST(WanPppoeOptions, MppeWords) {
  // Suboptions follow "mppe" after one blank and are joined by commas, and several complete
  // options may share the line.
  for (const char *good : {"mppe required,stateless", "mppe required,no40,no56", "mppe", "require-mppe",
                           "require-mppe-128 nomppe-stateful", "nomppe"})
    EXPECT_TRUE(mppe_line_ok(good)) << good;
  // The form is checked as strictly as the words: a doubled comma or blank, a blank after a comma
  // and an empty string fail even where every word is known.
  for (const char *bad : {"mppe required call evil logfile pwned user attacker", "mppe required call evil",
                          "require-mppe plugin /tmp/x.so", "mppe required,,stateless", "mppe  required",
                          "mppe required\nplugin x", "mppe required, stateless", "mppe,required", ""})
    EXPECT_FALSE(mppe_line_ok(bad)) << bad;
  // A bad line is dropped as a whole; its valid start, "mppe required", is not kept.
  std::string text = render({{"ppp_mppe", "mppe required call evil logfile pwned user attacker"}});
  EXPECT_TRUE(has_line(text, "nomppe"));
  EXPECT_EQ(text.find("evil"), std::string::npos);
}

}  // namespace
