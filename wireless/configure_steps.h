// The steps of configure_wifi, in the order they must run.
#pragma once

#include <cstddef>

struct WifiRun {
  int count = 0;               // radios present after the teardown
  bool regdomain_set = false;  // a mac80211 radio took the regulatory domain
};
struct WifiStep {
  const char *name;
  void (*run)(WifiRun &);
};
extern const WifiStep kConfigureSteps[];
extern const size_t kConfigureStepCount;
