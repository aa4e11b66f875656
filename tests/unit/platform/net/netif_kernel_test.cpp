// The interface, address, bridge and route calls against the real kernel,
// checked with what `ip` and `bridge` report.  These tests change network
// interfaces, so they run only inside the sandbox (tests/system/netif_kernel.sh
// runs them there): each skips itself outside the sandbox, or when the
// network namespace had more than loopback when the first test started.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/platform/net/netif.h"
#include "network/common/wanquery.h"
#include "tests/unit/support/helpers_sandbox.h"

namespace {

// The answer is worked out once and kept, because the tests add interfaces themselves. Asked
// afresh in TearDown, this would see nt0, return false and leave the pair behind for the next
// test.
bool network_is_private() {
  static const bool result = [] {
    if (!inside_sandbox()) return false;
    for (const std::string &n : interface_names(""))
      if (n != "lo") return false;
    return true;
  }();
  return result;
}

// Returns what the command printed and drops its exit status. For a single command error messages
// are part of the text, so comparing with "" checks that ip had nothing to complain about. A
// failed popen also gives "".
std::string run(const std::string &cmd) {
  std::string out;
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Trailing newlines are cut so that /sys values compare with plain strings. A file that cannot be
// opened reads as "".
std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Under qemu-user (the cross builds' emulated runs) the bridge ioctls never
// reach the kernel: qemu answers ENOSYS, which no kernel gives for them.
#define ADD_BRIDGE_OR_SKIP(name)                                                   \
  do {                                                                             \
    int rc_ = br_add_bridge(name);                                                 \
    if (rc_ != 0 && errno == ENOSYS)                                               \
      GTEST_SKIP() << "under emulation: qemu does not pass bridge ioctls through"; \
    ASSERT_EQ(rc_, 0);                                                             \
  } while (0)

// A veth pair nt0/nt1 (veth: this kernel has no dummy devices) and a clean
// slate for the bridge, removed again after every test.
class NetifKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!network_is_private()) GTEST_SKIP() << "changes interfaces: only inside the sandbox";
    ASSERT_EQ(run("ip link add nt0 type veth peer name nt1"), "");
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after SetUp has skipped, so the check is repeated here;
    // without it the deletions would run outside the sandbox.
    if (!network_is_private()) return;
    // Deleting one end of a veth pair removes the other, so nt1 needs no command. Most tests make
    // no bridge; the errors for missing ones are ignored.
    run("ip link del nt0; ip link del ntbr; ip link del ntbr2");
  }
};

TEST_F(NetifKernel, ListsAndExistence) {
  EXPECT_TRUE(ifexists("nt0"));
  EXPECT_FALSE(ifexists("nt9"));
  EXPECT_EQ(std::to_string(ifindex_of("nt1")), read_file("/sys/class/net/nt1/ifindex"));
  EXPECT_EQ(ifindex_of("nt9"), 0);
  char buf[64];
  EXPECT_STREQ(getIfList(buf, sizeof buf, "nt"), "nt0 nt1");
  // Four bytes hold "nt0" and its terminator but not " nt1". With three bytes not even the first
  // name fits, and the result is empty instead of "nt".
  EXPECT_STREQ(getIfList(buf, 4, "nt"), "nt0") << "whole names only";
  EXPECT_STREQ(getIfList(buf, 3, "nt"), "");
  EXPECT_STREQ(getIfLists(buf, sizeof buf), "nt0 nt1") << "every interface but loopback";
  // An empty prefix matches every name, so loopback appears here although getIfLists leaves it
  // out.
  EXPECT_STREQ(getIfList(buf, sizeof buf, ""), "lo nt0 nt1");
  EXPECT_EQ(interface_names("nt1"), std::vector<std::string>{"nt1"});
  // Kernel order, whichever of the pair the kernel numbered first.
  bool nt0_first = ifindex_of("nt0") < ifindex_of("nt1");
  EXPECT_STREQ(getIfListB(buf, nullptr, 0, 1, 1), nt0_first ? "nt0 nt1" : "nt1 nt0");
  EXPECT_STREQ(getIfListB(buf, nullptr, 1, 1, 1), "") << "no bridge yet";
  ADD_BRIDGE_OR_SKIP("ntbr");
  EXPECT_STREQ(getIfListB(buf, nullptr, 1, 0, 1), "ntbr");
  // These two calls differ only in the last argument: 0 lets loopback through, 1 drops it.
  EXPECT_STREQ(getIfListB(buf, "lo", 0, 0, 0), "lo");
  EXPECT_STREQ(getIfListB(buf, "lo", 0, 0, 1), "");
}

