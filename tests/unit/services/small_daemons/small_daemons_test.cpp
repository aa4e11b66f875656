// The small daemons' files and rules as {configuration} -> {text, skips}:
// snmpd.conf, dhcp-fwd.conf, vncrepeater.ini and the repeater's WAN rules.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "services/dhcpfwd/dhcpfwd.h"
#include "services/snmp/snmp.h"
#include "services/vncrepeater/vncrepeater.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Starts from an empty table, so a key not listed is unset: there are no defaults behind it as in
// a fixture.
TableView table(const Keys &keys) {
  TableView t;
  for (const auto &kv : keys) t.set(kv.first, kv.second);
  return t;
}

TEST(SnmpdConf, LinesOfTheSetValues) {
  // The empty sysname is the odd one out: it gets no line, and being empty is not reported as a
  // refusal either.
  Rendered r = render_snmpd_conf(table({{"snmpd_syslocation", "Attic, shelf 2"},
                                        {"snmpd_syscontact", "ops@example.net"},
                                        {"snmpd_sysname", ""},
                                        {"snmpd_rocommunity", "public"},
                                        {"snmpd_rwcommunity", "s3cret"}}));
  EXPECT_EQ(r.text,
            "syslocation Attic, shelf 2\n"
            "syscontact ops@example.net\n"
            "rocommunity public\n"
            "rwcommunity s3cret\n"
            "sysservices 9\n"
            "pass_persist .1.3.6.1.4.1.2021.255 /etc/wl_snmpd.sh\n");
  EXPECT_TRUE(r.skipped.empty());
}

// A line end would add a directive: "extend" runs a command as root.
TEST(SnmpdConf, ControlCharactersRefused) {
  // The four values cover a line feed, a carriage return, an escape and a DEL. DEL is 0x7f, above
  // the printable range, so a check for characters below 0x20 alone would let the last one
  // through.
  const char *hostile[] = {"Attic\nextend x /bin/sh -c id", "Attic\rextend x /bin/id", "public\x1b",
                           "x\x7f"};
  // Each key is tried with every value in a table of its own, so a message can only come from the
  // key being tested.
  for (const char *key : {"snmpd_syslocation", "snmpd_syscontact", "snmpd_sysname",
                          "snmpd_rocommunity", "snmpd_rwcommunity"}) {
    for (const char *value : hostile) {
      Rendered r = render_snmpd_conf(table({{key, value}}));
      // The two fixed lines must survive a refusal, and no empty directive may be left behind for
      // the refused key.
      EXPECT_EQ(r.text, "sysservices 9\npass_persist .1.3.6.1.4.1.2021.255 /etc/wl_snmpd.sh\n")
          << key;
      // An assertion rather than an expectation, because the next check reads the first entry and
      // must not run on an empty list.
      ASSERT_EQ(r.skipped.size(), 1u) << key;
      // With position 0, rfind tests whether the message starts with the text, so the key has to
      // be named first and the reason has to follow it directly.
      EXPECT_EQ(r.skipped[0].rfind(std::string(key) + ": control characters", 0), 0u);
    }
  }
}

