// The pure pieces of the LAN code: what the route and host-name steps would
// do, as functions of the configuration and of the files they read, for the
// apply steps and the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"
#include "network/lan/lan.h"

// The files under /tmp that the route step reads, each only when it is our
// own file ("" or null otherwise).
struct RouteFacts {
  std::optional<std::string> pbr_old;  // /tmp/pbr_old: the rule list to delete
  std::string tvrouting;               // /tmp/tvrouting
  std::string udhcpstaticroutes;       // /tmp/udhcpstaticroutes
};

// The commands of start_set_routes, one a line, its words separated by
// single blanks (no word holds a blank: every field is parsed first):
// default routes, static routes, the old policy rules deleted, the current
// ones (delete, then add), the routes of the DHCP route files.
Rendered render_routes(const ConfigView &config, const RouteFacts &facts);
// The commands of apply_policy_rules(action, list).
Rendered render_policy_rules(const char *action, std::string_view list);

// The text of /tmp/hosts: localhost, the router's name (plain and with
// "lan_domain"), then extra, each entry only when it is not already a word
// of the lines before it.
Rendered render_hosts(const ConfigView &config, const std::vector<HostName> &extra);
