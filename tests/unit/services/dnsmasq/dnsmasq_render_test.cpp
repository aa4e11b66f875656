// /tmp/dnsmasq.conf as {configuration, facts} -> {lines, skips}: each case
// checks only the lines it is about.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/store/config_view.h"
#include "services/dnsmasq/dnsmasq.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// GoogleTest builds a new fixture object for each test, so keys and facts changed in one case
// don't reach the next. Within one test, changes to config_ and facts_ add up, and each render
// reads their current state.
class DnsmasqRender : public ::testing::Test {
 protected:
  // The base configuration: a DHCP LAN on br0.
  DnsmasqRender() {
    // With this base the LAN range is .100 to .149: the start plus 50 addresses, both ends
    // counted. The lease maximum is 50 and the lease time 1440 minutes. Many expected lines below
    // are derived from these values, so changing one here changes them too.
    config_ = TableView{{"lan_ifname", "br0"},       {"lan_ipaddr", "192.168.1.1"},
                        {"lan_netmask", "255.255.255.0"}, {"lan_proto", "dhcp"},
                        {"dhcpfwd_enable", "0"},     {"dhcp_start", "192.168.1.100"},
                        {"dhcp_num", "50"},          {"dhcp_lease", "1440"},
                        {"dns_dnsmasq", "1"}};
    // ixp1 is present beside the LAN bridge and the WAN face, so the listen-address case only has
    // to give it an address.
    facts_.interfaces = {"br0", "ixp0", "ixp1"};
    facts_.wan_face = "ixp0";
  }
  // Lays keys over what is already there and leaves the others as they are. A test can call it
  // again between two renders to change one setting and keep the rest.
  void seed(const Keys &keys) {
    for (const auto &kv : keys) config_.set(kv.first, kv.second);
  }
  // Drops the skip list. Cases that must prove a value was reported, or that nothing was, use
  // run() instead.
  std::string render(std::vector<StaticLease> *leases = nullptr) { return run(leases).text; }
  Rendered run(std::vector<StaticLease> *leases = nullptr) {
    return render_dnsmasq_conf(config_, facts_, leases);
  }
  TableView config_;
  DnsmasqFacts facts_;
};

