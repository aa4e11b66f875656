// The IPv4 firewall's operations for the rest of the program: the build and
// teardown of the rule set, the lock that serialises them with the run-time
// schedule switches, and the forwarding fast path.  See firewall/README.md.
#pragma once

#include <string>
#include <vector>

void start_firewall();
void stop_firewall();
// The firewall lock file (/tmp/.fw_lock): taken by every build, teardown and
// schedule switch.
void lock_firewall();
void unlock_firewall();

// The forwarding fast path.
void start_sfe();
void stop_sfe();

// Service filter: `filter add|del <n>` (also /sbin/filter, as the
// scheduler's lines call it) switches access restriction n on or off in the
// running rule set; service filtersync applies what the schedules say now
// (after a reboot or a clock change).
int filter_main(int argc, char **argv);
int filtersync_main(int argc, char **argv);

// Service loadfwmodules: the kernel modules of the firewall, those the kernel
// lacks loaded in one process; the build loads them with the ones its rule
// set asks for (more).
void start_loadfwmodules();
void load_firewall_modules(const std::vector<std::string> &more);

// Service vpn_modules: the PPTP pass-through modules.
void start_vpn_modules();
void stop_vpn_modules();

// The user's firewall hooks (".firewall" scripts) and script (rc_firewall),
// as the build runs them after its load; the shaper runs them again after
// its marking chains.
void run_firewall_scripts();

// What the running system offers of the platform's own netfilter extensions
// (the extension library and the kernel's side).
struct FwOffers {
  bool trigger = true, imq = true, webstr = true, layer7 = true, ipp2p = true,
       mac_destination = true;
};
// Only the features whose bits (FwFeature) are in wanted are looked for; the
// others are taken to be there.
enum FwFeature : unsigned {
  kFwTrigger = 1,
  kFwImq = 2,
  kFwWebstr = 4,
  kFwLayer7 = 8,
  kFwIpp2p = 16,
  kFwMacDestination = 32,
  kFwAllFeatures = 63,
};
FwOffers probe_offers(unsigned wanted = kFwAllFeatures);
