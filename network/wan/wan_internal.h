// Shared between the WAN start and its protocol branches.
#pragma once

#include <string>

#include "network/wan/wan.h"

struct WanStart {
  std::string proto;     // wan_proto
  std::string face;      // interface that carries the WAN address
  std::string station;   // wireless client interface, "" when none
  std::string wireless;  // station, else the client-bridge interface
  std::string port;      // wan_ifname, or the station interface
  std::string link;      // the interface whose MAC and MTU are set
};

void wan_start_pppoe(WanStart &w, int redial);
void wan_start_pppoe_dual(WanStart &w, int redial);
void wan_start_pptp(WanStart &w, int redial);
void wan_start_l2tp(WanStart &w, int redial);
void wan_start_static(WanStart &w);
