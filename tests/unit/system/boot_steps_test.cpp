// The fixed sequences of the boot, the shutdown and the dispatcher's
// shutdown walk, compared step by step with the order they must keep.  A
// step that is another service's operation must be that very operation; the
// sequences' own small steps (a key set, a platform command run) are named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/dispatcher.h"
#include "framework/service_ops.h"
#include "framework/user_scripts.h"
#include "network/ipv6/ipv6.h"
#include "network/lan/bonding.h"
#include "network/lan/bridges.h"
#include "network/lan/lan.h"
#include "network/lan/stabridge.h"
#include "network/lan/switch_vlans.h"
#include "network/lan/vlan_tags.h"
#include "network/wan/wan.h"
#include "services/hotspot/hotspot.h"
#include "services/remote_login/remote_login.h"
#include "services/small_daemons.h"
#include "system/accounts.h"
#include "system/boot.h"
#include "system/defaults.h"
#include "system/devinit.h"
#include "system/migration.h"
#include "system/syslog.h"
#include "tests/unit/support/temp_store.h"
#include "wireless/radio_services.h"

namespace {

// A row whose run is null is still checked for its name and its told flag; only the comparison of
// the function is left out for it.
struct Expected {
  const char *name;
  bool told;      // the crash handler hears the name first
  void (*run)();  // the operation called, or null for a step of the sequence's own
};

// Checks a sequence in two passes. The first compares the whole lists of names, so a missing,
// added or moved step shows up as a difference between two lists. ASSERT_EQ leaves this helper
// when they differ, so the second pass can index expected by position without running past its
// end.
void expect_steps(BootSteps steps, const std::vector<Expected> &expected, const char *sequence) {
  std::vector<std::string> got, want;
  for (const BootStep &s : steps) got.push_back(std::string(s.name) + (s.told ? " (told)" : ""));
  // The flag becomes part of the compared text, for example "start_lan (told)", so a step with the
  // right name but the wrong flag fails the list comparison too.
  for (const Expected &e : expected) want.push_back(std::string(e.name) + (e.told ? " (told)" : ""));
  ASSERT_EQ(got, want) << sequence;
  size_t i = 0;
  for (const BootStep &s : steps) {
    // The index moves on here, before the message below is built, so failure messages count the
    // steps from 1.
    const Expected &e = expected[i++];
    if (e.run) {
      EXPECT_EQ(s.run, e.run) << sequence << ": step " << i << " " << e.name;
    }
  }
}

// Values for the told column of the tables: T expects the step to be announced to the crash
// handler, U expects that it is not.
constexpr bool T = true, U = false;

// start_nvram, which migrates the stored keys, has to come before start_restore_defaults, so that
// defaults are filled in around keys that already have their current names and forms. No step of
// this sequence is told to the crash handler.
TEST(BootSteps, PostSysinit) {
  expect_steps(post_sysinit_steps(),
               {{"start_check_bootfails", U, start_check_bootfails},
                {"ntp_done", U, nullptr},
                {"leds", U, nullptr},
                {"start_nvram", U, start_nvram},
                {"vlan2hwname", U, nullptr},
                {"start_restore_defaults", U, start_restore_defaults},
                {"ip_forward", U, nullptr},
                {"run_preinit", U, run_preinit},
                {"dirty_writeback", U, nullptr},
                {"start_mkfiles", U, start_mkfiles},
                {"start_hostname", U, start_hostname},
                {"stop_httpd", U, stop_httpd},
                {"loginprompt", U, nullptr}},
               "post_sysinit");
}

// Some names are meant to appear twice: start_setup_vlans runs before the bridges are started and
// again after the LAN, and the reset button is started early, then stopped and started again near
// the end. Both radio steps are listed although one of them is skipped at run time; BootRadios
// below covers that choice.
TEST(BootSteps, InitStart) {
  expect_steps(init_start_steps(),
               {{"run_preinit", U, run_preinit},
                {"wl0_lazy_wds", U, nullptr},
                {"start_syslog", T, start_syslog},
                {"start_ipv6", T, start_ipv6},
                {"start_resetbutton", T, start_resetbutton},
                {"start_setup_vlans", T, start_setup_vlans},
                {"start_bridging", T, start_bridging},
                {"start_lan", T, start_lan},
                {"start_setup_vlans", T, start_setup_vlans},
                {"start_bonding", T, start_bonding},
                {"start_stabridge", T, start_stabridge},
                {"start_vlantagging", T, start_vlantagging},
                {"start_bridgesif", T, start_bridgesif},
                {"startservices", U, nullptr},
                {"sysup", U, nullptr},
                {"start_wan_boot", T, start_wan_boot},
                {"start_ttraff", T, start_ttraff},
                {"start_radio_off", T, nullptr},  // and the radio LEDs
                {"start_radio_on", T, start_radio_on},
                {"start_radio_timer", T, start_radio_timer},
                {"start_chilli", T, start_chilli},
                {"start_wifidog", T, start_wifidog},
                {"postinit", U, nullptr},
                {"start_httpd", T, start_httpd},
                {"boot_done_led", U, nullptr},
                {"stop_resetbutton", T, stop_resetbutton},
                {"start_resetbutton", T, start_resetbutton},
                {"start_reset_bootfails", U, start_reset_bootfails},
                {"startservice_f modules_wait", U, nullptr}},
               "init_start");
}

// The WAN goes down before the bridges, bonds and VLAN tags, and the LAN only after all of these.
// The user's shutdown script comes last, when the services and interfaces have already been
// stopped.
TEST(BootSteps, InitStop) {
  expect_steps(init_stop_steps(),
               {{"killall udhcpc", U, nullptr},
                {"stopservices", U, nullptr},
                {"stop_radio_timer", T, stop_radio_timer},
                {"stop_ttraff", T, stop_ttraff},
                {"stop_wan", T, stop_wan},
                {"stop_stabridge", T, stop_stabridge},
                {"stop_bridging", T, stop_bridging},
                {"stop_bonding", T, stop_bonding},
                {"stop_bridgesif", T, stop_bridgesif},
                {"stop_vlantagging", T, stop_vlantagging},
                {"stop_lan", T, stop_lan},
                {"stop_resetbutton", T, stop_resetbutton},
                {"stop_ipv6", T, stop_ipv6},
                {"start_run_rc_shutdown", T, start_run_rc_shutdown}},
               "init_stop");
}

// Each entry ties a row name to the stop function that must serve it, so swapping two functions
// fails even when the names keep their order.
TEST(BootSteps, ShutdownTail) {
  const struct {
    const char *row;
    void (*stop)();
  } expected[] = {{"wan", stop_wan},           {"vlantagging", stop_vlantagging},
                  {"bridgesif", stop_bridgesif}, {"bridging", stop_bridging},
                  {"syslog", stop_syslog},     {"lan", stop_lan}};
  // Equal sizes are asserted first because the loop below indexes both arrays with the same
  // counter.
  ASSERT_EQ(std::size(shutdown_tail), std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++) {
    EXPECT_STREQ(shutdown_tail[i].row, expected[i].row) << i;
    EXPECT_EQ(shutdown_tail[i].stop, expected[i].stop) << expected[i].row;
  }
}

// Exactly one of the two radio steps runs at boot: off only with both the
// radio button and its boot-off switch set.
class BootRadios : public TempStoreTest {};

// Reads the conditions of the steps without running any step: a step counts as run when it has no
// condition or when its condition holds for the keys set in this round.
TEST_F(BootRadios, OneOfTheTwoRadioStepsRuns) {
  const struct {
    const char *button, *boot_off, *runs;
  } cases[] = {{"1", "1", "start_radio_off"}, {"1", "0", "start_radio_on"},
               {"0", "1", "start_radio_on"},  {"", "", "start_radio_on"}};
  for (const auto &c : cases) {
    nvram_set("radiooff_button", c.button);
    nvram_set("radiooff_boot_off", c.boot_off);
    std::vector<std::string> ran;
    // The prefix stops at the "o" on purpose: it matches start_radio_off and start_radio_on but
    // not start_radio_timer.
    for (const BootStep &s : init_start_steps())
      if (std::string(s.name).rfind("start_radio_o", 0) == 0 && (!s.when || s.when()))
        ran.push_back(s.name);
    EXPECT_EQ(ran, std::vector<std::string>{c.runs})
        << "radiooff_button '" << c.button << "', radiooff_boot_off '" << c.boot_off << "'";
  }
}

}  // namespace
