// The platform queries the firewall build relies on.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "framework/platform/store/nvram.h"
#include "network/common/fwquery.h"
#include "tests/unit/support/temp_store.h"

namespace {

// Runs the address and mode queries against a store of the test's own, where each case sets the
// keys its answer depends on.
class FirewallQuery : public TempStoreTest {};

}  // namespace

TEST_F(FirewallQuery, CompleteRangeEnd) {
  // A bare number replaces the last octet of start, so .10 with "20" gives .20, while a full
  // address is taken as it is, even from another network. Anything else gives "".
  const struct {
    const char *start, *end, *want;
  } cases[] = {
      {"192.168.1.10", "20", "192.168.1.20"},
      {"192.168.1.10", "10.0.0.9", "10.0.0.9"},
      {"192.168.1.10", "0", "192.168.1.0"},
      {"192.168.1.10", "256", ""},
      {"192.168.1.10", "2x", ""},
      {"bad", "20", ""},
      {"192.168.1.10", "", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(get_complete_ip(c.start, c.end), c.want) << c.end;
}

TEST_F(FirewallQuery, WanActiveAndGateway) {
  nvram_set("wan_proto", "dhcp");
  EXPECT_TRUE(wanactive("203.0.113.5"));
  EXPECT_FALSE(wanactive("0.0.0.0"));
  EXPECT_FALSE(wanactive(""));
  EXPECT_FALSE(wanactive("203.0.113"));
  EXPECT_FALSE(wanactive(nullptr));
  // The address that passed above now fails, so the connection type alone decides here.
  nvram_set("wan_proto", "disabled");
  EXPECT_FALSE(wanactive("203.0.113.5"));

  EXPECT_TRUE(has_gateway());  // unset: the factory mode
  nvram_set("wk_mode", "gateway");
  EXPECT_TRUE(has_gateway());
  for (const char *mode : {"router", "ospf", "bgp", "olsr"}) {
    nvram_set("wk_mode", mode);
    EXPECT_FALSE(has_gateway()) << mode;
  }
  EXPECT_FALSE(isvlan("../../etc"));
  EXPECT_FALSE(isvlan(""));
}
