// /tmp/hosts as {configuration, extra names} -> {text, skips}.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/store/config_view.h"
#include "network/lan/lan.h"
#include "network/lan/lan_internal.h"

namespace {

// Renders the hosts text from settings plus extra names and compares it whole, so the order of the
// lines, the tabs and the final line end all count. The localhost line is expected even when no
// name is set. With both names set, wan_hostname takes the place of router_name, and a valid
// domain adds a second line for the same address.
TEST(Hosts, Text) {
  const struct {
    const char *name;
    TableView config;
    std::vector<HostName> extra;
    const char *text;
    // Wording and number are both compared. In the last case "rtr" is dropped silently as a
    // duplicate, while the name with a line end and the address with ";" add one message each.
    std::vector<std::string> skips;
  } cases[] = {
      {"no name", {{"lan_ipaddr", "192.168.1.1"}}, {}, "127.0.0.1\tlocalhost\n", {}},
      {"router name",
       {{"lan_ipaddr", "192.168.1.1"}, {"router_name", "rtr"}},
       {},
       "127.0.0.1\tlocalhost\n192.168.1.1\trtr\n",
       {}},
      {"WAN host name first, with the domain",
       {{"lan_ipaddr", "192.168.1.1"}, {"router_name", "rtr"}, {"wan_hostname", "gw"},
        {"lan_domain", "home.example"}},
       {},
       "127.0.0.1\tlocalhost\n192.168.1.1\tgw\n192.168.1.1\tgw.home.example\n",
       {}},
      {"invalid domain left out",
       {{"lan_ipaddr", "192.168.1.1"}, {"router_name", "rtr"}, {"lan_domain", "a b"}},
       {},
       "127.0.0.1\tlocalhost\n192.168.1.1\trtr\n",
       {"lan_domain is not a valid domain name, not used"}},
      {"extra names: once each, valid only",
       {{"lan_ipaddr", "192.168.1.1"}, {"router_name", "rtr"}},
       {{"nas", "192.168.1.10", true}, {"rtr", "192.168.1.11", true}, {"x\ny", "192.168.1.12", true},
        {"tv", "192.168.1.13;", true}},
       "127.0.0.1\tlocalhost\n192.168.1.1\trtr\n192.168.1.10\tnas\n",
       {"skipping invalid host entry for /tmp/hosts", "skipping invalid host entry for /tmp/hosts"}},
  };
  for (const auto &c : cases) {
    Rendered r = render_hosts(c.config, c.extra);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.skipped, c.skips) << c.name;
  }
}

}  // namespace
