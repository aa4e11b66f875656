// Configuration migration at boot and the factory defaults, as tables of
// stores before and after.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework/platform/store/nvram.h"
#include "system/boot.h"
#include "system/defaults.h"
#include "system/migration.h"
#include "tests/unit/support/case_name.h"
#include "tests/unit/support/helpers_sandbox.h"
#include "tests/unit/support/temp_store.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
// Stands for a key that must not exist at all, which is a different expectation from a key with an
// empty value.
constexpr const char *kUnset = "<unset>";

// Gives each test an empty store in its own temporary directory, with helpers to fill it and to
// compare it afterwards.
class StoreTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    // A fatal assertion in the base class only returns from the base SetUp, so it has to be
    // checked here before the store is touched.
    if (HasFatalFailure()) return;
    nvram_clear();
  }
  // A background commit (nvram_async_commit runs it in a grandchild) may
  // still be writing in the directory: give it a moment to finish.
  void TearDown() override {
    // Reaps direct children until waitpid reports that none are left. A grandchild cannot be
    // waited for this way, which is why the removal below is retried.
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    std::error_code ec;
    // The comma expression removes the tree and then tests ec, so the loop goes on only while
    // removal fails: at most 100 tries with 20 ms between them, about two seconds.
    for (int i = 0; i < 100 && (std::filesystem::remove_all(root_, ec), ec); i++) usleep(20000);
    TempStoreTest::TearDown();
  }
  static void seed(const Keys &keys) {
    for (const auto &[k, v] : keys) nvram_set(k.c_str(), v.c_str());
  }
  // Only the listed keys are looked at, so a case can name just the keys it is about and ignore
  // what else the migration writes.
  static void expect(const Keys &keys, const std::string &what) {
    for (const auto &[k, v] : keys) {
      if (v == kUnset)
        EXPECT_FALSE(nvram_exists(k.c_str())) << what << ": " << k << " should be unset";
      else
        EXPECT_EQ(v, nvram_safe_get(k.c_str())) << what << ": key " << k;
    }
  }
};

struct MigrationCase {
  const char *name;
  Keys before;
  Keys after;
};

