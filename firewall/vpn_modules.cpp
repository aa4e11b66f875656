// Service vpn_modules: the kernel modules that let PPTP pass through the
// router's address translation, loaded while pptp_pass is 1.
#include "firewall/firewall.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/service_ops.h"

namespace {

const char kTag[] = "vpn modules";

}  // namespace

void stop_vpn_modules() {
  // Dependents go first: NAT helpers before connection tracking, PPTP before GRE. The nf_ and ip_
  // names are the newer and older kernels' names for the same helpers.
  rmmod(
      "nf_nat_pptp nf_conntrack_pptp nf_nat_proto_gre nf_conntrack_proto_gre ip_nat_pptp "
      "ip_nat_proto_gre ip_conntrack_pptp ip_conntrack_proto_gre");
  orvane_loginfo(kTag, "vpn modules successfully unloaded");
  nvram_delstates(vpn_modules_deps());
}

void start_vpn_modules() {
  // Runs before the setting is checked, so a start with pptp_pass off amounts to a stop.
  stop_vpn_modules();
  if (!nvram_matchi("pptp_pass", 1)) return;
  // Load order is the reverse of the unload order, GRE tracking first; the second string serves
  // only the log.
  static const struct {
    const char *modules, *loaded;
  } kSteps[] = {
      {"nf_conntrack_proto_gre ip_conntrack_proto_gre", "nf_conntrack_proto_gre"},
      {"nf_nat_proto_gre ip_nat_proto_gre", "nf_nat_proto_gre"},
      {"nf_conntrack_pptp ip_conntrack_pptp", "nf_conntrack_pptp"},
      {"nf_nat_pptp ip_nat_pptp", "nf_nat_pptp"},
  };
  for (const auto &s : kSteps) {
    insmod(s.modules);
    orvane_loginfo(kTag, "%s successfully loaded", s.loaded);
  }
}
