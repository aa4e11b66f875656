// The PPP sessions' files and argument vectors, pppd's link environment and
// the heartbeat login's configuration, from tables of configurations.
// (Whether pppd and xl2tpd accept the files is checked by the system test
// wan_ppp_options.sh with the real peers.)
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "network/wan/ppp.h"

namespace {

using Keys = TableView;

// Compares whole lines, so looking for "lns = lns" is not satisfied by "lns = lns.example.net". A
// plain substring search would make the checks for absent lines fail on longer options.
bool has_line(const std::string &text, const std::string &line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

// Values that would run a command, add a line or break a word, wherever
// they land.
const char *const kHostileNames[] = {"a;reboot", "$(touch /tmp/x)", "h'ost", "a b", "x\nplugin y", "-v", ""};

// Compares the complete text, so a new or moved option shows up here. pptp_synchronous acts in two
// places, as --sync inside the pty command and as a line of its own, and pptp_reorder set to 0
// gives --nobuffer. The extra options come last, after every generated line.
TEST(PptpOptions, WholeFileInOrder) {
  Keys keys = {{"wan_ipaddr", "203.0.113.2"}, {"pptp_reorder", "0"},  {"pptp_synchronous", "1"},
               {"pptp_encrypt", "0"},          {"mtu_enable", "1"},    {"wan_mtu", "1400"},
               {"pptp_extraoptions", "debug\nkdebug 1\n"}};
  Rendered r = render_pptp_options(keys, PptpFacts{"vpn.example.net", "o'brien"});
  EXPECT_EQ(r.text,
            "defaultroute\nusepeerdns\n"
            "pty 'pptp vpn.example.net --localbind 203.0.113.2 --nolaunchpppd --nobuffer --sync'\nsync\n"
            "user 'o\\'brien'\n"
            "mtu 1400\n"
            "nomppe\nnoccp\n"
            "default-asyncmap\nnopcomp\nnoaccomp\nnovj\nnobsdcomp\nnodeflate\nlcp-echo-failure 20\n"
            "lcp-echo-interval 3\nlcp-echo-adaptive\nnoipdefault\nlock\nnoauth\n"
            "debug\nkdebug 1\n");
  EXPECT_TRUE(r.skipped.empty());
}

// Rows name only the lines they care about, so other options can change without touching them. The
// idle time is stored in minutes and written in seconds: 5 becomes "idle 300".
TEST(PptpOptions, PtyDemandAndEncryption) {
  struct Case {
    Keys keys;
    std::vector<std::string> present, absent;
  } cases[] = {
      // reorder unset (not 0) buffers; no sync
      {{{"wan_ipaddr", "203.0.113.2"}}, {"pty 'pptp 198.51.100.7 --localbind 203.0.113.2 --nolaunchpppd'",
                                         "mppe required,stateless"}, {"sync", "demand"}},
      {{{"ppp_demand", "1"}, {"ppp_idletime", "5"}},
       {"idle 300", "demand", "persist", "10.64.64.64:10.112.112.112", "connect true", "ktune"}, {}},
      // an underlay address that is no address only loses --localbind
      {{{"wan_ipaddr", "1.2.3.4' ; touch /tmp/x '"}}, {"pty 'pptp 198.51.100.7 --nolaunchpppd'"}, {}},
  };
  // The whole text is added to the message for a missing line, since the line alone would not show
  // what was written instead.
  for (const Case &c : cases) {
    std::string text = render_pptp_options(c.keys, PptpFacts{"198.51.100.7", "u"}).text;
    for (const std::string &l : c.present) EXPECT_TRUE(has_line(text, l)) << l << "\n" << text;
    for (const std::string &l : c.absent) EXPECT_FALSE(has_line(text, l)) << l;
  }
}

// The server reaches pppd's pty command, which the shell runs.
TEST(PptpOptions, RefusesServersThatAreNoHostNames) {
  for (const char *server : kHostileNames) {
    // The entire file is refused, with a reason in skipped, rather than written without its pty
    // line. The empty name in the list is refused in the same way.
    Rendered r = render_pptp_options(Keys{}, PptpFacts{server, "u"});
    EXPECT_TRUE(r.text.empty()) << server;
    EXPECT_FALSE(r.skipped.empty());
  }
  // The user name can refuse the file too: its line end would otherwise start a second option
  // line.
  EXPECT_TRUE(render_pptp_options(Keys{}, PptpFacts{"vpn", "u\nplugin x"}).text.empty());
}

// The section is named after the server while lns takes the resolved address. The stored 0 and 1
// become no and yes, so l2tp_ref_pap set to 1 reads "refuse pap = yes".
TEST(L2tp, Xl2tpdConfiguration) {
  Keys keys = {{"l2tp_server_name", "lns.example.net"}, {"l2tp_server_ip", "198.51.100.9"},
               {"l2tp_req_chap", "0"}, {"l2tp_ref_pap", "1"}};
  EXPECT_EQ(render_xl2tpd_conf(keys, "user@isp").text,
            "[global]\nport = 1701\ndebug avp = no\ndebug network = no\ndebug packet = no\n"
            "debug state = no\ndebug tunnel = no\n"
            "[lac lns.example.net]\nlns = 198.51.100.9\nrequire chap = no\nrefuse pap = yes\n"
            "redial = yes\nredial timeout = 15\nrequire authentication = yes\nname = user@isp\n"
            "pppoptfile = /tmp/ppp/options.l2tp\nlength bit = yes\n");
}

// The two inputs fail differently: a bad server name leaves no file at all, while a bad user name
// costs only its own line and one note.
TEST(L2tp, Xl2tpdValuesItCannotCarry) {
  for (const char *server : kHostileNames) {
    Rendered r = render_xl2tpd_conf(Keys{{"l2tp_server_name", server}}, "u");
    EXPECT_TRUE(r.text.empty()) << server;
  }
  // xl2tpd has no quoting: a name with a comment mark or a line end is left out
  for (const char *user : {"a;b", "a\nlns = 6.6.6.6", " lead"}) {
    Rendered r = render_xl2tpd_conf(Keys{{"l2tp_server_name", "lns"}}, user);
    // The file must still be written here, otherwise the two searches below would pass on an empty
    // text.
    EXPECT_FALSE(r.text.empty());
    EXPECT_EQ(r.text.find("name = "), std::string::npos) << user;
    EXPECT_EQ(r.text.find("6.6.6.6"), std::string::npos);
    EXPECT_EQ(r.skipped.size(), 1u);
  }
  // no usable resolved address: xl2tpd resolves the name itself
  EXPECT_TRUE(has_line(render_xl2tpd_conf(Keys{{"l2tp_server_name", "lns"}, {"l2tp_server_ip", "0.0.0.0"}}, "u").text,
                       "lns = lns"));
}

// One stored MTU sets both mtu and mru. The second half leaves mtu_enable unset and checks that no
// "mtu 0" line results, and that two idle minutes become "idle 120".
TEST(L2tp, PppdOptions) {
  EXPECT_EQ(render_l2tp_options(Keys{{"mtu_enable", "1"}, {"wan_mtu", "1400"}, {"l2tp_encrypt", "0"}}, "u").text,
            "mtu 1400\nmru 1400\ndefaultroute\nusepeerdns\nuser 'u'\n"
            "default-asyncmap\ncrtscts\nnopcomp\nrefuse-eap\nnoaccomp\nnomppe\nnoccp\n"
            "novj\nnobsdcomp\nnodeflate\nlcp-echo-failure 12\nlcp-echo-interval 30\nlcp-echo-adaptive\n"
            "lock\nnoauth\n");
  std::string text =
      render_l2tp_options(Keys{{"ppp_demand", "1"}, {"ppp_idletime", "2"}, {"ipv6_enable", "1"}}, "u").text;
  for (const char *line : {"idle 120", "connect true", "ktune", "mppe required,stateless", "require-mschap-v2", "+ipv6"})
    EXPECT_TRUE(has_line(text, line)) << line;
  EXPECT_FALSE(has_line(text, "mtu 0"));
}

// Session 0 reads its keys without a suffix. The MTU is passed twice, after -r and after -t, and
// five idle minutes become "-i 300". A password with a blank stays one argument and needs no
// quoting, because this is a vector and not a command line.
TEST(Pppoecd, SessionZero) {
  Keys keys = {{"ppp_username", "user"}, {"ppp_passwd", "pa ss"}, {"wan_mtu", "1492"},
               {"ppp_demand", "1"},      {"ppp_idletime", "5"},    {"ppp_redialperiod", "30"}};
  RenderedArgv r = render_pppoecd_argv(keys, PppoecdFacts{0, "eth1"});
  std::vector<std::string> want = {"pppoecd", "eth1", "-u", "user", "-p", "pa ss", "-r", "1492", "-t", "1492",
                                   "-i", "300", "-I", "10", "-T", "20", "-P", "0", "-N", "5",
                                   "-C", "disconnected_pppoe", "-R", "-k"};
  EXPECT_EQ(r.argv, want);
  // The constant has to follow the vector's layout: the password is at index 5, after the program,
  // the interface, -u with its value, and -p. Inserting a word in front of it means changing the
  // constant as well.
  EXPECT_EQ(r.argv[kPppoecdPasswordArg], "pa ss");
}

// Session 1 takes its login, demand, service and concentrator from keys ending in _1; the plain
// ppp_username is set as well to show it is not used. The MTU, redial period and static address
// come from keys without a suffix. Compared with session 0, -R is gone and -s, -a and -L sit
// before the final -k.
TEST(Pppoecd, SessionOneWithEveryOption) {
  Keys keys = {{"ppp_username_1", "second"}, {"ppp_passwd_1", "pw"},   {"ppp_username", "first"},
               {"wan_mtu", "1480"},          {"ppp_demand_1", "0"},    {"ppp_redialperiod", "62"},
               {"ppp_service_1", "tv"},      {"ppp_ac_1", "ac name"},  {"ppp_static", "1"},
               {"ppp_static_ip", "198.51.100.20"}};
  RenderedArgv r = render_pppoecd_argv(keys, PppoecdFacts{1, "eth1"});
  std::vector<std::string> want = {"pppoecd", "eth1", "-u", "second", "-p", "pw", "-r", "1480", "-t", "1480",
                                   "-i", "0", "-I", "10", "-T", "20", "-P", "1", "-N", "11",
                                   "-C", "disconnected_pppoe", "-s", "tv", "-a", "ac name",
                                   "-L", "198.51.100.20", "-k"};
  EXPECT_EQ(r.argv, want);
  EXPECT_TRUE(r.skipped.empty());
}

// Optional values that fail their check lose only their option, each with a note: service, static
// address and MTU make three. An unusable MTU falls back to 1492, since -r and -t are still
// passed.
TEST(Pppoecd, BadValues) {
  RenderedArgv r = render_pppoecd_argv(
      Keys{{"ppp_service", "a\nb"}, {"ppp_static", "1"}, {"ppp_static_ip", "999.1.1.1"}, {"wan_mtu", "x"}},
      PppoecdFacts{0, "eth1"});
  // Fatal because a fixed index is read below.
  ASSERT_FALSE(r.argv.empty());
  for (const std::string &word : r.argv) {
    EXPECT_NE(word, "-s");
    EXPECT_NE(word, "-L");
  }
  // Index 7 is the value after -r; it can be counted on because -u and -p keep their places even
  // when no credentials are stored.
  EXPECT_EQ(r.argv[7], "1492");
  EXPECT_EQ(r.skipped.size(), 3u);
  // A password of 80 characters, or an interface name that is not one, refuses the whole vector
  // instead of dropping a single option.
  EXPECT_TRUE(render_pppoecd_argv(Keys{{"ppp_passwd", std::string(80, 'p')}}, PppoecdFacts{0, "eth1"}).argv.empty());
  EXPECT_TRUE(render_pppoecd_argv(Keys{}, PppoecdFacts{0, "eth1;x"}).argv.empty());
}

TEST(PppLinkEnvironment, Values) {
  PppLink link = parse_ppp_link(Keys{{"IFNAME", "ppp0"}, {"IPLOCAL", " 203.0.113.7 "}, {"IPREMOTE", "203.0.113.1"},
                                     {"DNS1", "192.0.2.1"}, {"DNS2", "198.51.100.2"}, {"AC_NAME", "BRAS 1"},
                                     {"MTU", "1492"}, {"BYTES_RCVD", "1000"}});
  EXPECT_EQ(link.ifname, "ppp0");
  ASSERT_TRUE(link.local && link.remote);
  EXPECT_EQ(link.local->text(), "203.0.113.7");
  EXPECT_EQ(ppp_dns_servers(link), "192.0.2.1 198.51.100.2");
  EXPECT_EQ(link.ac_name.value_or(""), "BRAS1");  // blanks removed
  EXPECT_EQ(link.mtu.value_or(0), 1492);
  EXPECT_EQ(link.bytes_received, 1000u);
  EXPECT_TRUE(link.skipped.empty());
  // With the first server missing, the second stands alone, without a leading blank.
  EXPECT_EQ(ppp_dns_servers(parse_ppp_link(Keys{{"DNS2", "198.51.100.2"}})), "198.51.100.2");
  EXPECT_EQ(ppp_dns_servers(parse_ppp_link(Keys{})), "");
}

// Whatever the peer sends: a bad value is left out and named.
TEST(PppLinkEnvironment, HostileValues) {
  const std::string long_text(300, 'a');
  // Each row sets a single variable, so exactly one note is expected and every field of the result
  // must keep its empty state. 70000 does not fit in 16 bits, and the 23-digit counter does not
  // fit in 64.
  struct Case {
    const char *name;
    std::string value;
  } cases[] = {
      {"IFNAME", "ppp0\nx"},        {"IFNAME", "$(touch /tmp/x)"}, {"IFNAME", long_text},
      {"IPLOCAL", "999.1.1.1"},     {"IPLOCAL", "1.2.3.4\n5"},     {"IPREMOTE", "$(reboot)"},
      {"DNS1", "192.0.2.1;x"},      {"DNS2", long_text},           {"AC_NAME", "a\nb"},
      {"MTU", "70000"},             {"MTU", "1492x"},              {"BYTES_SENT", "-5"},
      {"BYTES_RCVD", "99999999999999999999999"},
  };
  for (const Case &c : cases) {
    PppLink link = parse_ppp_link(Keys{{c.name, c.value}});
    EXPECT_EQ(link.skipped.size(), 1u) << c.name << "=" << c.value;
    // No part of a bad value may be used: "1492x" gives no MTU at all rather than 1492.
    EXPECT_TRUE(link.ifname.empty() && !link.local && !link.remote && !link.dns1 && !link.dns2 && !link.ac_name &&
                !link.mtu && link.bytes_received == 0 && link.bytes_sent == 0)
        << c.name << "=" << c.value;
    EXPECT_EQ(link.skipped[0].find(c.value), std::string::npos) << "the value is never quoted";
  }
  // This lower-level reader cuts at 127 characters instead of refusing, whereas the same 300
  // characters given as IFNAME or DNS2 above are refused.
  EXPECT_EQ(getenv_nospace(Keys{{"X", long_text}}, "X")->size(), 127u);
  // An unset variable gives no value, which differs from an empty string.
  EXPECT_FALSE(getenv_nospace(Keys{}, "X"));
}

// Totals are kept as decimal text. An empty or unreadable total counts as 0, and the result is
// held at 2^63 - 1, or 9223372036854775807.
TEST(PppTraffic, SixtyFourBitTotals) {
  EXPECT_EQ(add_traffic("5000000000", 1000), "5000001000");
  EXPECT_EQ(add_traffic("", 7), "7");
  EXPECT_EQ(add_traffic("junk", 7), "7");
  // 9223372036854775800 + 100 would pass the limit by 93, so the limit itself is returned.
  EXPECT_EQ(add_traffic("9223372036854775800", 100), "9223372036854775807");
  // A session's count past 2^64 together with the total: held too, never wrapped.
  EXPECT_EQ(add_traffic("9223372036854775000", 9223372036858745707ULL), "9223372036854775807");
  // Here the stored total is itself above the limit already.
  EXPECT_EQ(add_traffic("9999999999999999999", 9999999999999999999ULL), "9223372036854775807");
}

TEST(Heartbeat, LoginServerChoice) {
  struct Case {
    Keys keys;
    const char *server, *domain;
  } cases[] = {
      {{{"hb_server_ip", "10.0.0.5"}, {"wan_get_domain", "vic.bigpond.net.au"}}, "10.0.0.5", ""},
      {{{"hb_server_ip", "0.0.0.0"}, {"wan_get_domain", "vic.bigpond.net.au"}}, "sm-server", "vic.bigpond.net.au"},
      {{{"wan_get_domain", "example.net"}, {"wan_gateway", "203.0.113.1"}}, "203.0.113.1", ""},
      // an address field that is no address is not used
      {{{"hb_server_ip", "a\nconnectedprog x"}, {"wan_gateway", "203.0.113.1"}}, "203.0.113.1", ""},
  };
  for (const Case &c : cases) {
    HeartbeatServer s = choose_heartbeat_server(c.keys);
    EXPECT_EQ(s.server, c.server);
    EXPECT_EQ(s.domain, c.domain);
  }
}

// Values are written bare, one setting to a line, so a line end in the password would add a
// setting such as connectedprog. The file is refused in that case, and also when no server could
// be chosen.
TEST(Heartbeat, BpaloginConfiguration) {
  Keys keys = {{"ppp_username", "user"}, {"ppp_passwd", "secret"}};
  EXPECT_EQ(render_bpalogin_conf(keys, HeartbeatServer{"sm-server", "nsw.bigpond.net.au", {}}).text,
            "username user\npassword secret\nauthserver sm-server\nauthdomain nsw.bigpond.net.au\n"
            "localport 5050\nlogging syslog\ndebuglevel 2\nminheartbeatinterval 60\n"
            "maxheartbeatinterval 420\nconnectedprog hb_connect\ndisconnectedprog hb_disconnect\n");
  EXPECT_TRUE(render_bpalogin_conf(Keys{{"ppp_passwd", "x\nconnectedprog /tmp/evil"}},
                                   HeartbeatServer{"10.0.0.5", "", {}})
                  .text.empty());
  EXPECT_TRUE(render_bpalogin_conf(keys, HeartbeatServer{"", "", {}}).text.empty());
}

}  // namespace