// What snmpd would misread: a token past its 255 bytes makes the line an
// error; a community with a blank or a quote names a source and a view.
TEST(SnmpdConf, ValuesTheAgentWouldMisreadRefused) {
  // One byte over the limit of 255; the value of exactly 255 bytes at the end of the test covers
  // the other side.
  const std::string long_text(256, 'x');
  const struct {
    const char *key;
    std::string value, why;
  } cases[] = {
      {"snmpd_syslocation", long_text, "longer than 255 bytes"},
      {"snmpd_syscontact", long_text, "longer than 255 bytes"},
      {"snmpd_rocommunity", "public 10.0.0.0/8", "not one word"},
      {"snmpd_rwcommunity", "s3cret default .1.3.6.1.2.1.1", "not one word"},
      {"snmpd_rocommunity", "x\"; y", "not one word"},
      {"snmpd_rwcommunity", "'quoted'", "not one word"},
  };
  for (const auto &c : cases) {
    Rendered r = render_snmpd_conf(table({{c.key, c.value}}));
    EXPECT_EQ(r.text, "sysservices 9\npass_persist .1.3.6.1.4.1.2021.255 /etc/wl_snmpd.sh\n") << c.key;
    ASSERT_EQ(r.skipped.size(), 1u) << c.key;
    EXPECT_EQ(r.skipped[0].rfind(std::string(c.key) + ": " + c.why, 0), 0u) << r.skipped[0];
  }
  // Blanks belong in the free texts; 255 bytes still fit.
  Rendered r = render_snmpd_conf(table({{"snmpd_sysname", std::string(255, 'n')},
                                        {"snmpd_syslocation", "Rack 4, \"north\" wall"}}));
  // The same quotes and blanks that are refused in a community pass in a location, so the two
  // kinds of value need separate checks.
  EXPECT_TRUE(r.skipped.empty());
  EXPECT_NE(r.text.find("syslocation Rack 4, \"north\" wall\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// DHCP relay

TEST(DhcpFwd, RelayEntriesAmongTheCountedOnes) {
  // Collects the refusals of dhcpfwd_relays, which returns only the interface names.
  Rendered skips;
  TableView c =
      table({{"mdhcpd_count", "3"},
             {"mdhcpd", "eth1>fwd>100>50>60 eth2>On>100>50>60 e\"3>fwd eth4>fwd eth5>fwd"}});
  // A count of 3 limits the reading to the first three records. eth1 is a relay, eth2 is "On" and
  // is passed over without a message, and e"3 is refused; eth4 and eth5 are relays but lie past
  // the count.
  EXPECT_EQ(dhcpfwd_relays(c, skips), std::vector<std::string>{"eth1"});
  EXPECT_EQ(skips.skipped,
            std::vector<std::string>{"mdhcpd: skipped record 3 (e\"3>fwd): bad interface"});
  // An empty count reads as none, even though the records are still stored.
  c.set("mdhcpd_count", "");
  EXPECT_TRUE(dhcpfwd_relays(c, skips).empty());
}

TEST(DhcpFwd, ConfFile) {
  TableView c = table({{"dhcpfwd_enable", "1"},
                       {"lan_ifname", "br0"},
                       {"wan_proto", "dhcp"},
                       {"wan_ifname", "eth0"},
                       {"dhcpfwd_ip", "203.0.113.9"}});
  // The relay interfaces are handed in, not read from the table, and the last argument names the
  // wireless client, here none. With the relay enabled the LAN joins eth1 on the client side.
  Rendered r = render_dhcpfwd_conf(c, {"eth1"}, "");
  // Client interfaces carry "true false true" and the server side "false true true". Only the
  // client interfaces get a name line, so eth0 has none.
  EXPECT_EQ(r.text,
            "user\t\troot\ngroup\t\troot\nchroot\t\t/var/run/dhcp-fwd\n"
            "logfile\t\t/tmp/dhcp-fwd.log\nloglevel\t1\npidfile\t\t/var/run/dhcp-fwd.pid\n"
            "ulimit core\t0\nulimit stack\t64K\nulimit data\t32K\nulimit rss\t200K\n"
            "ulimit nproc\t0\nulimit nofile\t0\nulimit as\t0\n"
            "if\tbr0\ttrue\tfalse\ttrue\n"
            "if\teth1\ttrue\tfalse\ttrue\n"
            "if\teth0\tfalse\ttrue\ttrue\n"
            "name\tbr0\tws-c\n"
            "name\teth1\tws-c\n"
            "server\tip\t203.0.113.9\n");
  EXPECT_TRUE(r.skipped.empty());
}

// The server side: the named interface, the PPP link, the wireless client,
// the WAN interface; the LAN only with the relay on for it.
TEST(DhcpFwd, ServerSide) {
  // The cases also settle which choice wins when two apply: vlan9 is taken over the PPP link of
  // pppoe, and ppp0 over the wireless client wlan0. eth0 is left for the case where nothing else
  // fits.
  const struct {
    Keys keys;
    const char *sta, *line;
  } cases[] = {
      {{{"dhcpfwd_ifname", "vlan9"}, {"wan_proto", "pppoe"}}, "", "if\tvlan9\tfalse\ttrue\ttrue"},
      {{{"wan_proto", "pppoe_dual"}}, "wlan0", "if\tppp0\tfalse\ttrue\ttrue"},
      {{{"wan_proto", "heartbeat"}}, "", "if\tppp0\tfalse\ttrue\ttrue"},
      {{{"wan_proto", "dhcp"}}, "wlan0", "if\twlan0\tfalse\ttrue\ttrue"},
      {{{"wan_proto", "static"}}, "", "if\teth0\tfalse\ttrue\ttrue"},
  };
  for (const auto &cs : cases) {
    TableView c = table(cs.keys);
    c.set("wan_ifname", "eth0");
    c.set("lan_ifname", "br0");
    c.set("dhcpfwd_ip", "203.0.113.9");
    // dhcpfwd_enable is never set in these cases, so br0 must be missing although lan_ifname names
    // it and a relay interface is given.
    std::string text = render_dhcpfwd_conf(c, {"eth1"}, cs.sta).text;
    // The newlines on both sides make this a match of the complete line.
    EXPECT_NE(text.find(std::string("\n") + cs.line + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("br0"), std::string::npos) << text;
  }
}

TEST(DhcpFwd, RefusedValues) {
  TableView c = table({{"dhcpfwd_enable", "1"},
                       {"lan_ifname", "br0\nserver ip 6.6.6.6"},
                       {"wan_ifname", "eth0"},
                       {"dhcpfwd_ip", "203.0.113.9\nuser nobody"}});
  Rendered r = render_dhcpfwd_conf(c, {}, "");
  EXPECT_EQ(r.text.find("6.6.6.6"), std::string::npos) << r.text;
  // With its address refused the whole server line is dropped, not written with an empty or
  // shortened address.
  EXPECT_EQ(r.text.find("server"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("nobody"), std::string::npos) << r.text;
  // One message for the LAN name and one for the server address; the valid WAN interface adds
  // none.
  EXPECT_EQ(r.skipped.size(), 2u);
}

// ---------------------------------------------------------------------------
// VNC repeater

TEST(VncRepeater, WanRulesOnlyWhenAskedFor) {
  // Both switches must be "1". An empty vncr_wan counts as off, so the ports stay closed to the
  // WAN until it is set.
  const struct {
    const char *enable, *wan;
    size_t rules;
  } cases[] = {{"1", "1", 2}, {"1", "0", 0}, {"1", "", 0}, {"0", "1", 0}};
  for (const auto &c : cases) {
    // The table is a temporary that is gone after this statement, so the returned pointers must
    // not point into it. The rules still contain %i and %t as placeholders.
    std::vector<const char *> rules =
        vncrepeater_input_rules(table({{"vncr_enable", c.enable}, {"vncr_wan", c.wan}}));
    // Stops the test on a wrong count, before the two rules are read by index.
    ASSERT_EQ(rules.size(), c.rules) << c.enable << c.wan;
    if (c.rules) {
      EXPECT_STREQ(rules[0], "-p tcp -i %i --dport 5900 -j %t");
      EXPECT_STREQ(rules[1], "-p tcp -i %i --dport 5500 -j %t");
    }
  }
}

// The text takes no configuration. Its ports 5900 and 5500 are those opened by the WAN rules
// above, so a change to one has to be made in the other.
TEST(VncRepeater, Ini) {
  EXPECT_EQ(vncrepeater_ini(),
            "[general]\nviewerport=5900\nserverport=5500\nownipaddress=0.0.0.0\n"
            "maxsessions=100\nrunasuser=root\nallowedmodes=3\nlogginglevel=1\n[mode1]\n"
            "allowedmode1serverport=0\nrequirelistedserver=0\nsrvListAllow0=0.0.0.0\n[mode2]\n"
            "requirelistedid=0\n[eventinterface]\nuseeventinterface=false\n");
}

}  // namespace
