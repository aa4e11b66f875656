// The completion's and the teardown's fixed sequences, against the order
// they must have (literal names here, the functions checked where the step
// is a direct call).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firewall/firewall.h"
#include "framework/service_ops.h"
#include "network/ipv6/ipv6.h"
#include "network/wan/duallink.h"
#include "network/wan/igmprt.h"
#include "network/wan/ppp.h"
#include "network/wan/wan.h"
#include "network/wan/wan_internal.h"
#include "services/ddns/ddns.h"
#include "services/dhcpfwd/dhcpfwd.h"
#include "services/dnsmasq/dnsmasq.h"
#include "services/openvpn/openvpn.h"

namespace {

// Each of the WAN code's step lists is compared by position with a table of names and functions,
// so a step that is added, dropped, renamed or moved fails a test. The tests only read the lists
// returned by wan_restart_steps, wan_stop_steps_before_tunnel and wan_stop_steps_after_tunnel; no
// service is started or stopped. A deliberate change to a sequence therefore needs the same change
// in the table here.
struct Expected {
  const char *name;
  void (*run)();  // null: a step of its own (a condition around the call)
};

void expect_steps(ServiceSteps steps, const std::vector<Expected> &expected) {
  // The lengths must agree before the loop, which indexes the list by the table's size and would
  // otherwise read past the end of a shorter list. A failure here leaves only this helper, so a
  // test with two calls still makes the second.
  ASSERT_EQ(steps.size, expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_STREQ(steps.first[i].name, expected[i].name) << "step " << i;
    // A null run limits the check to the name. For "stop_igmprt unless IPTV" the list holds a
    // wrapper with a condition, which has no public function to compare with.
    if (expected[i].run) {
      EXPECT_EQ(steps.first[i].run, expected[i].run) << expected[i].name;
    }
  }
}

TEST(WanSteps, RestartAfterANewAddressEndsWithTheFirewall) {
  // Services that are stopped and started again have the stop directly before the start.
  expect_steps(wan_restart_steps(), {
                                        {"restart_dnsmasq", restart_dnsmasq},
                                        {"stop_openvpn_wandone", stop_openvpn_wandone},
                                        {"start_openvpn", start_openvpn},
                                        {"stop_openvpnserverwan", stop_openvpnserverwan},
                                        {"start_openvpnserverwan", start_openvpnserverwan},
                                        {"stop_dhcpfwd", stop_dhcpfwd},
                                        {"start_dhcpfwd", start_dhcpfwd},
                                        {"stop_radvd", stop_radvd},
                                        {"start_radvd", start_radvd},
                                        {"stop_igmprt unless IPTV", nullptr},
                                        {"start_igmprt", start_igmprt},
                                        {"start_duallink", start_duallink},
                                        {"start_firewall", start_firewall},
                                    });
}

TEST(WanSteps, TeardownStopsAroundTheTunnel) {
  // The teardown is two lists because the tunnel is dealt with between them, so a step moved from
  // one list to the other fails both length checks.
  expect_steps(wan_stop_steps_before_tunnel(), {
                                                   {"stop_openvpnserverwan", stop_openvpnserverwan},
                                                   {"stop_openvpn_wandone", stop_openvpn_wandone},
                                                   {"stop_dhcpfwd", stop_dhcpfwd},
                                                   {"stop_firewall", stop_firewall},
                                               });
  expect_steps(wan_stop_steps_after_tunnel(), {
                                                  {"stop_pppoe", stop_pppoe},
                                                  {"stop_pppoe_dual", stop_pppoe_dual},
                                                  {"stop_l2tp", stop_l2tp},
                                                  {"stop_dhcpc", stop_dhcpc},
                                                  {"stop_heartbeat", stop_heartbeat},
                                                  {"stop_pptp", stop_pptp},
                                                  {"stop_ntpc", stop_ntpc},
                                                  {"stop_redial", stop_redial},
                                              });
}

}  // namespace
