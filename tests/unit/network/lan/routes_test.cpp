// The route step as {configuration, files} -> {commands, skips}: default
// routes, static route records, policy rules (the old list deleted first)
// and the DHCP client's route files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/store/config_view.h"
#include "network/lan/lan.h"
#include "network/lan/lan_internal.h"

namespace {

using Skips = std::vector<std::string>;

TEST(Routes, StaticRouteRecords) {
  const struct {
    const char *record, *commands;
  } cases[] = {
      {"10.1.0.0:255.255.0.0:192.168.1.2:0:any", "ip route add to 10.1.0.0/16 via 192.168.1.2\n"},
      {"10.2.0.0:255.255.255.0:0.0.0.0:5:br0:lab", "ip route add to 10.2.0.0/24 dev br0 metric 5\n"},
      // A default route record replaces the default route, and is added too.
      {"0.0.0.0:0.0.0.0:10.0.0.1:0:any",
       "route del default\nroute add default gw 10.0.0.1\nip route add to 0.0.0.0/0 via 10.0.0.1\n"},
      // ... but not with the table flag: it goes into its table only.
      {"0.0.0.0:0.0.0.0:10.0.0.1:0:any:t:4:::100",
       "ip route add to 0.0.0.0/0 via 10.0.0.1 table 100\n"},
      {"10.3.0.0:255.255.0.0:0.0.0.0:0:br0:x:1f:192.168.1.1:link:7:1400:1360",
       "ip route add to 10.3.0.0/16 dev br0 src 192.168.1.1 scope link table 7 mtu 1400 advmss "
       "1360\n"},
      // Option fields without their flag are not read, whatever they hold.
      {"10.4.0.0:255.255.0.0:0.0.0.0:0:br0:x:8:;reboot:-x::1400", "ip route add to 10.4.0.0/16 dev br0 mtu 1400\n"},
      {"0.0.0.0:0.0.0.0:0.0.0.0:0:any", ""},  // a default route without a gateway
  };
  for (const auto &c : cases) {
    Rendered r = render_routes(TableView{{"static_route", c.record}}, {});
    EXPECT_EQ(r.text, c.commands) << c.record;
    EXPECT_EQ(r.skipped, Skips{}) << c.record;
  }
}

// A record with a bad or missing field is skipped whole, naming the field;
// the records around it are still applied.
TEST(Routes, BadStaticRouteRecordsAreSkippedByField) {
  const struct {
    const char *record, *field;
  } cases[] = {
      {"10.0.0.0:255.255.0.0:1.2.3.4:0", "interface"},
      {"10.0.0.0:255.0.255.0:1.2.3.4:0:any", "netmask"},
      {"10.0.0.0:255.0.0.0:1.2.3.4:0:a;b", "interface"},
      {"10.0.0.0:255.0.0.0:1.2.3.4:x:any", "metric"},
      {"10.0.0.0:255.0.0.0:$(reboot):0:any", "gateway"},
      {"10.0.0.0:255.0.0.0:1.2.3.4:0:any:n:zz", "flags"},
      {"10.0.0.0:255.0.0.0:1.2.3.4:0:any:n:4:::-f", "table"},
      {"10.0.0.0:255.0.0.0:1.2.3.4:0:any:n:1:1.2.3", "source"},
  };
  for (const auto &c : cases) {
    Rendered r = render_routes(
        TableView{{"static_route", std::string("10.8.0.0:255.255.0.0:1.2.3.4:0:any ") + c.record}},
        {});
    EXPECT_EQ(r.text, "ip route add to 10.8.0.0/16 via 1.2.3.4\n") << c.record;
    EXPECT_EQ(r.skipped, Skips{"static_route: skipped record 2 (" + std::string(c.record) +
                               "): bad " + c.field});
  }
}

TEST(Routes, DefaultRoutesOfLanAndWan) {
  const struct {
    TableView config;
    const char *commands;
    Skips skips;
  } cases[] = {
      {{{"lan_gateway", "192.168.1.254"}, {"wan_gateway", "0.0.0.0"}},
       "route del default\nroute add default gw 192.168.1.254\n", {}},
      {{{"wan_proto", "dhcp"}, {"wan_gateway", "10.99.0.1"}},
       "route del default\nroute add default gw 10.99.0.1\n", {}},
      {{{"wan_proto", "pptp"}, {"wan_gateway", "10.99.0.1"}, {"pptp_get_ip", "10.5.0.1"}},
       "route del default\nroute add default gw 10.5.0.1\n", {}},
      {{{"wan_proto", "l2tp"}, {"l2tp_get_ip", "10.6.0.1"}},
       "route del default\nroute add default gw 10.6.0.1\n", {}},
      {{{"wan_proto", "disabled"}, {"wan_gateway", "10.99.0.1"}}, "", {}},
      {{{"lan_gateway", "0.0.0.0"}, {"wan_gateway", "1.2.3.4 -net"}},
       "", {"wan_gateway is not an address, ignored"}},
  };
  for (const auto &c : cases) {
    Rendered r = render_routes(c.config, {});
    EXPECT_EQ(r.text, c.commands);
    EXPECT_EQ(r.skipped, c.skips);
  }
}

TEST(Routes, PolicyRules) {
  const struct {
    const char *record, *options;
  } cases[] = {
      {"6:10.0.0.0/24:8.8.8.8", " from 10.0.0.0/24 to 8.8.8.8"},
      {"83:10.0.0.0/24::::::100", " not from 10.0.0.0/24 table 100"},
      {"8200:::::::::br0::::::eth1", " iif br0 oif eth1"},
      {"6008:::10::::::::::1000-2000:53", " priority 10 sport 1000-2000 dport 53"},
      {"1", " not"},
  };
  for (const auto &c : cases) {
    Rendered r = render_routes(TableView{{"pbr_rule", c.record}}, {});
    EXPECT_EQ(r.text, std::string("ip rule del") + c.options + "\nip rule add" + c.options + "\n")
        << c.record;
    EXPECT_EQ(r.skipped, Skips{});
  }
  // A record asking for nothing is no rule; a bad field skips the record.
  Rendered r = render_routes(TableView{{"pbr_rule", "0:10.0.0.0/24 202:10.0.0.0/24::::::::a;b"}}, {});
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.skipped, Skips{"pbr_rule: skipped record 2 (202:10.0.0.0/24::::::::a;b): bad iif"});
}

