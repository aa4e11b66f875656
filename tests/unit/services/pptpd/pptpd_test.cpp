// The PPTP server's files as configuration -> lines: options.pptpd,
// pptpd.conf, the RADIUS client files and the connection scripts.
#include "services/pptpd/pptpd.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "tests/unit/services/expect_lines.h"

namespace {

TableView config_of(const Keys &keys) {
  return with_keys(TableView{{"pptpd_mtu", "1436"},
                             {"pptpd_mru", "1436"},
                             {"lan_ipaddr", "192.168.1.1"},
                             {"lan_netmask", "255.255.255.0"},
                             {"lan_ifname", "br0"},
                             {"pptpd_conn", "6"},
                             {"pptpd_lip", "192.168.1.1"},
                             {"pptpd_rip", "192.168.1.20-25,192.168.1.30"}},
                   keys);
}

TEST(PptpdOptions, ByConfiguration) {
  const DialinCase cases[] = {
      {"plain",
       {},
       {"198.51.100.53"},
       {"require-mschap-v2", "mppe stateless", "mtu 1436", "chap-secrets /tmp/pptpd/chap-secrets",
        "ip-down-script /tmp/pptpd/ip-down", "ms-dns 198.51.100.53"},
       {"debug", "plugin radius.so", "+ipv6", "ms-dns 192.168.1.1"}},
      // pppd's debug output carries the MS-CHAPv2 exchange.
      {"debug on request", {{"pptpd_debug", "1"}}, {}, {"debug"}, {}},
      {"forced MPPE, RADIUS, IPv6",
       {{"pptpd_forcemppe", "1"}, {"pptpd_radius", "1"}, {"ipv6_enable", "1"}},
       {},
       {"mppe required,stateless,no40,no56", "plugin radius.so", "plugin radattr.so",
        "radius-config-file /tmp/pptpd/radius/radiusclient.conf", "+ipv6"},
       {"mppe stateless"}},
      {"local DNS server and extra servers",
       {{"dnsmasq_enable", "1"}, {"pptpd_dns1", "192.0.2.53"}, {"pptpd_dns2", "bad"}},
       {"198.51.100.53"},
       {"ms-dns 192.168.1.1", "ms-dns 192.0.2.53"},
       {"ms-dns 198.51.100.53", "ms-dns bad"}},
      {"WINS unset writes nothing", {}, {}, {}, {"ms-wins", "ms-wins "}},
      {"WINS servers",
       {{"wan_wins", "0.0.0.0"}, {"pptpd_wins1", "192.168.1.5"}, {"pptpd_wins2", ""}},
       {},
       {"ms-wins 192.168.1.5"},
       {"ms-wins 0.0.0.0"}},
      {"MTU not a number",
       {{"pptpd_mtu", "1436\nplugin /tmp/x.so"}},
       {},
       {"mru 1436"},
       {"plugin /tmp/x.so", "mtu 1436"}},
  };
  for (const auto &c : cases) {
    // The DNS list is an argument and not a setting, so the cases can vary it apart from the
    // configuration.
    Rendered r = render_pptpd_options(config_of(c.keys), {c.dns});
    expect_lines(r.text, c.present, c.absent, c.name);
  }
}

// The exact text matters for the first render: it fixes the order of the lines and shows that
// address ranges pass through unchanged.
TEST(PptpdConf, RelayAndRanges) {
  EXPECT_EQ(
      render_pptpd_conf(config_of({{"pptpd_bcrelay", "1"}})).text,
      "bcrelay br0\nconnections 6\nlocalip 192.168.1.1\nremoteip 192.168.1.20-25,192.168.1.30\n");
  // rfind with position 0 tests for a prefix: without the relay, nothing may come before the
  // connections line.
  EXPECT_EQ(render_pptpd_conf(config_of({})).text.rfind("connections 6\n", 0), 0u);
  // One broken setting per round: a line end in the range, an empty local address, and a count
  // with a second word. Each empties the whole file and is logged once, so there is no
  // configuration with a part missing.
  for (const Keys &bad : {Keys{{"pptpd_rip", "192.168.1.20\noption /tmp/evil"}},
                          Keys{{"pptpd_lip", ""}}, Keys{{"pptpd_conn", "6 x"}}}) {
    Rendered r = render_pptpd_conf(config_of(bad));
    EXPECT_EQ(r.text, "") << bad[0].first;
    EXPECT_EQ(r.skipped.size(), 1u) << bad[0].first;
  }
}

// Without a port the line names the service "radius" instead of a number. Address and secret are
// separated by a tab in the servers file.
TEST(PptpdRadius, ServerPortsAndSecret) {
  const Keys on = {
      {"pptpd_radius", "1"}, {"pptpd_radserver", "192.168.1.2"}, {"pptpd_radpass", "s3cret"}};
  RadiusFiles f = render_pptpd_radius(config_of(on));
  EXPECT_TRUE(has_line(f.client_conf, "authserver 192.168.1.2:radius"));
  EXPECT_FALSE(has_line(f.client_conf, "acctserver 192.168.1.2:1813"));
  EXPECT_EQ(f.servers, "192.168.1.2\ts3cret\n");
  Keys ports = on;
  // Authentication and accounting have separate ports, and each has to land on its own line.
  ports.insert(ports.end(), {{"pptpd_radport", "1812"}, {"pptpd_acctport", "1813"}});
  f = render_pptpd_radius(config_of(ports));
  EXPECT_TRUE(has_line(f.client_conf, "authserver 192.168.1.2:1812"));
  EXPECT_TRUE(has_line(f.client_conf, "acctserver 192.168.1.2:1813"));
  Keys bad = on;
  // This second pptpd_radpass has to win over the good one already in the list. A secret with a
  // space would read as two fields, so no servers file is written.
  bad.push_back({"pptpd_radpass", "two words"});
  EXPECT_EQ(render_pptpd_radius(config_of(bad)).servers, "");
  EXPECT_EQ(
      render_pptpd_radius(config_of({{"pptpd_radius", "1"}, {"pptpd_radserver", "x"}})).servers,
      "");
}

TEST(PptpdScripts, RelayRulesUserScriptAndLimits) {
  // One setting, pptpd_ipdown_script, supplies the command expected in both scripts.
  Keys k = {{"pptpd_ipdown_script", "logger done"}, {"pptpd_radius", "1"}};
  std::string up = render_pptpd_ip_up(config_of(k)), down = render_pptpd_ip_down(config_of(k));
  EXPECT_TRUE(has_line(up,
                       "iptables -t nat -I PREROUTING -i $1 -p udp -m udp --sport 9 -j DNAT "
                       "--to-destination 192.168.1.255"));
  // The same words as in the ip-up rule with -D for -I. If they differed, iptables would not find
  // the rule and it would outlive the session.
  EXPECT_TRUE(has_line(down,
                       "iptables -t nat -D PREROUTING -i $1 -p udp -m udp --sport 9 -j DNAT "
                       "--to-destination 192.168.1.255"));
  EXPECT_TRUE(has_line(up, "logger done"));
  EXPECT_TRUE(has_line(down, "logger done"));
  EXPECT_TRUE(has_line(up, "fi"));
  EXPECT_TRUE(has_line(down, "tc qdisc del ingress dev $1"));
  // The peer's name is never read as a pattern.
  EXPECT_EQ(down.find("/^$PEERNAME"), std::string::npos) << down;
  // Without a LAN broadcast address there is no relay rule to write.
  std::string none = render_pptpd_ip_up(config_of({{"lan_netmask", ""}}));
  // An empty mask leaves no broadcast address to work out, so the rule is left out rather than
  // written without a target.
  EXPECT_EQ(none.find("DNAT"), std::string::npos) << none;
}

}  // namespace