TEST_F(NetifKernel, FlagsAddressAndNetmask) {
  ASSERT_EQ(ifconfig("nt0", IFUP, "192.0.2.1", "255.255.255.0"), 0);
  EXPECT_TRUE(ifisup("nt0"));
  std::string addr = run("ip -o -4 addr show dev nt0");
  // The netmask shows up as /24, and the broadcast address, which the call was not given, is
  // derived from address and mask.
  EXPECT_NE(addr.find("inet 192.0.2.1/24 brd 192.0.2.255"), std::string::npos) << addr;
  EXPECT_NE(run("ip -o link show nt0").find("BROADCAST,MULTICAST,UP"), std::string::npos);
  char buf[64];
  EXPECT_STREQ(getifaddr(buf, sizeof buf, "nt0", AF_INET, 0), "192.0.2.1");
  EXPECT_EQ(getifaddr(buf, 5, "nt0", AF_INET, 0), nullptr) << "does not fit";

  // A new address replaces the old one; 0.0.0.0 removes it.
  ASSERT_EQ(ifconfig("nt0", IFUP, "198.51.100.7", "255.255.255.128"), 0);
  addr = run("ip -o -4 addr show dev nt0");
  EXPECT_NE(addr.find("inet 198.51.100.7/25 brd 198.51.100.127"), std::string::npos) << addr;
  EXPECT_EQ(addr.find("192.0.2.1"), std::string::npos) << addr;
  ASSERT_EQ(ifconfig("nt0", IFUP, "0.0.0.0", "255.255.255.0"), 0);
  EXPECT_EQ(run("ip -o -4 addr show dev nt0"), "");
  EXPECT_EQ(getifaddr(buf, sizeof buf, "nt0", AF_INET, 0), nullptr);

  // Flags without IFUP take the interface down; the null address and mask ask for no address
  // change.
  ASSERT_EQ(ifconfig("nt0", 0, nullptr, nullptr), 0);
  EXPECT_FALSE(ifisup("nt0"));
  // The comma ties the match to the flag list, so that "LOWER_UP" or "state UP" cannot match.
  EXPECT_EQ(run("ip -o link show nt0").find(",UP"), std::string::npos);

  EXPECT_EQ(ifconfig("nt9", IFUP, nullptr, nullptr), -1) << "missing interface";
  EXPECT_EQ(ifconfig("nt0", IFUP, "192.0.2.300", nullptr), -1);
  EXPECT_EQ(ifconfig("nt0", IFUP, "192.0.2.1", "255.0.255.0"), -1);
}

