// WAN face, WAN address, wireless client, DNS list and resolver files, from
// a seeded configuration store.  They write the store and /tmp/resolv.*, so
// they run only inside the sandbox (tests/system/netif_kernel.sh), where both
// are private.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/platform/net/netif.h"
#include "framework/platform/store/nvram.h"
#include "network/common/wanquery.h"
#include "tests/unit/support/helpers_sandbox.h"

namespace {

// Inside the sandbox, and asked for by the system test that runs these.
bool store_is_private() { return inside_sandbox() && std::getenv("NETIF_SANDBOX_STORE"); }

// The keys cleared before each test. Nothing restores the store afterwards, so a key that a test
// seeds has to be listed here, or its value would carry over into the next test.
const char *const kKeys[] = {
    "wan_proto",     "wan_ifname",     "pppd_pppifname", "wan_ipaddr",      "pptp_get_ip",
    "l2tp_get_ip",   "wan_dns",        "wan_get_dns",    "wan_get_dns_1",   "ipv6_enable",
    "ipv6_dns",      "ipv6_get_dns",   "wan_domain",     "wan_get_domain",  "ipv6_get_domain",
    "dnsmasq_enable", "dns_dnsmasq",   "wlan0_mode",     "wlan1_mode",      "wlan0_net_mode",
    "wlan1_net_mode", "wlan2_mode",
};

class NetifWan : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so outside the sandbox the loop below unsets nothing,
    // and gtest doesn't run the test body either.
    if (!store_is_private()) GTEST_SKIP() << "writes the store and /tmp: only inside the sandbox";
    for (const char *k : kKeys) nvram_unset(k);
  }
  // Writes just the keys given and leaves the others as they were. Tests rely on that to change
  // one setting between two calls.
  static void seed(std::initializer_list<std::pair<const char *, const char *>> kv) {
    for (const auto &p : kv) nvram_set(p.first, p.second);
  }
  // A file that can't be opened reads as "", the same as an empty one.
  static std::string read(const char *path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Selector 0 asks for IPv4 servers, 1 for both families and 2 for IPv6 alone. The addresses are
  // copied into strings before the list is freed, so the result doesn't point into it.
  static std::vector<std::string> servers(int selector) {
    dns_lists *l = get_dns_list(selector);
    std::vector<std::string> out;
    for (int i = 0; i < l->num_servers; ++i) out.emplace_back(l->dns_server[i].ip);
    free_dns_list(l);
    return out;
  }
};

// Dialled types use pppd_pppifname and fall back to ppp0 when it is empty or malformed, as with
// "ppp0;id". The others use wan_ifname and have no fallback: "eth1 up" gives "". With dhcp, a
// leftover ppp3 is ignored.
TEST_F(NetifWan, WanFaceByConnectionType) {
  struct {
    const char *proto, *wan_ifname, *pppifname, *want;
  } cases[] = {
      {"disabled", "eth1", "", "br0"},       {"dhcp", "eth1", "ppp3", "eth1"},
      {"static", "vlan2", "", "vlan2"},      {"heartbeat", "eth1", "", "eth1"},
      {"pppoe", "eth1", "", "ppp0"},         {"pppoe", "eth1", "ppp1", "ppp1"},
      {"pptp", "eth1", "ppp2", "ppp2"},      {"l2tp", "eth1", "", "ppp0"},
      {"pppoe_dual", "eth1", "", "ppp0"},    {"3g", "", "", "ppp0"},
      {"pppoe", "eth1", "ppp0;id", "ppp0"},  {"dhcp", "eth1 up", "", ""},
      {"dhcp", "", "", ""},                  {"", "eth0", "", "eth0"},
      {"dhcp", "abcdefghijklmnop", "", ""},
  };
  for (const auto &c : cases) {
    seed({{"wan_proto", c.proto}, {"wan_ifname", c.wan_ifname}, {"pppd_pppifname", c.pppifname}});
    // Sixteen bytes hold fifteen characters and the terminator, so the sixteen-letter name in the
    // last case can't fit and must give "" instead of a shortened name.
    char face[16] = "junk";
    EXPECT_STREQ(safe_get_wan_face(face), c.want) << c.proto << " " << c.wan_ifname;
  }
}

