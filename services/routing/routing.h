// Dynamic routing: the routing suite (zebra with ospfd, ospf6d, bgpd and ripd
// under the watchdog watchquagga) and the mesh routing daemon olsrd.  The
// files under /tmp are rendered from the configuration by pure functions
// (render.cpp, olsrd.cpp) and written and started by the service operations
// (zebra.cpp, olsrd.cpp); writememory.cpp stores the suite's files back.
#pragma once

#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"

// What the routing suite's renderers need to know about the running system.
struct RoutingFacts {
  // Every interface but loopback, then the PPP and tunnel interfaces; each
  // name once, in that order.
  std::vector<std::string> interfaces;
  std::vector<std::string> bridges;    // the bridges, in the kernel's order
  std::string wan_face;                // safe_get_wan_face ("" when none)
  std::string wan_ipaddr = "0.0.0.0";  // get_wan_ipaddr
  int radios = 0;                      // getdevicecount
};
RoutingFacts collect_routing_facts();

// The daemons of the suite, by the word of "wk_mode" that selects them.
enum class RoutingDaemon { Ospfd, Ospf6d, Bgpd, Ripd };

// The text of /tmp/zebra.conf: the log line when "zebra_copt" and
// "zebra_log" are 1 (once, though a stored text written back already begins
// with it), then the stored "zebra_conf".
Rendered render_zebra_conf(const ConfigView &config);
// The protocol daemon's file: the stored "<daemon>_conf" when
// "<daemon>_copt" is 1, otherwise generated from the configuration and the
// facts.  Values that would not be one item of the daemon's language
// (interface names, addresses, masks, numbers, text with control
// characters) are left out and reported.
Rendered render_routing_conf(RoutingDaemon daemon, const ConfigView &config,
                             const RoutingFacts &facts);
// BGP and RIP run only while RIP is switched on in some direction (one of
// "dr_lan_tx", "dr_lan_rx", "dr_wan_tx", "dr_wan_rx" set and not "0") or the
// stored zebra text is in use.
bool rip_gate_open(const ConfigView &config);
// The watchdog's argument vector for the daemons to supervise besides zebra
// (each once, in their order).
std::vector<std::string> watchdog_argv(const std::vector<std::string> &daemons);

// The text of /tmp/olsrd.conf: the stored "olsrd_conf" when it is not empty,
// otherwise generated.  Values that could end their line or block (control
// characters, quotes, braces) or that are not of their kind are left out and
// reported.
Rendered render_olsrd_conf(const ConfigView &config);

// Writes /tmp/zebra.conf and /tmp/ospfd.conf; 0, or the system error number
// of the file that could not be written.
int write_ospfd_conf();

// Operations of the service table.
void start_zebra();
void stop_zebra();
void start_quagga_writememory();
void start_olsrd();
void stop_olsrd();