// The old list goes before the new one is applied; only "del" for it.
TEST(Routes, OldPolicyRulesDeletedFirst) {
  RouteFacts facts;
  facts.pbr_old = "6:10.0.0.0/24:8.8.8.8\n";
  Rendered r = render_routes(TableView{{"pbr_rule", "2:10.9.0.0/24"}}, facts);
  EXPECT_EQ(r.text,
            "ip rule del from 10.0.0.0/24 to 8.8.8.8\n"
            "ip rule del from 10.9.0.0/24\n"
            "ip rule add from 10.9.0.0/24\n");
}

// The DHCP server's routes are data: anything but "DEST/PREFIX GATEWAY" is
// dropped and reported, never run.
TEST(Routes, RouteFilesAreData) {
  RouteFacts facts;
  facts.udhcpstaticroutes =
      "10.20.0.0/16 192.168.9.20\n10.21.0.1/16 192.168.9.21\nsh -c reboot\n\n"
      "10.22.0.0/16 192.168.9.22; touch /tmp/ran\n0.0.0.0/0 192.168.9.1\n";
  facts.tvrouting = "10.30.0.0/16 192.168.9.30\n$(touch /tmp/ran)\n";
  Rendered r = render_routes(TableView{}, facts);
  EXPECT_EQ(r.text,
            "ip route add 10.30.0.0/16 via 192.168.9.30\n"
            "ip route add 10.20.0.0/16 via 192.168.9.20\n"
            "ip route add 0.0.0.0/0 via 192.168.9.1\n");
  const std::string tv = "/tmp/tvrouting: ignoring a line that is not a route";
  const std::string dhcp = "/tmp/udhcpstaticroutes: ignoring a line that is not a route";
  EXPECT_EQ(r.skipped, (Skips{tv, dhcp, dhcp, dhcp}));
}

TEST(Routes, RouteFileLines) {
  const struct {
    const char *line;
    bool ok;
  } cases[] = {
      {"10.0.0.0/8 192.168.0.1", true},  {"0.0.0.0/0 192.168.0.1", true},
      {"10.0.0.1/8 192.168.0.1", false}, {"10.0.0.0/33 192.168.0.1", false},
      {"10.0.0.0/8", false},             {"10.0.0.0/8 192.168.0.1 x", false},
      {"10.0.0.0/8 ;reboot", false},     {"route add -net 10.0.0.0 gw 1.2.3.4", false},
  };
  for (const auto &c : cases) {
    std::string dest, gw;
    EXPECT_EQ(parse_route_line(c.line, dest, gw), c.ok) << c.line;
  }
}

// The whole step, in its order: default routes, static routes, old rules,
// new rules, route files.
TEST(Routes, Order) {
  RouteFacts facts;
  facts.pbr_old = "2:10.7.0.0/16";
  facts.udhcpstaticroutes = "10.20.0.0/16 10.99.0.9\n";
  TableView config{{"wan_proto", "dhcp"},
                   {"wan_gateway", "10.99.0.1"},
                   {"static_route", "10.1.0.0:255.255.0.0:10.99.0.2:0:any"},
                   {"pbr_rule", "4::8.8.8.8"}};
  EXPECT_EQ(render_routes(config, facts).text,
            "route del default\nroute add default gw 10.99.0.1\n"
            "ip route add to 10.1.0.0/16 via 10.99.0.2\n"
            "ip rule del from 10.7.0.0/16\n"
            "ip rule del to 8.8.8.8\nip rule add to 8.8.8.8\n"
            "ip route add 10.20.0.0/16 via 10.99.0.9\n");
}

}  // namespace