TEST_F(NetifKernel, HardwareAddressMtuQueueLength) {
  ASSERT_EQ(set_hwaddr("nt0", "02:aa:bb:cc:dd:0e"), 0);
  EXPECT_NE(run("ip -o link show nt0").find("link/ether 02:aa:bb:cc:dd:0e"), std::string::npos);
  // 17 characters and the terminator.
  char mac[18];
  // The address comes back in capitals, although it was set in lower case.
  EXPECT_STREQ(get_hwaddr("nt0", mac), "02:AA:BB:CC:DD:0E");
  // The lowest bit of the first byte marks a group address, which an interface cannot have as its
  // own.
  EXPECT_EQ(set_hwaddr("nt0", "01:00:00:00:00:01"), -1) << "multicast address refused by the kernel";
  EXPECT_EQ(get_hwaddr("nt9", mac), nullptr);

  ASSERT_EQ(set_mtu("nt0", 1400), 0);
  EXPECT_EQ(read_file("/sys/class/net/nt0/mtu"), "1400");
  EXPECT_EQ(get_mtu("nt0"), 1400);
  // Ten bytes is below the 68 that the kernel demands of an Ethernet device.
  EXPECT_EQ(set_mtu("nt0", 10), -1);
  EXPECT_EQ(get_mtu("nt9"), -1);

  ASSERT_EQ(set_txqueuelen("nt0", 321), 0);
  // 321 is 0x141 and reads as 0x41010000 with its bytes swapped. Skipping here ends the test
  // before the remaining queue length checks; the address and MTU checks above have already run.
  if (read_file("/sys/class/net/nt0/tx_queue_len") == std::to_string(__builtin_bswap32(321)))
    GTEST_SKIP() << "under emulation: qemu swaps the bytes of the queue length for a big-endian CPU";
  EXPECT_NE(run("ip -o link show nt0").find("qlen 321"), std::string::npos);
  EXPECT_EQ(set_txqueuelen("nt0", -1), -1);
}

TEST_F(NetifKernel, AddressesBothFamilies) {
  // A veth end has carrier only while both ends are up, and IPv6 addresses do not become usable
  // without it.
  ASSERT_EQ(ifconfig("nt0", IFUP, nullptr, nullptr), 0);
  ASSERT_EQ(ifconfig("nt1", IFUP, nullptr, nullptr), 0);
  ASSERT_EQ(ip_addr_add("nt0", "10.9.8.7/16"), 0);
  ASSERT_EQ(ip_addr_add("nt0", "10.9.8.7/16"), 0) << "adding it again is not an error";
  // No prefix length is given, so this becomes a /32, as the listing below shows.
  ASSERT_EQ(ip_addr_add("nt0", "203.0.113.5"), 0);
  ASSERT_EQ(ip_addr_add("nt0", "2001:db8:1::5/64"), 0);
  std::string v4 = run("ip -o -4 addr show dev nt0");
  EXPECT_NE(v4.find("inet 10.9.8.7/16 brd 10.9.255.255"), std::string::npos) << v4;
  EXPECT_NE(v4.find("inet 203.0.113.5/32"), std::string::npos) << v4;
  EXPECT_NE(run("ip -o -6 addr show dev nt0").find("inet6 2001:db8:1::5/64"), std::string::npos);

  char cidr[19];
  EXPECT_STREQ(get_ipfrominterface("nt0", cidr), "10.9.8.7/16");
  // nt1 has no IPv4 address. This call reports that with an empty string, osl_ifaddr below with
  // -1.
  EXPECT_STREQ(get_ipfrominterface("nt1", cidr), "");
  in_addr first{};
  // With two IPv4 addresses present, the one added first is returned.
  ASSERT_EQ(osl_ifaddr("nt0", &first), 0);
  EXPECT_STREQ(inet_ntoa(first), "10.9.8.7");
  EXPECT_EQ(osl_ifaddr("nt1", &first), -1);
  std::vector<std::string> all = interface_addresses("nt0", AF_INET);
  EXPECT_EQ(all, (std::vector<std::string>{"10.9.8.7/16", "203.0.113.5/32"}));

  char buf[64];
  // Global IPv6, as it is no longer tentative with duplicate detection off.
  run("sysctl -qw net.ipv6.conf.nt0.accept_dad=0");
  // Added only after duplicate detection is off, so at least one global address is usable at once.
  // The check below accepts either of the two, since both start with 2001:db8:.
  ASSERT_EQ(ip_addr_add("nt0", "2001:db8:2::9/64"), 0);
  ASSERT_TRUE(getifaddr(buf, sizeof buf, "nt0", AF_INET6, 0)) << run("ip -6 addr show dev nt0");
  EXPECT_EQ(std::string(buf).rfind("2001:db8:", 0), 0u) << buf;
  std::string ll = run("ip -o -6 addr show dev nt0 scope link");
  // The link-local address comes from the kernel, not from this test, so it is checked only if ip
  // lists one.
  if (ll.find("fe80::") != std::string::npos) {
    ASSERT_TRUE(getifaddr(buf, sizeof buf, "nt0", AF_INET6, 1));
    EXPECT_EQ(std::string(buf).rfind("fe80::", 0), 0u) << buf;
    // With "/64" appended only a complete address matches; one that was cut short would not be
    // followed by the slash.
    EXPECT_NE(ll.find(std::string(buf) + "/64"), std::string::npos) << ll;
  }
  ASSERT_TRUE(getifaddr_any("nt0", AF_INET6, buf));

  ASSERT_EQ(ip_addr_del("nt0", "203.0.113.5/32"), 0);
  EXPECT_EQ(run("ip -o -4 addr show dev nt0").find("203.0.113.5"), std::string::npos);
  EXPECT_EQ(ip_addr_del("nt0", "203.0.113.5/32"), -1) << "already gone";

  // The family limits the flush: the IPv6 addresses must survive this call, while family 0 below
  // clears both, the link-local one included.
  ASSERT_EQ(ip_addr_flush("nt0", AF_INET), 0);
  EXPECT_EQ(run("ip -o -4 addr show dev nt0"), "");
  EXPECT_NE(run("ip -o -6 addr show dev nt0").find("2001:db8:1::5"), std::string::npos)
      << "IPv6 addresses stay";
  ASSERT_EQ(ip_addr_flush("nt0", 0), 0);
  EXPECT_EQ(run("ip -o addr show dev nt0"), "");
  EXPECT_EQ(ip_addr_add("nt9", "10.0.0.1/8"), -1);
}