// Matches a whole line: the line end put before the text lets its first line match, and the one
// after the line keeps "cache-size=150" from matching "cache-size=1500". A last line without a
// line end is not found.
bool has_line(const std::string &text, const std::string &line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(DnsmasqRender, FirstLinesAndLanRange) {
  Rendered r = run();
  const std::string &conf = r.text;
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // these two lines in this order.
  EXPECT_EQ(conf.rfind("interface=br0\nresolv-file=/tmp/resolv.dnsmasq\n", 0), 0u) << conf;
  EXPECT_TRUE(has_line(conf, "dhcp-leasefile=/tmp/dnsmasq.leases"));
  EXPECT_TRUE(has_line(conf, "dhcp-lease-max=50"));
  EXPECT_TRUE(has_line(conf, "dhcp-option=br0,3,192.168.1.1"));
  EXPECT_TRUE(has_line(conf, "dhcp-range=br0,192.168.1.100,192.168.1.149,255.255.255.0,1440m"));
  // After C++ unescaping, the value is a quote, a backslash, the letter n and a quote. The
  // backslash and n reach the file as two characters, not as a line end.
  EXPECT_TRUE(has_line(conf, "dhcp-option=252,\"\\n\""));
  EXPECT_TRUE(has_line(conf, "cache-size=1500"));
  EXPECT_TRUE(has_line(conf, "dns-forward-max=150"));
  EXPECT_TRUE(r.skipped.empty());
}

// The end carries into the higher octets, but a range that would leave the
// subnet ends at its last host: dnsmasq refuses the whole file otherwise.  A
// start outside the LAN (the LAN moved to another subnet) keeps its host
// part in the LAN's subnet.
struct DhcpRange {
  Keys keys;
  // line must appear whole in the text. A null skip means that the renderer must report nothing at
  // all.
  const char *line, *skip;
};
// Joins the base configuration and its helpers with GetParam(), so a table row needs to name only
// the keys that differ from the base.
class DnsmasqRange : public DnsmasqRender, public ::testing::WithParamInterface<DhcpRange> {};

// Worked ends: 250 + 10 - 1 = 259, which carries to 2.3. That is outside a /24, so the range stops
// at .254, but inside a /16, where it stands without a report. 2 + 253 - 1 = 254 is exactly the
// last host and must not be reported. For a moved LAN the host part depends on the mask: a /24
// keeps .100, a /16 keeps 1.100, and the count of 50 then runs on from there.
const DhcpRange kDhcpRanges[] = {
    {{{"dhcp_start", "192.168.1.250"}, {"dhcp_num", "10"}},
     "dhcp-range=br0,192.168.1.250,192.168.1.254,255.255.255.0,1440m",
     "br0: range end 192.168.2.3 is outside the subnet, using 192.168.1.254"},
    {{{"lan_netmask", "255.255.0.0"}, {"dhcp_start", "192.168.1.250"}, {"dhcp_num", "10"}},
     "dhcp-range=br0,192.168.1.250,192.168.2.3,255.255.0.0,1440m", nullptr},
    {{{"dhcp_start", "192.168.1.2"}, {"dhcp_num", "253"}},
     "dhcp-range=br0,192.168.1.2,192.168.1.254,255.255.255.0,1440m", nullptr},
    {{{"lan_ipaddr", "10.0.0.1"}},
     "dhcp-range=br0,10.0.0.100,10.0.0.149,255.255.255.0,1440m",
     "dhcp_start 192.168.1.100 is outside the LAN 10.0.0.0/24, using 10.0.0.100"},
    {{{"lan_ipaddr", "10.4.0.1"}, {"lan_netmask", "255.255.0.0"}},
     "dhcp-range=br0,10.4.1.100,10.4.1.149,255.255.0.0,1440m",
     "dhcp_start 192.168.1.100 is outside the LAN 10.4.0.0/16, using 10.4.1.100"},
};

TEST_P(DnsmasqRange, StaysInTheLan) {
  const DhcpRange &c = GetParam();
  seed(c.keys);
  Rendered r = run();
  EXPECT_TRUE(has_line(r.text, c.line)) << c.line << "\n" << r.text;
  // Compares the whole list, so an extra report fails the case just as a missing one does.
  EXPECT_EQ(r.skipped, c.skip ? std::vector<std::string>{c.skip} : std::vector<std::string>{})
      << c.line;
}

INSTANTIATE_TEST_SUITE_P(Values, DnsmasqRange, ::testing::ValuesIn(kDhcpRanges));

// A number out of its range (negative counts, an int overflow, a cache the
// daemon refuses) takes its default and is reported; a count never makes
// more records than are stored.
struct OutOfRange {
  Keys keys;
  // Needs at least one entry, because the test uses the first as the label of the row in its
  // failure message.
  std::vector<const char *> lines;
  const char *skip;
};
class DnsmasqNumber : public DnsmasqRender, public ::testing::WithParamInterface<OutOfRange> {};

// The lease maximum shows which count was used. A refused dhcp_num falls back to 50, and one
// static lease makes 51. A static_leasenum of -1 becomes 0, so the stored lease is not counted and
// 50 remains. 99999999 is within its range, yet the single stored record adds just 1. The same
// holds for mdhcpd_count: one stored record of 10 addresses gives 50 + 10 = 60, while a record
// with a bad count adds nothing.
const OutOfRange kOutOfRange[] = {
    {{{"dhcp_num", "-5"}},
     {"dhcp-lease-max=50", "dhcp-range=br0,192.168.1.100,192.168.1.149,255.255.255.0,1440m"},
     "dhcp_num: \"-5\" is not a number from 1 to 16777214, using 50"},
    {{{"dhcp_num", "2147483647"}, {"static_leasenum", "1"},
      {"static_leases", "aa:bb:cc:dd:ee:01=nas=192.168.1.10="}},
     {"dhcp-lease-max=51"},
     "dhcp_num: \"2147483647\" is not a number from 1 to 16777214, using 50"},
    {{{"static_leasenum", "-1"}, {"static_leases", "aa:bb:cc:dd:ee:01=nas=192.168.1.10="}},
     {"dhcp-lease-max=50"},
     "static_leasenum: \"-1\" is not a number from 0 to 2147483647, using 0"},
    {{{"static_leasenum", "99999999"}, {"static_leases", "aa:bb:cc:dd:ee:01=nas=192.168.1.10="}},
     {"dhcp-lease-max=51", "dhcp-host=aa:bb:cc:dd:ee:01,nas,192.168.1.10,infinite"}, nullptr},
    {{{"dnsmasq_cachesize", "-1"}}, {"cache-size=1500"},
     "dnsmasq_cachesize: \"-1\" is not a number from 0 to 10000, using 1500"},
    {{{"dnsmasq_forward_max", "-1"}}, {"dns-forward-max=150"},
     "dnsmasq_forward_max: \"-1\" is not a number from 1 to 10000, using 150"},
    {{{"dhcp_lease", "1d"}}, {"dhcp-range=br0,192.168.1.100,192.168.1.149,255.255.255.0,1440m"},
     "dhcp_lease: \"1d\" is not a number from 0 to 71582788, using 1440"},
    // An empty lease time (a web page may write one) is the default: the range stays.
    {{{"dhcp_lease", ""}}, {"dhcp-range=br0,192.168.1.100,192.168.1.149,255.255.255.0,1440m"},
     nullptr},
    {{{"mdhcpd_count", "2000000000"}, {"mdhcpd", "ixp3>On>50>10>120"},
      {"ixp3_ipaddr", "10.3.0.1"}, {"ixp3_netmask", "255.255.255.0"}},
     {"dhcp-lease-max=60", "dhcp-range=ixp3,10.3.0.50,10.3.0.59,255.255.255.0,120m"}, nullptr},
    {{{"mdhcpd_count", "1"}, {"mdhcpd", "ixp3>On>50>-10>120"},
      {"ixp3_ipaddr", "10.3.0.1"}, {"ixp3_netmask", "255.255.255.0"}},
     {"dhcp-lease-max=50", "interface=br0"},
     "mdhcpd: skipped record 1 (ixp3>On>50>-10>120): bad count"},
};

TEST_P(DnsmasqNumber, OutOfRangeTakesItsDefault) {
  const OutOfRange &c = GetParam();
  seed(c.keys);
  Rendered r = run();
  // Looks for the replacement values in the text; the comparison after it makes sure that the
  // fallback was also reported, or that an accepted value was not.
  for (const char *line : c.lines) EXPECT_TRUE(has_line(r.text, line)) << line << "\n" << r.text;
  EXPECT_EQ(r.skipped, c.skip ? std::vector<std::string>{c.skip} : std::vector<std::string>{})
      << c.lines[0];
}

INSTANTIATE_TEST_SUITE_P(Values, DnsmasqNumber, ::testing::ValuesIn(kOutOfRange));

TEST_F(DnsmasqRender, StaticLeases) {
  // Five records: one with an empty lease time, which becomes infinite, one of 60 minutes, one
  // without an address, one whose MAC is not hexadecimal, and one repeating the first record's
  // address.
  seed({{"static_leasenum", "5"},
        {"static_leases",
         "aa:bb:cc:dd:ee:01=nas=192.168.1.10= aa:bb:cc:dd:ee:02=tv=192.168.1.11=60 "
         "aa:bb:cc:dd:ee:03=lonely "
         "zz:bb:cc:dd:ee:04=bad=192.168.1.12=5 aa:bb:cc:dd:ee:05=dup=192.168.1.10=5"}});
  std::vector<StaticLease> leases;
  // The vector receives the leases that were accepted, so it can be checked against the dhcp-host
  // lines of the same run.
  Rendered r = run(&leases);
  EXPECT_TRUE(has_line(r.text, "dhcp-host=aa:bb:cc:dd:ee:01,nas,192.168.1.10,infinite"));
  EXPECT_TRUE(has_line(r.text, "dhcp-host=aa:bb:cc:dd:ee:02,tv,192.168.1.11,60m"));
  EXPECT_EQ(r.text.find("lonely"), std::string::npos);
  EXPECT_EQ(r.text.find("zz:bb"), std::string::npos);
  // dnsmasq refuses a file that gives one address twice: the first keeps it.
  EXPECT_EQ(r.text.find("dup"), std::string::npos);
  // An assertion that ends the test, because the next line indexes the second element.
  ASSERT_EQ(leases.size(), 2u);
  EXPECT_EQ(leases[1].name, "tv");
  // 50 from dhcp_num plus 5 from the static records: the three skipped ones still count towards
  // the maximum.
  EXPECT_TRUE(has_line(r.text, "dhcp-lease-max=55"));
  // The order matters in this comparison. Record numbers start at 1 and count skipped records too;
  // the repeated address is reported with its MAC instead of a number.
  EXPECT_EQ(r.skipped, (std::vector<std::string>{
                           "static_leases: skipped record 3 (aa:bb:cc:dd:ee:03=lonely): bad address",
                           "static_leases: skipped record 4 (zz:bb:cc:dd:ee:04=bad=192.168.1.12=5): "
                           "bad MAC",
                           "static_leases: 192.168.1.10 is already given, lease of "
                           "aa:bb:cc:dd:ee:05 skipped"}));
}

TEST_F(DnsmasqRender, AdministratorOptionsReplaceLimitsAndComeLast) {
  // A cache-size among the administrator's lines takes out the default line for that setting
  // alone; the forward limit, which they don't mention, stays at 150.
  seed({{"dnsmasq_options", "cache-size=300\nlog-queries\n"}});
  std::string conf = render();
  EXPECT_FALSE(has_line(conf, "cache-size=1500"));
  EXPECT_TRUE(has_line(conf, "dns-forward-max=150"));
  std::string tail = "cache-size=300\nlog-queries\n";
  // Compares the end of the text byte for byte, so nothing may follow the administrator's lines.
  EXPECT_EQ(conf.substr(conf.size() - tail.size()), tail);
}

TEST_F(DnsmasqRender, DnsServersHandedOutOnlyInDhcpSection) {
  seed({{"dns_dnsmasq", "0"}});
  // The IPv6 address in the middle must drop out of the option while the two IPv4 addresses keep
  // their order.
  facts_.dns_servers = {"9.9.9.9", "2620:fe::fe", "1.1.1.1"};
  std::string conf = render();
  EXPECT_TRUE(has_line(conf, "port=0"));
  EXPECT_TRUE(has_line(conf, "dhcp-option=option:dns-server,9.9.9.9,1.1.1.1"));
  // dns_dnsmasq is still 0 from the first seed, so the missing port=0 comes from the LAN no longer
  // using DHCP.
  seed({{"lan_proto", "static"}});
  EXPECT_EQ(render().find("port=0"), std::string::npos);
}

// In client-bridge mode the upstream network's server hands out leases.
TEST_F(DnsmasqRender, NoLanDhcpInClientBridgeMode) {
  // The mode is a fact and not a key: lan_proto still says dhcp, and the fact must win over it.
  facts_.client_bridge = true;
  std::string conf = render();
  EXPECT_EQ(conf.find("dhcp-range="), std::string::npos) << conf;
  EXPECT_EQ(conf.find("dhcp-leasefile="), std::string::npos);
  EXPECT_TRUE(has_line(conf, "interface=br0"));
}

TEST_F(DnsmasqRender, ExtraServersSkipOffEntries) {
  // Both interfaces have an address and a mask, so On or Off alone decides. Had the Off record
  // counted, the maximum would be 50 + 20 + 10 = 80 instead of 60.
  seed({{"mdhcpd_count", "2"},
        {"mdhcpd", "ixp2>Off>100>20>60 ixp3>On>50>10>120"},
        {"ixp2_ipaddr", "10.2.0.1"},
        {"ixp2_netmask", "255.255.255.0"},
        {"ixp3_ipaddr", "10.3.0.1"},
        {"ixp3_netmask", "255.255.255.0"}});
  std::string conf = render();
  EXPECT_EQ(conf.rfind("interface=br0,ixp3\n", 0), 0u) << conf;
  EXPECT_TRUE(has_line(conf, "dhcp-option=ixp3,3,10.3.0.1"));
  EXPECT_TRUE(has_line(conf, "dhcp-range=ixp3,10.3.0.50,10.3.0.59,255.255.255.0,120m"));
  EXPECT_TRUE(has_line(conf, "dhcp-lease-max=60"));
  EXPECT_EQ(conf.find("ixp2"), std::string::npos);
  // An extra range is clamped to its own subnet too.
  seed({{"mdhcpd", "ixp2>Off>100>20>60 ixp3>On>250>10>120"}});
  EXPECT_TRUE(has_line(render(), "dhcp-range=ixp3,10.3.0.250,10.3.0.254,255.255.255.0,120m"));
}

TEST_F(DnsmasqRender, ListenAddressesWithPptpServer) {
  // Here the text opens with listen-address instead of interface=. The order is loopback, the LAN
  // address, the address of ixp1, then the one the administrator added.
  seed({{"pptpd_enable", "1"}, {"ixp1_ipaddr", "10.9.0.1"}, {"dnsmasq_addlisten", "10.8.0.1"}});
  EXPECT_EQ(render().rfind("listen-address=127.0.0.1,192.168.1.1,10.9.0.1,10.8.0.1\n", 0), 0u);
}

// Values from the WAN's DHCP server or the store never add a directive.
TEST_F(DnsmasqRender, HostileValuesAddNoDirective) {
  // Each of these values hides a directive behind a line end. The bad domain is dropped whole, not
  // cut at the line end, which is why no domain= line may remain at all.
  seed({{"dhcp_domain", "wan"},
        {"wan_get_domain", "isp.example\ndhcp-script=/tmp/evil"},
        {"dnsmasq_addif", "eth9\nconf-file=/tmp/x"},
        {"static_leasenum", "1"},
        {"static_leases", "aa:bb:cc:dd:ee:01=x\ndhcp-script=/tmp/y=192.168.1.9="}});
  facts_.dns_servers = {"1.2.3.4\nserver=/x/"};
  std::string conf = render();
  EXPECT_EQ(conf.find("dhcp-script"), std::string::npos) << conf;
  EXPECT_EQ(conf.find("conf-file=/tmp"), std::string::npos);
  EXPECT_EQ(conf.find("domain="), std::string::npos);
  // With a clean value the domain line appears, which proves that its absence above came from the
  // value and not from dhcp_domain.
  seed({{"wan_get_domain", "isp.example"}});
  EXPECT_TRUE(has_line(render(), "domain=isp.example"));
}

TEST_F(DnsmasqRender, LocallyAnsweredNames) {
  seed({{"dns_redirectdot", "1"}, {"dnsmasq_ms_telemetry", "1"}});
  std::string conf = render();
  EXPECT_TRUE(has_line(conf, "address=/use-application-dns.net/mask.icloud.com/mask-h2.icloud.com/"));
  EXPECT_TRUE(has_line(conf, "server=/alpha.telemetry.microsoft.com/"));
  // In dnsmasq a # in place of the domain matches any name, so such a line would reach far beyond
  // the listed names.
  EXPECT_EQ(conf.find("server=/#"), std::string::npos);
}

}  // namespace
