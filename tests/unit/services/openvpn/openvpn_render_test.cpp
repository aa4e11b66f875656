// The VPN's rendered files as {configuration, facts} -> {lines, skips}, and
// the policy lines as argument words: each case checks only what it is
// about.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "services/openvpn/openvpn.h"
#include "tests/unit/wireless/lines.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// The case's keys are set after the base, so a key found in both ends up with the case's value:
// {"openvpncl_tuntap", "tap"} over kClient turns "dev tun1" into "dev tap1".
TableView view(const Keys &base, const Keys &keys) {
  TableView v;
  for (const auto &kv : base) v.set(kv.first, kv.second);
  for (const auto &kv : keys) v.set(kv.first, kv.second);
  return v;
}

// Lines are looked up one by one, so neither their order nor a line that is in no list matters
// here. A missing line prints the whole text, as only that shows what was written instead.
void expect_lines(const char *name, const std::string &text,
                  const std::vector<std::string> &present, const std::vector<std::string> &absent) {
  for (const std::string &l : present)
    EXPECT_TRUE(has_line(text, l)) << name << ": " << l << "\n" << text;
  for (const std::string &l : absent) EXPECT_FALSE(has_line(text, l)) << name << ": " << l;
}

// No words give "", which is how the tables say "none". The word borders are lost: {"a b"} and
// {"a", "b"} both give "a b".
std::string words_of(const std::vector<std::string> &words) {
  std::string s;
  for (const std::string &w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// Every word reaches ip(8) as an argument: a line is taken whole or not at
// all.
TEST(OpenvpnPolicy, LinesBecomeCheckedRuleWords) {
  // A row has one of three outcomes: words, nothing at all (comment or blank line), or a refusal.
  // Words may come without a match, as for "fwmark 0x10/0xff", so an empty match does not mean a
  // bad line. Where there is a match it follows iptables' own syntax: the range 1000-2000 becomes
  // 1000:2000. Good selectors do not save a line that also names an action: "table 20" and
  // "prohibit" are refused.
  const struct {
    const char *line, *words, *match;  // words "" and match "": none
    bool refused;
  } cases[] = {
      {"192.168.1.10", "from 192.168.1.10", "-s 192.168.1.10", false},
      {"192.168.1.0/24", "from 192.168.1.0/24", "-s 192.168.1.0/24", false},
      {"iif br1", "iif br1", "-i br1", false},
      {"10.0.0.1 # note", "from 10.0.0.1", "-s 10.0.0.1", false},
      {"10.0.0.1\r", "from 10.0.0.1", "-s 10.0.0.1", false},
      {"# comment", "", "", false},
      {"   ", "", "", false},
      {"from 10.1.0.0/16 to 10.2.0.0/16", "from 10.1.0.0/16 to 10.2.0.0/16", "", false},
      {"not to 192.0.2.0/24", "not to 192.0.2.0/24", "", false},
      {"fwmark 0x10/0xff", "fwmark 0x10/0xff", "", false},
      {"dport 1000-2000", "dport 1000-2000", "--dport 1000:2000", false},
      {"ipproto udp sport 53", "ipproto udp sport 53", "", false},
      {"192.168.1.300", "", "", true},
      {"10.0.0.0/33", "", "", true},
      {"10.0.0.0/0", "", "", true},
      {"10.0.0.0/", "", "", true},
      {"192.168.1.010", "", "", true},
      {"to 1.2.3.4 table 20", "", "", true},
      {"iif", "", "", true},
      {"192.168.1.10;reboot", "", "", true},
      {"iif br0;reboot", "", "", true},
      {"iif $(reboot)", "", "", true},
      {"dport 0", "", "", true},
      {"from 10.0.0.1 prohibit", "", "", true},
      {("from " + std::string(130, '1')).c_str(), "", "", true},
  };
  for (const auto &c : cases) {
    PolicyRule r = parse_policy_line(c.line);
    EXPECT_EQ(words_of(r.words), c.words) << c.line;
    EXPECT_EQ(words_of(r.match), c.match) << c.line;
    // A refusal shows in the error text alone. "# comment" also has no words, but its error must
    // stay empty, or a comment would be reported as a mistake.
    EXPECT_EQ(!r.error.empty(), c.refused) << c.line << ": " << r.error;
  }
}

// Five input lines give three rules: the comment and the blank line vanish, while the refused
// address keeps its place between the good ones. Whoever walks the list has to look at error
// before using a rule.
TEST(OpenvpnPolicy, ListKeepsTheGoodLines) {
  std::vector<PolicyRule> rules = parse_policy_list("192.168.1.10\n# c\n\n192.168.1.300\niif br1");
  // The checks below index up to rules[2], so a shorter list must end the test here.
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(words_of(rules[0].words), "from 192.168.1.10");
  // The text of a bare address gets its "from" even when the address is refused, so it differs
  // from what was typed.
  EXPECT_EQ(rules[1].text, "from 192.168.1.300");
  EXPECT_FALSE(rules[1].error.empty());
  EXPECT_EQ(words_of(rules[2].words), "iif br1");
}

// The smallest client the cases build on. A tlscip of "0" counts as no cipher: the "defaults" case
// gets no tls-client line, while "TLS-X" brings both tls-client and tls-cipher.
const Keys kClient = {{"openvpncl_tuntap", "tun"},
                      {"openvpncl_proto", "udp"},
                      {"openvpncl_remoteip", "198.51.100.2"},
                      {"openvpncl_remoteport", "1194"},
                      {"openvpncl_ca", "CA"},
                      {"openvpncl_tls_btn", "0"},
                      {"openvpncl_tlscip", "0"}};

// Protocol and fragment size work together. Plain UDP gets both fast-io and mtu-disc; UDP with
// fragment 1300 keeps fast-io but loses mtu-disc; TCP keeps mtu-disc and drops fast-io and the
// fragment line, because OpenVPN fragments over UDP only.
TEST(OpenvpnClientConf, Lines) {
  const struct {
    const char *name;
    // Set over kClient. Gaps in numbered keys are closed: dc1 and dc3 without dc2 join with a
    // single colon, and dc2 alone gets none. A further server needs its port as well, so remoteip4
    // without remoteport4 gives no remote line.
    Keys keys;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"defaults",
       {},
       {"ca /tmp/openvpncl/ca.crt", "management 127.0.0.1 16", "client", "nobind", "dev tun1",
        "proto udp", "remote 198.51.100.2 1194", "mtu-disc yes", "fast-io",
        "route-up /tmp/openvpncl/route-up.sh", "route-pre-down /tmp/openvpncl/route-down.sh"},
       {"tls-client", "disable-dco"}},
      {"data ciphers joined",
       {{"openvpncl_dc1", "AES-256-GCM"}, {"openvpncl_dc3", "CHACHA20-POLY1305"}},
       {"data-ciphers AES-256-GCM:CHACHA20-POLY1305"},
       {}},
      {"only the second data cipher",
       {{"openvpncl_dc2", "AES-128-GCM"}},
       {"data-ciphers AES-128-GCM"},
       {}},
      {"static key: no TLS at all",
       {{"openvpncl_tls_btn", "2"},
        {"openvpncl_static", "K"},
        {"openvpncl_tlscip", "TLS-X"},
        {"openvpncl_tlsauth", "T"}},
       {"secret /tmp/openvpncl/static.key"},
       {"client", "tls-client", "tls-cipher TLS-X", "ca /tmp/openvpncl/ca.crt",
        "tls-auth /tmp/openvpncl/ta.key 1"}},
      {"TLS cipher", {{"openvpncl_tlscip", "TLS-X"}}, {"tls-client", "tls-cipher TLS-X"}, {}},
      {"tls-crypt-v2",
       {{"openvpncl_tls_btn", "4"}, {"openvpncl_tlsauth", "T"}},
       {"tls-crypt-v2 /tmp/openvpncl/ta.key"},
       {}},
      {"TCP with a fragment size",
       {{"openvpncl_proto", "tcp-client"}, {"openvpncl_fragment", "1300"}},
       {"mtu-disc yes"},
       {"fragment 1300", "fast-io"}},
      {"UDP with a fragment size",
       {{"openvpncl_fragment", "1300"}, {"openvpncl_mssfix", "1"}, {"openvpncl_mtu", "1400"}},
       {"fragment 1300", "mssfix", "fast-io", "tun-mtu 1400"},
       {"mtu-disc yes"}},
      {"tap device", {{"openvpncl_tuntap", "tap"}}, {"dev tap1"}, {}},
      {"unset obfuscation and compression are off",
       {{"openvpncl_scramble", ""}, {"openvpncl_lzo", ""}},
       {},
       {"disable-dco", "comp-lzo "}},
      {"obfuscation with its password",
       {{"openvpncl_scramble", "obfuscate"}, {"openvpncl_scrmblpw", "pw"}},
       {"disable-dco", "scramble obfuscate pw"},
       {}},
      {"compression words",
       {{"openvpncl_lzo", "compress lz4-v2"}},
       {"compress lz4-v2"},
       {"comp-lzo compress lz4-v2"}},
      {"old compression", {{"openvpncl_lzo", "adaptive"}}, {"comp-lzo adaptive"}, {}},
      {"listed sources through the tunnel",
       {{"openvpncl_route", "192.168.1.10"}, {"openvpncl_spbr", "1"}},
       {"redirect-private def1", "pull-filter ignore \"redirect-gateway\""},
       {}},
      {"more servers",
       {{"openvpncl_multirem", "1"},
        {"openvpncl_randomsrv", "1"},
        {"openvpncl_remoteip3", "vpn2.example.net"},
        {"openvpncl_remoteport3", "443"},
        {"openvpncl_remoteip4", "192.0.2.9"}},
       {"server-poll-timeout 20", "remote-random", "remote vpn2.example.net 443"},
       {"remote 192.0.2.9 "}},
      {"user name and password",
       {{"openvpncl_upauth", "1"}},
       {"auth-user-pass /tmp/openvpncl/credentials"},
       {}},
  };
  for (const auto &c : cases) {
    // Only the text is compared; what a case leaves out and logs goes unchecked here.
    expect_lines(c.name, render_client_conf(view(kClient, c.keys)).text, c.present, c.absent);
  }
}

// A value that is not one word of its kind would be an option line of its
// own: it is left out and logged.
TEST(OpenvpnClientConf, HostileValuesLeftOut) {
  // Each value is bad in its own way: a line end, a space inside a single word, or a quote. With
  // the line end kept, the protocol would add "up /bin/sh", a command OpenVPN runs when the tunnel
  // comes up.
  Rendered r = render_client_conf(view(kClient, {{"openvpncl_proto", "udp\nup /bin/sh"},
                                                 {"openvpncl_remoteip", "a b"},
                                                 {"openvpncl_cipher", "AES\"x"},
                                                 {"openvpncl_mtu", "1400 x"},
                                                 {"openvpncl_lzo", "yes\nup /x"},
                                                 {"openvpncl_scramble", "xor k"}}));
  // The search starts at a line end because the normal "route-up /tmp/..." line contains "up "
  // too.
  EXPECT_EQ(r.text.find("\nup "), std::string::npos) << r.text;
  // The good port from kClient must not survive alone: without an address the whole remote line
  // goes.
  EXPECT_EQ(r.text.find("remote "), std::string::npos);
  EXPECT_EQ(r.text.find("cipher"), std::string::npos);
  EXPECT_EQ(r.text.find("tun-mtu"), std::string::npos);
  EXPECT_EQ(r.text.find("scramble"), std::string::npos);
  // One entry for each of the six values: none is dropped silently or reported twice. This count
  // is also what covers the compression value, which has no text check of its own beyond the "up"
  // search.
  EXPECT_EQ(r.skipped.size(), 6u) << joined(r.skipped);
}

// openvpn_switch "1" asks for the generated configuration. The case that sets it to "0" gets the
// user's openvpn_config and the key file lines, but no port or server line.
const Keys kServer = {
    {"openvpn_switch", "1"},  {"openvpn_tuntap", "tun"},   {"openvpn_proto", "udp"},
    {"openvpn_port", "1194"}, {"openvpn_net", "10.8.0.0"}, {"openvpn_tunmask", "255.255.255.0"},
    {"openvpn_ca", "CA"},     {"openvpn_dupcn", "0"},      {"openvpn_proxy", "0"},
    {"openvpn_tls_btn", "0"}, {"openvpn_tlscip", "0"}};

TEST(OpenvpnServerConf, Lines) {
  const struct {
    const char *name;
    // Set over kServer. Where two keys compete, the selector wins: with openvpn_dh_btn "1" the
    // stored DH file is ignored and "dh none" is written.
    Keys keys;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"routed",
       {},
       {"ca /tmp/openvpn/ca.crt", "management 127.0.0.1 14", "port 1194", "proto udp",
        "server 10.8.0.0 255.255.255.0", "dev tun2", "tls-server", "fast-io",
        "ifconfig-pool-persist /tmp/openvpn/ip-pool 86400", "client-config-dir /tmp/openvpn/ccd"},
       {"duplicate-cn"}},
      {"no full configuration",
       {{"openvpn_switch", "0"}, {"openvpn_config", "dev tun2"}},
       {"ca /tmp/openvpn/ca.crt", "dev tun2"},
       {"port 1194", "server 10.8.0.0 255.255.255.0", "route-up /tmp/openvpn/route-up.sh"}},
      {"LAN route from address and mask",
       {{"openvpn_redirgate", "2"},
        {"lan_ipaddr", "192.168.1.1"},
        {"lan_netmask", "255.255.255.0"}},
       {"push \"route 192.168.1.0 255.255.255.0 vpn_gateway\""},
       {}},
      {"LAN route of a wider network",
       {{"openvpn_redirgate", "2"}, {"lan_ipaddr", "10.1.2.3"}, {"lan_netmask", "255.255.0.0"}},
       {"push \"route 10.1.0.0 255.255.0.0 vpn_gateway\""},
       {}},
      {"everything through the tunnel, IPv6 too",
       {{"openvpn_redirgate", "1"}, {"openvpn_v6netmask", "2001:db8:8::/64"}, {"ipv6_enable", "1"}},
       {"push \"redirect-gateway ipv6 def1\"", "server-ipv6 2001:db8:8::/64"},
       {}},
      {"bridged with a pool",
       {{"openvpn_tuntap", "tap"},
        {"openvpn_gateway", "192.168.1.1"},
        {"openvpn_mask", "255.255.255.0"},
        {"openvpn_startip", "192.168.1.200"},
        {"openvpn_endip", "192.168.1.210"}},
       {"server-bridge 192.168.1.1 255.255.255.0 192.168.1.200 192.168.1.210", "dev tap2"},
       {"dev tun2"}},
      {"bridged on the LAN's DHCP",
       {{"openvpn_tuntap", "tap"}, {"openvpn_proxy", "1"}, {"openvpn_redirgate", "1"}},
       {"server-bridge", "dev tap2"},
       {"ifconfig-pool-persist /tmp/openvpn/ip-pool 86400"}},
      {"bridged without a gateway",
       {{"openvpn_tuntap", "tap"}, {"openvpn_proxy", "1"}, {"openvpn_redirgate", "0"}},
       {"server-bridge nogw", "dev tap2"},
       {}},
      {"TCP", {{"openvpn_proto", "tcp-server"}}, {"proto tcp-server", "tcp-nodelay"}, {"fast-io"}},
      {"elliptic curves",
       {{"openvpn_dh_btn", "1"}, {"openvpn_dh", "DH"}},
       {"dh none", "ecdh-curve secp384r1"},
       {"dh /tmp/openvpn/dh.pem"}},
      {"DH file", {{"openvpn_dh_btn", "0"}, {"openvpn_dh", "DH"}}, {"dh /tmp/openvpn/dh.pem"}, {}},
      {"user names and passwords",
       {{"openvpn_enuserpass", "1"}, {"openvpn_userpassnum", "2"}},
       {"script-security 3", "username-as-common-name", "verify-client-cert optional",
        "auth-user-pass-verify /tmp/openvpn/quickAuth.sh via-env"},
       {}},
      {"static key",
       {{"openvpn_tls_btn", "2"}, {"openvpn_static", "K"}},
       {"secret /tmp/openvpn/static.key"},
       {"tls-server", "ca /tmp/openvpn/ca.crt"}},
  };
  for (const auto &c : cases) {
    expect_lines(c.name, render_server_conf(view(kServer, c.keys), ServerFacts{"eth0", false}).text,
                 c.present, c.absent);
  }
  // The second fact moves the per-client directory: false gives /tmp/openvpn/ccd in the "routed"
  // case, true gives the path under /jffs.
  Rendered jffs = render_server_conf(view(kServer, {}), ServerFacts{"eth0", true});
  EXPECT_TRUE(has_line(jffs.text, "client-config-dir /jffs/etc/openvpn/ccd"));
}

