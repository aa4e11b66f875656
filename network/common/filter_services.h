// The services the router knows by name, with their protocol and ports: what
// an access restriction can block (filter_port_grp<n>) and what the shaper
// can classify (svqos_svcs, svqos_devs).  One list, data/filter-services.txt,
// compiled into the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/text/record.h"

struct FilterService {
  std::string name;
  std::string proto;  // tcp, udp, both, icmp, l7, p2p, ip
  PortRange ports;    // tcp, udp, both
};
const std::vector<FilterService> &filter_services();
const FilterService *find_filter_service(std::string_view name);
