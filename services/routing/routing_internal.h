// Pieces the routing files share inside services/routing/.
#pragma once

#include <string>
#include <string_view>

#include "services/routing/routing.h"

// A value as a report shows it: quoted, cut at 40 bytes, control bytes as '?'.
std::string shown(std::string_view value);
// "ospfd", "ospf6d", "bgpd", "ripd": the program, its file and its keys.
const char *routing_daemon_name(RoutingDaemon daemon);