// The count is an upper limit: "3" with two pairs gives two lines, "1" gives the first, and "x"
// gives none without logging a skip. A pair splits at its first "=", so "ann=a=b" has the password
// "a=b", and "bob=" is kept with an empty one.
TEST(OpenvpnServerAuth, FirstPairsOnly) {
  const struct {
    const char *count, *pairs, *text;
    size_t skips;
  } cases[] = {
      {"2", "ann=one bob=two", "ann one\nbob two\n", 0},
      {"3", "ann=one bob=two", "ann one\nbob two\n", 0},
      {"1", "ann=one bob=two", "ann one\n", 0},
      {"2", "ann=a=b bob=", "ann a=b\nbob \n", 0},
      {"3", "noequals =nouser ann=one", "ann one\n", 2},
      {"x", "ann=one", "", 0},
  };
  for (const auto &c : cases) {
    Rendered r = render_server_auth(
        TableView{{"openvpn_userpassnum", c.count}, {"openvpn_userpass", c.pairs}});
    EXPECT_EQ(r.text, c.text) << c.pairs;
    EXPECT_EQ(r.skipped.size(), c.skips) << c.pairs;
    // In "=nouser" the part after "=" is in the password's place, and the skip messages are meant
    // for a log, so it must not turn up there.
    for (const std::string &s : r.skipped) EXPECT_EQ(s.find("nouser"), std::string::npos);
  }
}

