// The DHCP client's argument vector per configuration, and the checks of
// lease values and classless routes from a DHCP server.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "network/wan/wan.h"

namespace {

using Keys = TableView;

// The trailing pointer is optional so that most callers can use the result inline. A null pidfile
// and script stand for the main client's own paths: with both null the expected line still holds
// /var/run/udhcpc.pid and /tmp/dhcpc.
std::vector<std::string> dhcpc_argv(const Keys &keys, const char *ifname, const char *pidfile,
                                    const char *script, std::vector<std::string> *skipped = nullptr) {
  RenderedArgv r = render_dhcpc_argv(keys, DhcpcFacts{ifname, pidfile, script});
  if (skipped) *skipped = r.skipped;
  return r.argv;
}

// The blank goes in front of each word except the first, so there is none at the end to trip the
// comparison. Word boundaries do not survive: the single argument "MSFT 5.0" reads like two words
// in the joined line.
std::string joined(const std::vector<std::string> &argv) {
  std::string line;
  for (const std::string &w : argv) line += (line.empty() ? "" : " ") + w;
  return line;
}

const char kBase[] = "udhcpc -i eth1 -p /var/run/udhcpc.pid -s /tmp/dhcpc -O routes";
// Begins with a blank because it is appended straight to kBase.
const char kClassless[] = " -O msstaticroutes -O staticroutes";

// The two protocols read different keys. Under dhcp_auth the authentication and client id values
// are already hex digits and pass through unchanged, while the user class is text that gets
// encoded: "abc" becomes 616263. That is also why the client id "abc" is refused further down:
// three hex digits do not make whole bytes.
TEST(WanDhcpcArgv, MainClientTable) {
  struct Case {
    Keys keys;
    std::string tail;  // after the base (and classless options unless dhcpc_121 is 0)
  } cases[] = {
      {{{"wan_proto", "dhcp"}}, ""},
      {{{"wan_proto", "dhcp"}, {"dhcpc_121", "0"}}, "!"},
      {{{"wan_proto", "dhcp"}, {"dhcpc_vendorclass", "MSFT 5.0"}, {"dhcpc_requestip", "203.0.113.7"},
        {"wan_hostname", "gw"}},
       " -V MSFT 5.0 -r 203.0.113.7 -x hostname:gw"},
      {{{"wan_proto", "dhcp_auth"}, {"dhcp_authentication", "0a0b"}, {"dhcp_clientid", "01aabbcc"},
        {"dhcpc_vendorclass", "vc"}, {"dhcp_userclass", "abc"}},
       " -x 0x5a:0a0b -x 0x3d:01aabbcc -V vc -x 0x4d:616263"},
      // values udhcpc would refuse (and so never bring the WAN up) are left out
      {{{"wan_proto", "dhcp_auth"}, {"dhcp_authentication", "secret!"}, {"dhcp_clientid", "abc"}}, ""},
      {{{"wan_proto", "dhcp"}, {"dhcpc_requestip", "1.2.3.4;x"}, {"wan_hostname", "a b"},
        {"dhcpc_vendorclass", "v\nx"}},
       ""},
  };
  for (const Case &c : cases) {
    std::string want = kBase;
    // "!" is a marker, not expected text: that row ends at the base. An empty tail still expects
    // the classless options.
    if (c.tail != "!") want += kClassless + c.tail;
    EXPECT_EQ(joined(dhcpc_argv(c.keys, "eth1", nullptr, nullptr)), want) << c.tail;
  }
}

// "zz" is not hex and "0" is half a byte, so both options go and each leaves one note, the
// authentication one first.
TEST(WanDhcpcArgv, LeftOutOptionsAreReported) {
  std::vector<std::string> notes;
  dhcpc_argv(Keys{{"wan_proto", "dhcp_auth"}, {"dhcp_authentication", "zz"}, {"dhcp_clientid", "0"}},
             "eth1", nullptr, nullptr, &notes);
  // Fatal on purpose: notes[0] is read next and would be out of range in an empty vector.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("dhcp_authentication"), std::string::npos);
  EXPECT_EQ(notes[0].find("zz"), std::string::npos);  // never the secret itself
}

// The same keys that add -V, -r and -x for the main client are set here, yet under pppoe none of
// them appears. Under dhcp_auth the vendor class does, but the requested address and host name
// still stay out.
TEST(WanDhcpcArgv, IptvClientGetsNoMainOptions) {
  Keys keys = {{"wan_proto", "pppoe"}, {"dhcpc_vendorclass", "vc"}, {"dhcpc_requestip", "1.2.3.4"},
               {"wan_hostname", "gw"}};
  EXPECT_EQ(joined(dhcpc_argv(keys, "eth0.0008", "/var/run/udhcpc_tv.pid", "/tmp/dhcpc_tv")),
            "udhcpc -i eth0.0008 -p /var/run/udhcpc_tv.pid -s /tmp/dhcpc_tv -O routes -O msstaticroutes "
            "-O staticroutes");
  // Only the protocol changes between the two calls, so the extra "-V vc" can come from nothing
  // else.
  keys.set("wan_proto", "dhcp_auth");
  EXPECT_EQ(joined(dhcpc_argv(keys, "eth0.0008", "/var/run/udhcpc_tv.pid", "/tmp/dhcpc_tv")),
            "udhcpc -i eth0.0008 -p /var/run/udhcpc_tv.pid -s /tmp/dhcpc_tv -O routes -O msstaticroutes "
            "-O staticroutes -V vc");
}

TEST(WanLease, ValueChecks) {
  for (const char *good : {"192.0.2.1", "10.0.0.255"}) EXPECT_TRUE(lease_address_ok(good)) << good;
  // The whole string must be the address: a trailing blank, a missing octet and an octet above 255
  // all fail, not just shell characters.
  for (const char *bad : {"", "1.2.3.4 ", "1.2.3.4;touch /tmp/x", "$(touch /tmp/x)", "1.2.3", "256.1.1.1"})
    EXPECT_FALSE(lease_address_ok(bad)) << bad;
  EXPECT_TRUE(lease_netmask_ok("255.255.255.0"));
  EXPECT_FALSE(lease_netmask_ok("255.0.255.0"));
  // 4294967295 is 2^32 - 1, the largest value 32 bits can hold, and must still pass.
  for (const char *good : {"0", "3600", "4294967295"}) EXPECT_TRUE(lease_seconds_ok(good)) << good;
  for (const char *bad : {"", "-1", "3600s", "99999999999", "36 00"}) EXPECT_FALSE(lease_seconds_ok(bad)) << bad;
  // A trailing dot and a blank-separated list of several domains are both valid.
  for (const char *good : {"example.com", "isp.example.net.", "a.com b.org"})
    EXPECT_TRUE(lease_domain_ok(good)) << good;
  for (const char *bad : {"", "ex.com\nnameserver 203.0.113.66", "$(touch /tmp/x)", "a;b", "bad`x`"})
    EXPECT_FALSE(lease_domain_ok(bad)) << bad;
}

TEST(WanLease, DnsListKeepsOnlyAddresses) {
  int dropped = 0;
  EXPECT_EQ(lease_dns_list("192.0.2.53 2001:db8::53", &dropped), "192.0.2.53 2001:db8::53");
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(lease_dns_list("192.0.2.53 $(id) 198.51.100.1;x 198.51.100.1", &dropped),
            "192.0.2.53 198.51.100.1");
  EXPECT_EQ(dropped, 2);
  // A line end empties the whole result, although both addresses in the value are well formed.
  EXPECT_EQ(lease_dns_list("192.0.2.53\nnameserver 203.0.113.66", &dropped), "");
  EXPECT_EQ(dropped, 2);
}

TEST(WanLease, ExpiryIsComputedWide) {
  EXPECT_EQ(lease_expiry_text(100, 3600), "3700");
  // The sum 4298967295 is above 2^32 - 1; in 32 bits it would wrap to 3999999 and the lease would
  // seem to end before it began.
  EXPECT_EQ(lease_expiry_text(4000000, 4294967295ull), "4298967295");
}

TEST(WanLease, ClasslessRoutes) {
  std::vector<std::string> rejected;
  std::vector<LeaseRoute> routes = parse_lease_routes(
      "10.0.0.0/8 192.0.2.1 0.0.0.0/0 192.0.2.1 172.16.5.9/16 192.0.2.254", &rejected);
  EXPECT_EQ(route_file_text(routes),
            "10.0.0.0/8 192.0.2.1\n0.0.0.0/0 192.0.2.1\n172.16.0.0/16 192.0.2.254\n");
  EXPECT_TRUE(rejected.empty());
  // the list ends at the first pair that is not a route
  const char *bad[] = {"10.1.0.0/33 192.0.2.1", "10.2.0.0/16 1.2.3.4;touch$IFS/tmp/x",
                       "10.3.0.0/16", "192.0.2.1 10.4.0.0/16", "10.5.0.0/16 192.0.2.1x"};
  for (const char *tail : bad) {
    // The vector is shared by all rounds; without clearing it, a note from an earlier round could
    // satisfy the check below.
    rejected.clear();
    routes = parse_lease_routes(std::string("10.0.0.0/8 192.0.2.1 ") + tail + " 10.9.0.0/16 192.0.2.1",
                                &rejected);
    EXPECT_EQ(route_file_text(routes), "10.0.0.0/8 192.0.2.1\n") << tail;
    EXPECT_FALSE(rejected.empty()) << tail;
  }
  EXPECT_TRUE(parse_lease_routes("").empty());
}

// The lease as the event script's environment hands it over.
TEST(WanLease, ParsedFromTheEnvironment) {
  Keys env = {{"interface", "wan0"}, {"ip", "203.0.113.50"},         {"subnet", "255.255.255.0"},
              {"router", "x 203.0.113.1 203.0.113.2"},              {"dns", "192.0.2.53 $(id)"},
              {"domain", "isp.example"}, {"lease", "7200"}};
  Lease lease = parse_lease(env);
  EXPECT_EQ(lease.interface, "wan0");
  // Fatal because the optionals are dereferenced below.
  ASSERT_TRUE(lease.ip && lease.subnet && lease.router && lease.dns && lease.domain && lease.seconds);
  EXPECT_EQ(lease.ip->text(), "203.0.113.50");
  // The first word that is an address wins. The "x" before it is passed over without a note, which
  // is why only the DNS word shows up in skipped.
  EXPECT_EQ(lease.router->text(), "203.0.113.1");
  EXPECT_EQ(*lease.dns, "192.0.2.53");
  EXPECT_EQ(*lease.seconds, 7200u);
  ASSERT_EQ(lease.skipped.size(), 1u);  // the one bad DNS word, counted, not quoted
  EXPECT_EQ(lease.skipped[0].find("$(id)"), std::string::npos);

  // Three values are given and all three are refused, which makes three notes; keys that are
  // simply absent add none.
  Lease bad = parse_lease(Keys{{"interface", "wan0;x"}, {"ip", "203.0.113.50 "}, {"subnet", "255.0.255.0"}});
  // The flag tells a refused interface name from one that was never set: here the name is empty
  // but the key was there.
  EXPECT_TRUE(bad.interface_present);
  EXPECT_EQ(bad.interface, "");
  EXPECT_FALSE(bad.ip || bad.subnet || bad.router || bad.dns);
  EXPECT_EQ(bad.skipped.size(), 3u);
  EXPECT_FALSE(parse_lease(Keys{}).interface_present);
}

// With classless routes the router option does not decide the default
// route: their own default does, when they carry one.
TEST(WanLease, ClasslessDefaultDecidesTheGateway) {
  struct Case {
    Keys env;
    const char *router;
  } cases[] = {
      {{{"router", "203.0.113.1"}, {"staticroutes", "10.0.0.0/8 203.0.113.1 0.0.0.0/0 203.0.113.254"}},
       "203.0.113.254"},
      {{{"router", "203.0.113.1"}, {"msstaticroutes", "0.0.0.0/0 203.0.113.9"}}, "203.0.113.9"},
      {{{"router", "203.0.113.1"}, {"staticroutes", "10.0.0.0/8 203.0.113.7"}}, "203.0.113.1"},
      {{{"router", "203.0.113.1"}, {"staticroutes", "0.0.0.0/0 $(x)"}}, "203.0.113.1"},
      {{{"router", "203.0.113.1"}}, "203.0.113.1"},
  };
  for (const Case &c : cases) {
    Lease lease = parse_lease(c.env);
    ASSERT_TRUE(lease.router) << c.router;
    EXPECT_EQ(lease.router->text(), c.router);
  }
}

}  // namespace