// All three address keys stay set throughout, so the result shows which one each type reads: pptp
// and l2tp their own, and disabled none at all, although wan_ipaddr holds a valid address.
TEST_F(NetifWan, WanAddressByConnectionType) {
  seed({{"wan_ipaddr", "198.51.100.7"}, {"pptp_get_ip", "10.0.0.2"}, {"l2tp_get_ip", "10.0.0.3"}});
  struct {
    const char *proto, *want;
  } cases[] = {{"dhcp", "198.51.100.7"}, {"pppoe", "198.51.100.7"}, {"pptp", "10.0.0.2"},
               {"l2tp", "10.0.0.3"},     {"disabled", "0.0.0.0"},    {"static", "198.51.100.7"}};
  for (const auto &c : cases) {
    nvram_set("wan_proto", c.proto);
    EXPECT_STREQ(get_wan_ipaddr(), c.want) << c.proto;
  }
  nvram_set("wan_proto", "dhcp");
  for (const char *bad : {"", "198.51.100.7\n", "198.51.100.256", "198.51.100.7 x"}) {
    nvram_set("wan_ipaddr", bad);
    EXPECT_STREQ(get_wan_ipaddr(), "0.0.0.0") << bad;
  }
}

// The first argument is how many radios to look at, counted from wlan0; the second picks the kind.
// In these cases false finds the modes sta and infra, true finds wet and apstawet, and ap matches
// neither.
TEST_F(NetifWan, WirelessClientInterfaces) {
  EXPECT_EQ(wireless_client_ifname(2, false), nullptr);
  seed({{"wlan0_mode", "ap"}, {"wlan1_mode", "sta"}, {"wlan2_mode", "wet"}});
  EXPECT_STREQ(wireless_client_ifname(2, false), "wlan1");
  EXPECT_EQ(wireless_client_ifname(1, false), nullptr) << "only radios present count";
  EXPECT_EQ(wireless_client_ifname(2, true), nullptr);
  EXPECT_STREQ(wireless_client_ifname(3, true), "wlan2");
  nvram_set("wlan1_net_mode", "disabled");
  EXPECT_EQ(wireless_client_ifname(2, false), nullptr) << "a disabled radio is skipped";
  // wlan1 is still sta but disabled from the step above, so the client found here has to be wlan0.
  seed({{"wlan0_mode", "infra"}, {"wlan2_mode", "apstawet"}});
  EXPECT_STREQ(wireless_client_ifname(3, false), "wlan0");
  EXPECT_STREQ(wireless_client_ifname(3, true), "wlan2");
  // No radio on this machine: nothing is a client.
  EXPECT_EQ(getSTA(), nullptr);
  EXPECT_EQ(getWET(), nullptr);
}

TEST_F(NetifWan, DnsListOrderDedupeAndValidation) {
  seed({{"wan_dns", "192.0.2.53 8.8.8.8"},
        {"wan_get_dns", "8.8.8.8  198.51.100.1 bad 0.0.0.0 1.2.3.4;x 010.0.0.1"},
        {"wan_get_dns_1", "203.0.113.9"},
        {"ipv6_dns", "2001:db8::53"},
        {"ipv6_get_dns", "2001:db8::53 fe80::1%eth0 :: 2001:db8::54"}});
  using V = std::vector<std::string>;
  V v4 = {"192.0.2.53", "8.8.8.8", "198.51.100.1", "203.0.113.9"};
  EXPECT_EQ(servers(0), v4);
  EXPECT_EQ(servers(1), v4) << "IPv6 servers only with IPv6 on";
  EXPECT_EQ(servers(2), V{});
  nvram_set("ipv6_enable", "1");
  // The repeated 2001:db8::53 counts once; the address with a %eth0 zone and the unspecified
  // address :: are left out.
  V v6 = {"2001:db8::53", "2001:db8::54"};
  V both = v4;
  both.insert(both.end(), v6.begin(), v6.end());
  EXPECT_EQ(servers(0), v4);
  EXPECT_EQ(servers(1), both);
  EXPECT_EQ(servers(2), v6);

  std::string many;
  // Forty different addresses, so it is the limit and not the removal of duplicates that stops the
  // list at DNS_LIST_MAX.
  for (int i = 1; i <= 40; ++i) many += "10.0.0." + std::to_string(i) + " ";
  seed({{"wan_dns", many.c_str()}});
  EXPECT_EQ(servers(0).size(), static_cast<size_t>(DNS_LIST_MAX));
  nvram_unset("wan_dns");
  nvram_unset("wan_get_dns");
  nvram_unset("wan_get_dns_1");
  // The IPv6 server keys keep their values; with ipv6_enable unset they no longer count, and
  // selector 1 comes back empty.
  nvram_unset("ipv6_enable");
  EXPECT_EQ(servers(1), V{});
}