TEST_F(NetifKernel, Bridges) {
  ADD_BRIDGE_OR_SKIP("ntbr");
  EXPECT_EQ(br_add_bridge("ntbr"), 0) << "an existing bridge is fine";
  EXPECT_TRUE(isbridge("ntbr"));
  EXPECT_FALSE(isbridge("nt0"));
  ASSERT_EQ(br_add_interface("ntbr", "nt0"), 0);
  ASSERT_EQ(br_add_interface("ntbr", "nt1"), 0);
  // Adding a port again to its own bridge succeeds and changes nothing; adding it to a different
  // bridge fails, as tested further down.
  EXPECT_EQ(br_add_interface("ntbr", "nt0"), 0) << "already a port";
  EXPECT_EQ(getbridge("nt0"), "ntbr");
  EXPECT_EQ(bridge_ports("ntbr"), (std::vector<std::string>{"nt0", "nt1"}));
  std::string links = run("bridge -o link show dev nt0");
  // ip and bridge write a veth end as name@peer.
  EXPECT_NE(links.find("nt0@nt1: "), std::string::npos) << links;
  EXPECT_NE(links.find(" master ntbr "), std::string::npos) << links;

  // STP has to be on before the forward delay checks: the kernel enforces the range of that value
  // only while STP runs.
  EXPECT_EQ(br_set_stp_state("ntbr", 1), 0);
  EXPECT_EQ(read_file("/sys/class/net/ntbr/bridge/stp_state"), "1");
  EXPECT_EQ(br_set_bridge_forward_delay("ntbr", 4), 0);
  // The call takes seconds and /sys shows hundredths of a second: 4 becomes 400, and the maximum
  // age of 12 becomes 1200. Priority is not scaled.
  EXPECT_EQ(read_file("/sys/class/net/ntbr/bridge/forward_delay"), "400");
  // The shortest delay with STP on is 2 seconds.
  EXPECT_EQ(br_set_bridge_forward_delay("ntbr", 1), -1) << "out of range with STP on";
  EXPECT_EQ(br_set_bridge_max_age("ntbr", 12), 0);
  EXPECT_EQ(read_file("/sys/class/net/ntbr/bridge/max_age"), "1200");
  EXPECT_EQ(br_set_bridge_prio("ntbr", 4096), 0);
  EXPECT_EQ(read_file("/sys/class/net/ntbr/bridge/priority"), "4096");
  EXPECT_EQ(br_set_stp_state("ntbr", 0), 0);
  EXPECT_EQ(read_file("/sys/class/net/ntbr/bridge/stp_state"), "0");

  EXPECT_EQ(br_set_port_prio("ntbr", "nt0", 5), 0);
  EXPECT_EQ(read_file("/sys/class/net/nt0/brport/priority"), "5");
  EXPECT_EQ(br_set_path_cost("ntbr", "nt0", 250), 0);
  EXPECT_EQ(read_file("/sys/class/net/nt0/brport/path_cost"), "250");
  EXPECT_EQ(br_set_port_hairpin("ntbr", "nt1", 1), 0);
  EXPECT_NE(run("bridge -d link show dev nt1").find("hairpin on"), std::string::npos);
  EXPECT_EQ(br_set_port_stp("ntbr", "nt1", 1), 0);
  // Asking for STP to be off on a single port is an error, not silently ignored.
  EXPECT_EQ(br_set_port_stp("ntbr", "nt1", 0), -1);

  // Port settings only for a port of that very bridge.
  ADD_BRIDGE_OR_SKIP("ntbr2");
  // nt0 is a port, but of ntbr. The call must fail on the mismatch, and reading the priority again
  // shows that the 5 set earlier is still there.
  EXPECT_EQ(br_set_port_prio("ntbr2", "nt0", 3), -1);
  EXPECT_EQ(read_file("/sys/class/net/nt0/brport/priority"), "5");
  EXPECT_EQ(br_add_interface("ntbr2", "nt0"), -1) << "a port of another bridge";
  EXPECT_EQ(br_set_stp_state("nt0", 1), -1) << "not a bridge";

  ASSERT_EQ(br_del_interface("ntbr", "nt1"), 0);
  EXPECT_EQ(getbridge("nt1"), "");
  EXPECT_EQ(br_del_interface("ntbr", "nt1"), -1);
  // The kernel refuses to delete a bridge that is up, so bringing it up here makes br_del_bridge
  // take it down itself.
  ASSERT_EQ(ifconfig("ntbr", IFUP, nullptr, nullptr), 0);
  ASSERT_EQ(br_del_bridge("ntbr"), 0) << "a bridge that is up is taken down first";
  EXPECT_FALSE(ifexists("ntbr"));
  // nt0 was still a port when the bridge went away; it has to be released with it.
  EXPECT_EQ(getbridge("nt0"), "");
  EXPECT_EQ(br_del_bridge("ntbr"), -1);
}