// The NAT of the clients' network: literal, checked words, none without a
// network or a WAN interface.
TEST(OpenvpnServerScripts, NatOfTheClientsNetwork) {
  // Both switches are on, so two rules are expected: one out of the WAN interface and one out of
  // br+, which iptables reads as every interface whose name starts with br.
  TableView cfg = view(kServer, {{"openvpn_allowcnwan", "1"}, {"openvpn_allowcnlan", "1"}});
  std::string up = render_server_route_up(cfg, ServerFacts{"eth0", false}).text;
  EXPECT_TRUE(has_line(
      up, "iptables -t nat -A POSTROUTING -s 10.8.0.0/255.255.255.0 -o eth0 -j MASQUERADE"));
  EXPECT_TRUE(has_line(
      up, "iptables -t nat -A POSTROUTING -o br+ -s 10.8.0.0/255.255.255.0 -j MASQUERADE"));
  // iptables -D finds a rule by its full specification, so these words must stay the same as those
  // of the -A line. A change to one script needs the same change in the other.
  std::string down = render_server_route_down(cfg, ServerFacts{"eth0", false}).text;
  EXPECT_TRUE(has_line(down,
                       "iptables -t nat -D POSTROUTING -s 10.8.0.0/255.255.255.0 -o eth0 -j "
                       "MASQUERADE >/dev/null 2>&1"));
  EXPECT_EQ(down.find("-A POSTROUTING"), std::string::npos);

  // Both rules name the clients' network, so a bad one must remove both.
  cfg.set("openvpn_net", "10.8.0.0;reboot");
  up = render_server_route_up(cfg, ServerFacts{"eth0", false}).text;
  EXPECT_EQ(up.find("MASQUERADE"), std::string::npos) << up;
  // The good network comes back first, so that the interface is the one bad value in the next
  // render.
  cfg.set("openvpn_net", "10.8.0.0");
  // A bad WAN name costs just the rule that uses it; the br+ rule does not depend on it and stays.
  up = render_server_route_up(cfg, ServerFacts{"$(reboot)", false}).text;
  EXPECT_EQ(up.find("-o $(reboot)"), std::string::npos) << up;
  EXPECT_TRUE(has_line(
      up, "iptables -t nat -A POSTROUTING -o br+ -s 10.8.0.0/255.255.255.0 -j MASQUERADE"));
}

}  // namespace
