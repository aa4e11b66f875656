// The firewall's kernel modules: service loadfwmodules, and the build's
// one load of everything its rule set needs.
#include "firewall/firewall.h"
#include "framework/platform/shutils.h"

namespace {

const char kFirewallModules[] =
    "iptable_raw iptable_mangle nf_conntrack_h323 xt_NFLOG xt_length xt_REDIRECT xt_CT "
    "xt_limit xt_TCPMSS xt_connbytes xt_connlimit xt_CLASSIFY xt_recent xt_conntrack "
    "xt_state xt_string xt_LOG xt_iprange xt_tcpmss xt_NETMAP compat_xtables ipt_MASQUERADE "
    "iptable_filter nf_reject_ipv4 ipt_REJECT nf_nat_h323 ipt_TRIGGER "
    "nf_nat_masquerade_ipv4 ipt_ah";

}  // namespace

// Kernel modules, loaded in list order: what the kernel lacks, in one
// process (see load_modules).
void start_loadfwmodules() { load_modules(kFirewallModules); }

void load_firewall_modules(const std::vector<std::string> &more) {
  std::string list = kFirewallModules;
  for (const std::string &m : more) list += " " + m;
  load_modules(list.c_str());
}