TEST_F(NetifKernel, Routes) {
  ASSERT_EQ(ifconfig("nt0", IFUP, "192.0.2.1", "255.255.255.0"), 0);
  ASSERT_EQ(ifconfig("nt1", IFUP, nullptr, nullptr), 0);
  ASSERT_EQ(route_add("nt0", 0, "0.0.0.0", "192.0.2.254", "0.0.0.0"), 0);
  ASSERT_EQ(route_add("nt0", 5, "198.51.100.0", "192.0.2.253", "255.255.255.0"), 0);
  ASSERT_EQ(route_add("nt1", 0, "203.0.113.0", "0.0.0.0", "255.255.255.128"), 0);
  ASSERT_EQ(route_add("nt1", 0, "203.0.113.200", "", "255.255.255.255"), 0);
  // A null mask stands for 255.255.255.255.
  ASSERT_EQ(route_add("nt0", 2, "192.0.2.99", nullptr, nullptr), 0) << "host route by default";
  std::string routes = run("ip -4 route show");
  // The space and newline at the end of each string belong to the match: they prove that nothing
  // follows, such as a metric on the default route.
  for (const char *want : {"default via 192.0.2.254 dev nt0 \n",
                           "198.51.100.0/24 via 192.0.2.253 dev nt0 metric 5 \n",
                           "203.0.113.0/25 dev nt1 scope link \n",
                           "203.0.113.200 dev nt1 scope link \n",
                           "192.0.2.99 dev nt0 scope link metric 2 \n"})
    EXPECT_NE(routes.find(want), std::string::npos) << want << " in\n" << routes;

  EXPECT_EQ(route_add("nt0", 0, "0.0.0.0", "192.0.2.254", "0.0.0.0"), -1) << "exists";
  // The default route does not help here: a gateway has to be directly reachable on the link.
  EXPECT_EQ(route_add("nt0", 0, "10.0.0.0", "172.16.0.1", "255.0.0.0"), -1) << "gateway unreachable";
  EXPECT_EQ(route_add("nt0", 0, "10.0.0.1", "", "255.0.0.0"), -1) << "host bits set";
  EXPECT_EQ(route_add("nt9", 0, "10.0.0.0", "", "255.0.0.0"), -1);
  EXPECT_EQ(route_add("nt0", 0, "", nullptr, "255.255.255.255"), -1) << "unset destination";
  // A null destination means the default route, while the empty string above is refused, so an
  // unset value cannot become a default route by accident. Metric 7 lets this route stand beside
  // the default route that already exists.
  EXPECT_EQ(route_add("nt0", 7, nullptr, "192.0.2.254", nullptr), 0) << "no destination: default";
  EXPECT_NE(run("ip -4 route show").find("default via 192.0.2.254 dev nt0 metric 7"),
            std::string::npos);
  ASSERT_EQ(route_del("nt0", 7, nullptr, nullptr, nullptr), 0);

  // Metric 0 in a deletion matches any metric; no interface matches any.
  ASSERT_EQ(route_del("nt0", 0, "198.51.100.0", "192.0.2.253", "255.255.255.0"), 0);
  // This route belongs to nt1; it is found by destination and mask alone.
  ASSERT_EQ(route_del(nullptr, 0, "203.0.113.0", nullptr, "255.255.255.128"), 0);
  ASSERT_EQ(route_del("any", 0, "0.0.0.0", "0.0.0.0", "0.0.0.0"), 0);
  ASSERT_EQ(route_del("nt1", 0, "203.0.113.200", "", "255.255.255.255"), 0);
  // The route has metric 2. Only 0 matches every metric, so 3 finds nothing.
  EXPECT_EQ(route_del("nt0", 3, "192.0.2.99", "", "255.255.255.255"), -1) << "other metric";
  ASSERT_EQ(route_del("nt0", 2, "192.0.2.99", "", "255.255.255.255"), 0);
  EXPECT_EQ(route_del("nt0", 0, "0.0.0.0", "192.0.2.254", "0.0.0.0"), -1) << "already gone";
  // The comparison is with the whole table: all that may remain is the route the kernel made for
  // the address of nt0.
  EXPECT_EQ(run("ip -4 route show"), "192.0.2.0/24 dev nt0 proto kernel scope link src 192.0.2.1 \n");
}

