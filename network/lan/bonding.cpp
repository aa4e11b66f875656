// Bonding: "bondings" records bond>slave.  The bonding module is loaded
// (once, before the first record) with the mode, the number of bonds and the
// transmit hash policy of "bonding_type", "bonding_number" and
// "bonding_policy"; each slave is enslaved to its bond, and the bonds that
// "bridgesif" assigns to a bridge join it.  stop_bonding takes bond0 to bond9
// out of their bridges and down and removes the module.
#include <string>

#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/words.h"
#include "network/lan/bonding.h"
#include "network/lan/bridges.h"
#include "network/lan/switching_internal.h"

namespace {

const char kTag[] = "bonding";
const int kMaxBonds = 10;  // bond0 to bond9

const Field<BondRecord> kBondFields[] = {
    {"bond", 0, ifname_field<&BondRecord::bond>},
    {"slave", 1, ifname_field<&BondRecord::slave>},
};

// A module option from a key: its value when it is one of the words the
// module knows, else the default (with a skip when the value was not "").
std::string option(const ConfigView &config, const char *key, const char *def,
                   std::initializer_list<std::string_view> known, Rendered &out) {
  const char *value = config.get(key);
  if (!*value) return def;
  if (one_of(value, known)) return value;
  out.skip(std::string(key) + " is not a value the bonding module knows, " + def + " used");
  return def;
}

std::string bond_name(int n) { return "bond" + std::to_string(n); }

// A slave that is a WDS access point leaves WDS separation first.
void prepare_slave(const std::string &slave) {
  if (slave.compare(0, 4, "wlan") != 0 || !nvram_nmatch("wdsap", "%s_mode", slave.c_str())) return;
  eval_va("ifconfig", slave, "down");
  eval_va("iwpriv", slave, "wdssep", "0");
  eval_va("ifconfig", slave, "up");
}

void load_module(const Command &insmod_command) {
  rmmod("qca-nss-vlan");
  rmmod("bonding");
  int rc = eval_argv(insmod_command);
  if (rc != 0) orvane_loginfo(kTag, "the bonding module did not load (insmod exited with %d)", rc);
  insmod("qca-nss-vlan");
}

}  // namespace

BondPlan plan_bonding(const ConfigView &config, Rendered &out) {
  BondPlan plan;
  plan.records = parse_records(config.get("bondings"), " ", ">:", kBondFields, "bondings", out);
  std::string mode = option(config, "bonding_type", "balance-rr",
                            {"balance-rr", "active-backup", "balance-xor", "broadcast", "802.3ad",
                             "balance-tlb", "balance-alb", "0", "1", "2", "3", "4", "5", "6"},
                            out);
  std::string policy = option(config, "bonding_policy", "layer2+3",
                              {"layer2", "layer2+3", "layer3+4", "encap2+3", "encap3+4",
                               "vlan+srcmac", "0", "1", "2", "3", "4", "5"},
                              out);
  const char *number = config.get("bonding_number");
  long count = 1;
  if (*number && !parse_int_in(number, 0, kMaxBonds, &count)) {
    out.skip("bonding_number is not a number from 0 to 10, 1 used");
    count = 1;
  }
  plan.count = static_cast<int>(count);
  plan.insmod = {"insmod", "bonding", "miimon=1000", "downdelay=200", "updelay=200",
                 "mode=" + mode, "max_bonds=" + std::to_string(count),
                 "xmit_hash_policy=" + policy};
  return plan;
}

void stop_bonding() {
  for (int n = 0; n < kMaxBonds; n++) {
    std::string name = bond_name(n);
    if (!ifexists(name.c_str())) continue;
    char bridge[256];
    if (bridge_of_interface(name.c_str(), bridge)) br_del_interface(bridge, name.c_str());
    eval_va("ifconfig", name, "down");
  }
  rmmod("bonding");
}

void start_bonding() {
  stop_bonding();
  Rendered out;
  BondPlan plan = plan_bonding(store_view(), out);
  log_skips(kTag, out);
  bool loaded = false;
  for (const BondRecord &r : plan.records) {
    prepare_slave(r.slave);
    if (!loaded) {
      load_module(plan.insmod);
      loaded = true;
    }
    eval_va("ifconfig", r.bond, "0.0.0.0", "up");
    eval_va("ifenslave", r.bond, r.slave);
  }
  for (int n = 0; n < plan.count; n++) {
    std::string name = bond_name(n);
    char bridge[256];
    if (ifexists(name.c_str()) && bridge_of_interface(name.c_str(), bridge))
      add_bridge_port(bridge, name.c_str());
  }
}
