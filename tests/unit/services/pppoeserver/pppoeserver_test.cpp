// The PPPoE server's files and command line as configuration -> lines, and
// the session list and usage database edits: whole-field matches only.
#include "services/pppoeserver/pppoeserver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/words.h"
#include "tests/unit/services/expect_lines.h"

namespace {

// The case's keys replace these values. pppoeradius_enabled is not among them, so a case has local
// CHAP users unless it switches RADIUS on.
TableView config_of(const Keys &keys) {
  return with_keys(TableView{{"pppoeserver_enabled", "1"},
                             {"pppoeserver_interface", "br0"},
                             {"lan_ipaddr", "192.168.1.1"},
                             {"pppoeserver_mtu", "1492"},
                             {"pppoeserver_mru", "1492"},
                             {"pppoeserver_lcpechoint", "5"},
                             {"pppoeserver_lcpechofail", "12"},
                             {"pppoeserver_idle", "0"},
                             {"pppoeserver_sessionlimit", "1"},
                             {"pppoeserver_clcount", "10"},
                             {"pppoeserver_pool", "192.168.1.100"},
                             {"wan_proto", "dhcp"}},
                   keys);
}

// The pool starts inside the LAN's own range, so on br0 proxyarp is needed for LAN hosts to reach
// the clients; the eth2 case expects neither it nor ktune. RADIUS and local secrets exclude each
// other: with the plugin there is no chap-secrets line. A bad number costs its own line and no
// more, so mru stays when mtu is dropped.
TEST(PppoeServerOptions, ByConfiguration) {
  const DialinCase cases[] = {
      {"defaults off, local users on the LAN bridge",
       {},
       {"198.51.100.53", "bad"},
       {"nobsdcomp", "nodeflate", "nolzs", "nomppc", "nomppe", "mtu 1492", "lcp-echo-interval 5",
        "lcp-echo-failure 12", "idle 0", "proxyarp", "ktune", "ms-dns 198.51.100.53",
        "chap-secrets /tmp/pppoeserver/chap-secrets", "ip-up-script /tmp/pppoeserver/ip-up.sh"},
       {"ms-dns bad", "login", "plugin radius.so"}},
      {"compression, encryption, RADIUS, other interface",
       {{"pppoeserver_bsdcomp", "1"},
        {"pppoeserver_deflate", "1"},
        {"pppoeserver_lzs", "1"},
        {"pppoeserver_mppc", "1"},
        {"pppoeserver_encryption", "1"},
        {"pppoeradius_enabled", "1"},
        {"pppoeserver_interface", "eth2"}},
       {},
       {"bsdcomp 12", "deflate 12", "lzs", "mppc", "require-mppe-128", "noktune", "login",
        "plugin radius.so", "plugin radattr.so",
        "radius-config-file /tmp/pppoeserver/radius/radiusclient.conf"},
       {"proxyarp", "ktune", "chap-secrets /tmp/pppoeserver/chap-secrets"}},
      // pppd refuses a file with an empty "ms-wins": every session would fail.
      {"WINS unset", {}, {}, {}, {"ms-wins", "ms-wins "}},
      {"WINS 0.0.0.0", {{"wan_wins", "0.0.0.0"}}, {}, {}, {"ms-wins 0.0.0.0"}},
      {"WINS set", {{"wan_wins", "192.168.1.5"}}, {}, {"ms-wins 192.168.1.5"}, {}},
      // A line end in a number would add an option of its own.
      {"hostile number",
       {{"pppoeserver_mtu", "1492\nplugin /tmp/x.so"}},
       {},
       {"mru 1492"},
       {"plugin /tmp/x.so", "mtu 1492"}},
  };
  for (const auto &c : cases) {
    // The DNS servers are passed beside the configuration. One that is not an address is left out,
    // as "bad" in the first case, and the good one next to it stays.
    Rendered r = render_pppoeserver_options(config_of(c.keys), {c.dns});
    expect_lines(r.text, c.present, c.absent, c.name);
  }
  // A bad interface name empties the whole file, unlike a bad MTU, which costs one line.
  EXPECT_EQ(render_pppoeserver_options(config_of({{"pppoeserver_interface", "br0 -x"}}), {}).text,
            "");
}

TEST(PppoeServerSecrets, ActiveEntriesQuoted) {
  Rendered r = render_pppoeserver_secrets(config_of(
      {{"pppoeserver_chaps",
        "alice:pw1:0.0.0.0:on bob:pw2:192.168.1.77:on carol:pw3:0.0.0.0:off dave:pw4:0.0.0.0 "
        "o\"hara:p\\w:0.0.0.0:on eve:pw5:not-an-address:on"}}));
  // pppd treats quotes and backslashes in a secrets file as syntax, so both get a backslash: p\w
  // is written as "p\\w".
  EXPECT_EQ(r.text,
            "\"alice\" * \"pw1\" *\n"
            "\"bob\" * \"pw2\" 192.168.1.77\n"
            "\"o\\\"hara\" * \"p\\\\w\" *\n");
  // carol is switched off, which is a choice and not a mistake, so she is missing from the file
  // but not counted here.
  ASSERT_EQ(r.skipped.size(), 2u) << joined(r.skipped);  // dave's three fields, eve's address
  // The skipped entries' passwords, pw4 and pw5, both contain "pw", so a message that quotes a
  // password fails here.
  for (const std::string &s : r.skipped) EXPECT_EQ(s.find("pw"), std::string::npos) << s;
}

// Addresses and ports go to one file and secrets to another, so a backup server has to appear in
// both or in neither.
TEST(PppoeServerRadius, MainAndBackupServers) {
  const Keys main = {{"pppoeradius_enabled", "1"},
                     {"pppoeserver_authserverip", "192.168.1.2"},
                     {"pppoeserver_authserverport", "1812"},
                     {"pppoeserver_acctserverport", "1813"},
                     {"pppoeserver_sharedkey", "key1"}};
  // Both spellings of "no backup" must leave a single server, with no trailing comma and no second
  // secret.
  for (const char *backup : {"", "0.0.0.0"}) {
    // A fresh copy for each round, so the backup key of one round does not reach the next.
    Keys k = main;
    k.push_back({"pppoeserver_authserverip_backup", backup});
    RadiusFiles f = render_pppoeserver_radius(config_of(k));
    EXPECT_TRUE(has_line(f.client_conf, "authserver 192.168.1.2:1812")) << backup;
    EXPECT_TRUE(has_line(f.client_conf, "acctserver 192.168.1.2:1813")) << backup;
    EXPECT_EQ(f.servers, "192.168.1.2 key1\n") << backup;
  }
  Keys k = main;
  // The backup brings its own ports and secret. Nothing is taken over from the main server, hence
  // 11812 beside 1812 on the same line.
  k.insert(k.end(), {{"pppoeserver_authserverip_backup", "192.168.1.3"},
                     {"pppoeserver_authserverport_backup", "11812"},
                     {"pppoeserver_acctserverport_backup", "11813"},
                     {"pppoeserver_sharedkey_backup", "key2"}});
  RadiusFiles f = render_pppoeserver_radius(config_of(k));
  EXPECT_TRUE(has_line(f.client_conf, "authserver 192.168.1.2:1812, 192.168.1.3:11812"));
  EXPECT_TRUE(has_line(f.client_conf, "acctserver 192.168.1.2:1813, 192.168.1.3:11813"));
  EXPECT_EQ(f.servers, "192.168.1.2 key1\n192.168.1.3 key2\n");
  EXPECT_TRUE(has_line(f.client_conf, "servers\t/tmp/pppoeserver/radius/servers"));
  // A secret radiusclient would split, or a line end, writes no files.
  for (const char *key : {"two words", "k\nauthserver 10.0.0.9:1812"}) {
    Keys bad = main;
    // main already holds a good key. The bad one is added behind it and has to win, or the files
    // would be written with key1.
    bad.push_back({"pppoeserver_sharedkey", key});
    f = render_pppoeserver_radius(config_of(bad));
    EXPECT_EQ(f.servers, "") << key;
    EXPECT_EQ(f.client_conf, "") << key;
  }
}

// pppd calls these scripts with the interface as $1 and the client's address as $5, and puts the
// user's name in PEERNAME. The name may contain spaces, so it has to stay quoted to reach the
// service as one argument.
TEST(PppoeServerScripts, FirewallByTypeAndQuotedSession) {
  std::string up = render_pppoeserver_ip_up(config_of({{"filter", "on"}, {"wan_proto", "pppoe"}}));
  EXPECT_TRUE(has_line(up, "iptables -I INPUT -i $1 -j ACCEPT"));
  EXPECT_TRUE(has_line(up, "iptables -I FORWARD -o $1 -j ACCEPT"));
  EXPECT_TRUE(has_line(
      up, "/sbin/service addpppoeconnected main \"$PPPD_PID\" \"$1\" \"$5\" \"$PEERNAME\""));
  std::string down = render_pppoeserver_ip_down(config_of({{"filter", "off"}}));
  // With the filter off there are no accept rules to take back.
  EXPECT_FALSE(has_line(down, "iptables -D INPUT -i $1 -j ACCEPT"));
  EXPECT_FALSE(has_line(down, "iptables -D FORWARD -i $1 -j ACCEPT"));
  // grep would read a peer's name as a pattern, and a user called ".*" would match everyone's
  // lines.
  EXPECT_EQ(down.find("grep"), std::string::npos) << down;
  std::string radius = render_pppoeserver_ip_up(config_of({{"pppoeradius_enabled", "1"}}));
  EXPECT_TRUE(has_line(
      radius, "\t tc qdisc add dev $1 root tbf rate \"$OUT\"kbit latency 50ms burst \"$OUT\"kbit"));
}

// On br0 the server's address is lan_ipaddr; on another interface it is read from the key named
// after it, here eth2_ipaddr. The session limit goes to -x, the client count to -N and the pool to
// -R.
TEST(PppoeServerArgv, AddressByInterface) {
  auto words = [](const Keys &k) { return join(render_pppoeserver_argv(config_of(k)).argv); };
  EXPECT_EQ(words({}),
            "pppoe-server -k -I br0 -L 192.168.1.1 -i -x 1 -N 10 -R 192.168.1.100 -X "
            "/var/run/pppoeserver.pid -O /tmp/pppoeserver/pppoe-server-options");
  // 41 is the length of the expected text, so the two have to change together.
  EXPECT_EQ(words({{"pppoeserver_interface", "eth2"}, {"eth2_ipaddr", "10.9.0.1"}}).substr(0, 41),
            "pppoe-server -k -I eth2 -L 10.9.0.1 -i -x");
  EXPECT_EQ(words({{"pppoeserver_interface", "eth2"}}), "");  // eth2 has no address
  // A bad client count gives no command at all, rather than one that runs without its limit.
  EXPECT_EQ(words({{"pppoeserver_clcount", "10 -q /tmp/x"}}), "");
}

TEST(PppoeSessions, WholeFieldMatches) {
  // The fields are seconds, sent, received and name, with two tabs between them. The names are
  // picked to catch loose matching: "1" is a prefix of "11", "ann lee" has a space, and ".*" is a
  // pattern.
  const std::string db =
      "10\t\t100\t\t1000\t\t1\n"
      "20\t\t200\t\t2000\t\t11\n"
      "30\t\t300\t\t3000\t\tann lee\n"
      "40\t\t400\t\t4000\t\t.*\n";
  EXPECT_EQ(peer_totals(db, "1").sent, 100u);
  EXPECT_EQ(peer_totals(db, "ann lee").received, 3000u);
  // An unknown peer has zero totals. "ann" must not find "ann lee", nor may "." find the
  // one-letter name "1".
  EXPECT_EQ(peer_totals(db, "ann").seconds, 0u);
  EXPECT_EQ(peer_totals(db, ".").seconds, 0u);
  // "1" is replaced; "11" and the others stay.
  EXPECT_EQ(set_peer_totals(db, "1", {5, 6, 7}),
            "20\t\t200\t\t2000\t\t11\n30\t\t300\t\t3000\t\tann lee\n40\t\t400\t\t4000\t\t.*\n"
            "5\t\t6\t\t7\t\t1\n");
  // The largest 64-bit value has to come back digit for digit, so the counters must stay unsigned
  // and 64 bits wide. An empty database simply gains the row.
  EXPECT_EQ(set_peer_totals("", "new", {18446744073709551615ull, 0, 1}),
            "18446744073709551615\t\t0\t\t1\t\tnew\n");
  // Here 12 is the process number of the first session and the name of the second peer. Dropping
  // "12" must look at the first field alone and keep the second line.
  const std::string list = "12\tppp0\t192.168.1.100\t1\n123\tppp1\t192.168.1.101\t12\n";
  EXPECT_EQ(drop_session(list, "12"), "123\tppp1\t192.168.1.101\t12\n");
  EXPECT_EQ(drop_session(list, "1"), list);
  // The name has to stand at the line's start and end at a separator, so "joanne" and "annie" both
  // stay.
  EXPECT_EQ(drop_peer_lines("ann 300\njoanne 9\n9 annie\n", "ann"), "joanne 9\n9 annie\n");
  EXPECT_EQ(drop_peer_lines("ann lee\t30\nann 3\n", "ann lee"), "ann 3\n");
  // Odd characters are fine, since names are compared as plain text. Tabs and line ends are
  // refused because they separate the fields and rows of the files above, and 256 characters are
  // too many.
  EXPECT_TRUE(pppoe_peer_ok("$(reboot) *"));
  EXPECT_FALSE(pppoe_peer_ok("a\tb"));
  EXPECT_FALSE(pppoe_peer_ok("a\nb"));
  EXPECT_FALSE(pppoe_peer_ok(std::string(256, 'a')));
}

}  // namespace