// The calls that change something refuse hostile names and values before
// the kernel sees them: nothing of that name appears.
TEST_F(NetifKernel, HostileInputChangesNothing) {
  // Shell syntax, a newline, a path, a leading dash, an empty name, and one of 16 characters where
  // Linux allows 15.
  const char *names[] = {"nt;id", "nt0\n", "$(id)", "../nt0", "-nt", "abcdefghijklmnop", ""};
  // Links, addresses and routes are recorded as text and compared in full at the end, so a change
  // to an existing interface shows up as well as a new one.
  std::string before = run("ip -o link show; ip -o addr show; ip route show");
  for (const char *n : names) {
    EXPECT_EQ(br_add_bridge(n), -1) << n;
    EXPECT_EQ(br_add_interface(n, "nt0"), -1) << n;
    EXPECT_EQ(br_add_interface("ntbr", n), -1) << n;
    EXPECT_EQ(br_set_stp_state(n, 1), -1) << n;
    EXPECT_EQ(br_set_port_prio("ntbr", n, 1), -1) << n;
    EXPECT_EQ(ifconfig(n, IFUP, "192.0.2.1", "255.255.255.0"), -1) << n;
    EXPECT_EQ(set_mtu(n, 1400), -1) << n;
    EXPECT_EQ(set_hwaddr(n, "02:00:00:00:00:01"), -1) << n;
    EXPECT_EQ(set_txqueuelen(n, 5), -1) << n;
    EXPECT_EQ(ip_addr_add(n, "192.0.2.1/24"), -1) << n;
    EXPECT_EQ(ip_addr_flush(n, 0), -1) << n;
    EXPECT_EQ(route_add(n, 0, "192.0.2.0", "", "255.255.255.0"), -1) << n;
  }
  // Extra words after the address, prefix lengths one too large for each family, a trailing
  // newline and an octet with a leading zero.
  for (const char *v : {"192.0.2.1/24 dev nt1", "192.0.2.1/33", "2001:db8::1/129", "192.0.2.1\n",
                        "010.0.0.1/8"})
    EXPECT_EQ(ip_addr_add("nt0", v), -1) << v;
  EXPECT_EQ(set_hwaddr("nt0", "02:00:00:00:00:01\n"), -1);
  EXPECT_EQ(ifconfig("nt0", IFUP, "192.0.2.1;reboot", nullptr), -1);
  EXPECT_EQ(route_add("nt0", 0, "192.0.2.0 ", "", "255.255.255.0"), -1);
  EXPECT_EQ(route_add("nt0", 0, "192.0.2.0", "192.0.2.1\n", "255.255.255.0"), -1);
  EXPECT_EQ(route_add("nt0", 0, "192.0.2.0", "", "255.0.255.0"), -1);
  EXPECT_EQ(run("ip -o link show; ip -o addr show; ip route show"), before);
}