// Rows that start at nvram_ver 10 show the steps that run at each boot, since no version step
// applies; rows with a lower or no version go through the raising steps too. A renamed "ath" must
// be followed by a digit, so "athx_mode" and "athens" stay. Records are completed, not rewritten:
// "br1>ath0>1" has three of six fields and gains 0, 1 and 100, while the full br2 record is kept.
const MigrationCase migration_cases[] = {
    {"fresh store runs every step",
     {},
     {{"nvram_ver", "10"}, {"block_multicast", "1"}, {"portvlan_count", "16"},
      {"portvlanlist", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"}, {"wifi_display", "wlan0"},
      {"vlans", "0"}, {"forward_cur", "0"}, {"filter_id", "1"}, {"dist_type", "std"},
      {"auth_time", "0"}, {"hopdwell", "1000"}, {"hopseq", "0"}, {"svqos_aqd", "sfq"},
      {"port0vlans", kUnset}, {"port6vlans", kUnset}}},
    {"run-time keys are reset",
     {{"nvram_ver", "10"}, {"wan_get_dns", "1.2.3.4"}, {"forward_port7", "x"},
      {"forward_port999", "y"}, {"tod3_enabled", "1"}, {"do_reboot", "1"}, {"wl0_hwaddr", "x"},
      {"svqos_port2bw", "full"}, {"openvpn_lzo", "0"}, {"openvpncl_lzo", "1"},
      {"hopseq", "3"}, {"hopdwell", "200"}, {"svqos_aqd", "fq_codel"}},
     {{"wan_get_dns", ""}, {"forward_port7", kUnset}, {"forward_port999", kUnset},
      {"tod3_enabled", kUnset}, {"do_reboot", kUnset}, {"wl0_hwaddr", kUnset},
      {"svqos_port2bw", "FULL"}, {"openvpn_lzo", "no"}, {"openvpncl_lzo", "adaptive"},
      {"hopseq", "3"}, {"hopdwell", "200"}, {"svqos_aqd", "fq_codel"}, {"nvram_ver", "10"},
      {"block_multicast", kUnset}}},
    {"queue discipline cake becomes sfq", {{"nvram_ver", "10"}, {"svqos_aqd", "cake"}},
     {{"svqos_aqd", "sfq"}}},
    {"ath keys and words become wlan",
     {{"ath0_ssid", "My Home ath1"}, {"athx_mode", "ap"}, {"bat_ath1_ifname", "x"},
      {"lan_ifnames", "eth0 ath0 ath1.2 athens"}},
     {{"ath0_ssid", kUnset}, {"wlan0_ssid", "My Home wlan1"}, {"athx_mode", "ap"},
      {"bat_ath1_ifname", kUnset}, {"bat_wlan1_ifname", "x"},
      {"lan_ifnames", "eth0 wlan0 wlan1.2 athens"}}},
    {"ath words renamed in place, every other byte kept",
     {{"rc_startup", "#!/bin/sh\nif true; then\n    ifconfig ath0 up\n\tath1.2  x  \nfi\n"},
      {"wl_vifs", "  ath0.1 ath0.2"}},
     {{"rc_startup", "#!/bin/sh\nif true; then\n    ifconfig wlan0 up\n\twlan1.2  x  \nfi\n"},
      {"wl_vifs", "  wlan0.1 wlan0.2"}}},
    {"record lists get their interface names and missing fields",
     {{"nvram_ver", "4"}, {"bridgesif", "br1>ath0>1 br2>eth1>2>3>4>5"},
      {"vlan_tags", "ath1>5>0"}, {"static_route", "10.0.0.0:255.0.0.0:0.0.0.0:1:ath0"},
      {"mdhcpd", "ath0.1>On>100>50>3600"}},
     {{"bridgesif", "br1>wlan0>1>0>1>100 br2>eth1>2>3>4>5"}, {"vlan_tags", "wlan1>5>0"},
      {"static_route", "10.0.0.0:255.0.0.0:0.0.0.0:1:wlan0:"},
      {"mdhcpd", "wlan0.1>On>100>50>3600"}, {"nvram_ver", "10"}}},
    {"qos MAC list: short entries padded, helper entries dropped, last entry kept",
     {{"nvram_ver", "10"},
      {"svqos_macs", "00:11 100 200 user | 00:22 1 2 pppd 3 4 | 00:33 1 2 u 5 | 00:44 1 2 u |"}},
     {{"svqos_macs", "00:11 100 200 user 0 0 | 00:33 1 2 u 5 0 | 00:44 1 2 u 0 0 |"}}},
    {"qos address list keeps every entry",
     {{"nvram_ver", "10"}, {"svqos_ips", "10.0.0.1 1 2 3 4 | 10.0.0.2 5 6 |"}},
     {{"svqos_ips", "10.0.0.1 1 2 3 4 | 10.0.0.2 5 6 0 0 |"}}},
    {"a current store is not raised further",
     {{"nvram_ver", "11"}, {"port3vlans", "1 2"}},
     {{"nvram_ver", "11"}, {"port3vlans", "1 2"}, {"portvlan_count", kUnset}}},
};

class MigrationTest : public StoreTest, public ::testing::WithParamInterface<MigrationCase> {};

// One start_nvram call does the whole migration, so the expected keys are the combined result of
// its steps, not of a single one.
TEST_P(MigrationTest, BeforeAndAfter) {
  const MigrationCase &c = GetParam();
  seed(c.before);
  start_nvram();
  expect(c.after, c.name);
}

INSTANTIATE_TEST_SUITE_P(Stores, MigrationTest, ::testing::ValuesIn(migration_cases), CaseName());

// The numbers are not simply multiplied by 1000: 18, 19 and 20 move up to 19000, 20000 and 21000,
// and 21 takes 18000. The values 16, 25 and 31 keep their number, while 15 and 32 lie outside the
// converted range and pass through unchanged.
TEST(MigrationWords, PortVlanNumbersBecomeFlags) {
  EXPECT_EQ("1 2 16000 19000 18000", migrate_port_vlans("1 2 16 18 21"));
  EXPECT_EQ("20000 21000 25000 31000 32 15", migrate_port_vlans("19 20 25 31 32 15"));
  EXPECT_EQ("", migrate_port_vlans(""));
}

// Raising the version from 9 to 10 must write the store to its committed copy, which is read back
// here through a new live directory.
TEST_F(StoreTest, MigrationCommitsOnlyWhenItRaisedTheVersion) {
  seed({{"nvram_ver", "9"}, {"x", "1"}});
  start_nvram();
  // Set after the commit, so this value exists only in the live store and must be gone after the
  // reload; reading "1" proves where the data came from.
  nvram_set("x", "2");
  // A boot starts from the committed copy: the version step committed x=1.
  nvram_use_dirs_for_tests((root_ + "/live2").c_str(), (root_ + "/commit").c_str());
  EXPECT_STREQ("1", nvram_safe_get("x"));
  EXPECT_STREQ("10", nvram_safe_get("nvram_ver"));
}

// --- factory defaults -------------------------------------------------------
// restore_defaults runs the user's ".pf" scripts: only ever inside the
// sandbox (tests/system/boot_defaults.sh runs these there).
class SandboxDefaults : public StoreTest {
 protected:
  // The sandbox check comes before the store is set up, and the fixtures derived from this class
  // inherit it.
  void SetUp() override {
    REQUIRE_SANDBOX();
    StoreTest::SetUp();
  }
};

TEST_F(SandboxDefaults, RestoreDefaultsOnAnEmptyStoreLoadsEverything) {
  start_restore_defaults();
  expect({{"lan_ifname", "br0"}, {"lan_ifnames", "ixp1 wlan0 wlan1 wlan2 wlan3"},
          {"wan_ifname", "ixp0"}, {"wan_ifnames", "ixp0"}, {"lan_ipaddr", "192.168.1.1"},
          {"http_username", factory_http_username()}, {"http_passwd", factory_http_passwd()},
          {"os_version", "59171"}, {"sysup", "0"}, {"wanup", "0"}},
         "empty store");
  // Only the key's presence is checked here, not its value.
  EXPECT_TRUE(nvram_exists("router_name"));
  // No radio on this machine: defaults of second and third radios are not kept.
  EXPECT_FALSE(nvram_exists("wl1_ssid"));
  EXPECT_FALSE(nvram_exists("wl2_ssid"));
}

TEST_F(SandboxDefaults, RestoreDefaultsKeepsConfiguredKeys) {
  seed({{"router_name", "home"}, {"lan_ipaddr", "10.1.1.1"}, {"wan_ifname", "eth9"},
        {"http_username", "admin"}, {"wanup", "1"}, {"dhcp_start", "100"},
        {"probe_working", "1"}});
  start_restore_defaults();
  expect({{"router_name", "home"}, {"lan_ipaddr", "10.1.1.1"}, {"wan_ifname", "eth9"},
          {"http_username", factory_http_username()}, {"wanup", "0"},
          {"dhcp_start", "10.1.1.100"}, {"probe_working", kUnset}, {"lan_ifname", "br0"}},
         "configured store");
}

// dhcp_start before the defaults and after them: only a host number becomes
// an address in the LAN.
struct DhcpStart {
  const char *before, *after;
};
// 0 and 255 mark the edges: both are numbers but not usable hosts in the LAN's last octet, so they
// stay as they are, like text and complete addresses.
const DhcpStart kDhcpStarts[] = {{"100", "192.168.1.100"}, {"", ""},       {"0", "0"},
                                 {"255", "255"},           {"abc", "abc"}, {"192.168.1.50", "192.168.1.50"}};

class SandboxDefaultsDhcpStart : public SandboxDefaults,
                                 public ::testing::WithParamInterface<DhcpStart> {};

TEST_P(SandboxDefaultsDhcpStart, ConvertsOnlyHostNumbers) {
  const DhcpStart &c = GetParam();
  // lan_ipaddr supplies the first three octets of the converted address, so "100" becomes
  // 192.168.1.100.
  seed({{"router_name", "r"}, {"lan_ipaddr", "192.168.1.1"}, {"dhcp_start", c.before}});
  start_restore_defaults();
  EXPECT_EQ(c.after, std::string(nvram_safe_get("dhcp_start"))) << "dhcp_start '" << c.before << "'";
}

INSTANTIATE_TEST_SUITE_P(Values, SandboxDefaultsDhcpStart, ::testing::ValuesIn(kDhcpStarts));

class SandboxDefaultsRequest : public SandboxDefaults,
                               public ::testing::WithParamInterface<const char *> {};

// The key being present is not enough to ask for a restore: with "" or "0" the configured name and
// address must survive.
TEST_P(SandboxDefaultsRequest, EmptyRequestRestoresNothing) {
  const char *request = GetParam();
  seed({{"router_name", "home"}, {"lan_ipaddr", "10.1.1.1"}, {"sv_restore_defaults", request}});
  start_restore_defaults();
  expect({{"router_name", "home"}, {"lan_ipaddr", "10.1.1.1"}},
         std::string("sv_restore_defaults '") + request + "'");
}

INSTANTIATE_TEST_SUITE_P(Values, SandboxDefaultsRequest, ::testing::Values("", "0"));

}  // namespace