// The search line lists wan_domain first, then the learned domains. example.net appears in both
// and is written once, in its first place, and the trailing dot of "v6.example." is kept.
TEST_F(NetifWan, ResolverFiles) {
  seed({{"wan_dns", "192.0.2.53"},
        {"wan_get_dns", "198.51.100.1"},
        {"wan_domain", "example.net"},
        {"wan_get_domain", "isp.example example.net"},
        {"ipv6_enable", "1"},
        {"ipv6_get_dns", "2001:db8::53"},
        {"ipv6_get_domain", "v6.example."}});
  ASSERT_EQ(dns_to_resolv(), 0);
  const char *servers =
      "nameserver 192.0.2.53\nnameserver 198.51.100.1\nnameserver 2001:db8::53\n";
  EXPECT_EQ(read("/tmp/resolv.dnsmasq"), servers);
  EXPECT_EQ(read("/tmp/resolv.conf"),
            std::string("search example.net isp.example v6.example.\n") + servers);

  // Unchanged text leaves the files alone (the DNS server watches them).
  struct stat before, after;
  ASSERT_EQ(stat("/tmp/resolv.dnsmasq", &before), 0);
  ASSERT_EQ(dns_to_resolv(), 0);
  ASSERT_EQ(stat("/tmp/resolv.dnsmasq", &after), 0);
  // A new file renamed over the old one would have another inode number.
  EXPECT_EQ(before.st_ino, after.st_ino);
  // A link planted in place of a file is replaced, its target untouched.
  ASSERT_EQ(unlink("/tmp/resolv.conf"), 0);
  { std::ofstream("/tmp/netif_target") << "keep"; }
  ASSERT_EQ(symlink("/tmp/netif_target", "/tmp/resolv.conf"), 0);
  ASSERT_EQ(dns_to_resolv(), 0);
  EXPECT_EQ(read("/tmp/netif_target"), "keep");
  struct stat st;
  // lstat looks at the path itself; stat would follow a link and report the regular file behind
  // it.
  ASSERT_EQ(lstat("/tmp/resolv.conf", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // With the local DNS server answering, the router asks it.
  seed({{"dnsmasq_enable", "1"}});
  ASSERT_EQ(dns_to_resolv(), 0);
  EXPECT_EQ(read("/tmp/resolv.dnsmasq"), servers);
  EXPECT_EQ(read("/tmp/resolv.conf"),
            "search example.net isp.example v6.example.\nnameserver 127.0.0.1\n");
  // dnsmasq_enable is still 1 here, so dns_dnsmasq set to 0 is enough by itself to put the
  // upstream servers back into resolv.conf.
  seed({{"dns_dnsmasq", "0"}});
  ASSERT_EQ(dns_to_resolv(), 0);
  EXPECT_EQ(read("/tmp/resolv.conf"),
            std::string("search example.net isp.example v6.example.\n") + servers);
}

// What a hostile DHCP or PPP peer puts into the learned keys never adds a
// line: a value with a newline is dropped, bad words are skipped.
TEST_F(NetifWan, ResolverFilesRefuseHostileValues) {
  seed({{"wan_get_dns", "198.51.100.1\nnameserver 6.6.6.6"},
        {"wan_dns", "192.0.2.53 \"x\" $(reboot)"},
        {"wan_get_domain", "good.example\nnameserver 6.6.6.6"},
        {"wan_domain", "bad_domain.example ok.example ;rm"}});
  ASSERT_EQ(dns_to_resolv(), 0);
  EXPECT_EQ(read("/tmp/resolv.conf"), "search ok.example\nnameserver 192.0.2.53\n");
  EXPECT_EQ(read("/tmp/resolv.dnsmasq"), "nameserver 192.0.2.53\n");

  // Nothing usable at all: no search line, no servers.
  for (const char *k : kKeys) nvram_unset(k);
  ASSERT_EQ(dns_to_resolv(), 0);
  EXPECT_EQ(read("/tmp/resolv.conf"), "");
  EXPECT_EQ(read("/tmp/resolv.dnsmasq"), "");
}

// Leaves resolver files for the shell half to hand to dnsmasq.
TEST(NetifWanLeave, WritesResolverFilesForShellChecks) {
  if (!store_is_private() || !std::getenv("NETIF_LEAVE_TOPOLOGY"))
    GTEST_SKIP() << "only for the shell checks";
  // This test has no fixture, so it clears the keys itself. With dnsmasq_enable unset, resolv.conf
  // names the upstream servers directly.
  for (const char *k : kKeys) nvram_unset(k);
  nvram_set("wan_dns", "192.0.2.53");
  nvram_set("wan_get_dns", "198.51.100.1 192.0.2.53");
  nvram_set("ipv6_enable", "1");
  nvram_set("ipv6_get_dns", "2001:db8::35");
  nvram_set("wan_get_domain", "isp.example");
  // The files and keys are left in place on purpose, as the shell checks read them after this
  // process ends.
  ASSERT_EQ(dns_to_resolv(), 0);
}

}  // namespace