// Leaves a small network in place for the shell half of the test to check
// with `ip -j` and `bridge -j` (tests/system/netif_kernel.sh).
TEST(NetifKernelLeave, BuildsTopologyForShellChecks) {
  if (!network_is_private()) GTEST_SKIP() << "changes interfaces: only inside the sandbox";
  if (!std::getenv("NETIF_LEAVE_TOPOLOGY")) GTEST_SKIP() << "only for the shell checks";
  // This test does not use the fixture, and its names differ from those TearDown deletes, so the
  // network outlives the process. A later run in the same namespace finds more than loopback and
  // skips itself.
  ASSERT_EQ(run("ip link add ntl0 type veth peer name ntl1"), "");
  ADD_BRIDGE_OR_SKIP("ntlbr");
  ASSERT_EQ(br_add_interface("ntlbr", "ntl0"), 0);
  ASSERT_EQ(br_set_port_hairpin("ntlbr", "ntl0", 1), 0);
  ASSERT_EQ(br_set_path_cost("ntlbr", "ntl0", 77), 0);
  // Set after the port has joined, so the bridge keeps this fixed address and does not follow the
  // address of its port.
  ASSERT_EQ(set_hwaddr("ntlbr", "02:11:22:33:44:55"), 0);
  ASSERT_EQ(set_mtu("ntl1", 1450), 0);
  ASSERT_EQ(set_txqueuelen("ntl1", 222), 0);
  ASSERT_EQ(ifconfig("ntl0", IFUP, nullptr, nullptr), 0);
  ASSERT_EQ(ifconfig("ntlbr", IFUP, "192.168.77.1", "255.255.255.0"), 0);
  ASSERT_EQ(ifconfig("ntl1", IFUP, "10.77.0.2", "255.255.255.252"), 0);
  ASSERT_EQ(ip_addr_add("ntlbr", "2001:db8:77::1/64"), 0);
  ASSERT_EQ(route_add("ntl1", 0, "0.0.0.0", "10.77.0.1", "0.0.0.0"), 0);
  // The gateway .50 lies in the /24 given to ntlbr above.
  ASSERT_EQ(route_add("ntlbr", 10, "172.30.0.0", "192.168.77.50", "255.255.0.0"), 0);
}

}  // namespace
