// Tagged VLAN interfaces: "vlan_tags" records parent>id>priority>type make
// "<parent>.<id>", type 1 as an 802.1ad (service tag) interface through
// "ip link", type 0 (or none) as an 802.1Q one through vconfig, every
// outgoing priority mapped to the record's priority.  The interface is then
// brought up bridged (no address: the bridge-port service adds it to its
// bridge) or with its own address.
//
// A record with a bad field, or whose name would be longer than an interface
// name can be, is logged and skipped; an interface the kernel refuses to
// create is logged once and left out; the others are built.
#include <cstring>
#include <string>

#include "framework/platform/net/addr.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/validate.h"
#include "network/lan/lan.h"
#include "network/lan/switching_internal.h"
#include "network/lan/vlan_tags.h"

namespace {

const char kTag[] = "vlantagging";

struct VlanTag {
  std::string parent, id;
  int priority = 0;
  bool ad = false;  // type "1"
};

bool id_field(std::string_view s, VlanTag &r) {
  long n;
  if (!parse_int_in(s, 0, 4094, &n)) return false;
  r.id = std::string(s);
  return true;
}
bool priority_field(std::string_view s, VlanTag &r) {
  long n;
  if (s.empty()) return true;
  if (!parse_int_in(s, 0, 7, &n)) return false;
  r.priority = static_cast<int>(n);
  return true;
}
bool type_field(std::string_view s, VlanTag &r) {
  if (s != "" && s != "0" && s != "1") return false;
  r.ad = s == "1";
  return true;
}

const Field<VlanTag> kVlanFields[] = {
    {"parent", 0, ifname_field<&VlanTag::parent>},
    {"VLAN id", 1, id_field},
    {"priority", 2, priority_field, true},
    {"type", 3, type_field, true},
};

// The good records whose interface name fits.
std::vector<VlanTag> vlan_tags(const ConfigView &config, Rendered &out) {
  std::vector<VlanTag> tags;
  for (VlanTag &t : parse_records(config.get("vlan_tags"), " ", ">:", kVlanFields, "vlan_tags", out)) {
    std::string name = t.parent + "." + t.id;
    if (sv_valid_ifname(name))
      tags.push_back(std::move(t));
    else
      out.skip("vlan_tags: skipped " + name + ": longer than an interface name can be");
  }
  return tags;
}

VlanJob dot1ad_job(const ConfigView &config, const VlanTag &t, Rendered &out) {
  VlanJob job{t.parent + "." + t.id, true, {}, {}, {}};
  Command add = {"ip", "link", "add", "link", t.parent, "name", job.name, "type", "vlan",
                 "proto", "802.1ad", "id", t.id, "egress-qos-map"};
  for (int n = 0; n < 8; n++) add.push_back(std::to_string(n) + ":" + std::to_string(t.priority));
  job.create.push_back(add);
  job.up = interface_up_command(config, job.name, out);
  return job;
}

VlanJob dot1q_job(const ConfigView &config, const VlanTag &t, Rendered &out) {
  VlanJob job{t.parent + "." + t.id, false, {}, {}, {}};
  job.create = {{"vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD"},
                {"vconfig", "add", t.parent, t.id}};
  for (int n = 0; n < 8; n++)
    job.configure.push_back(
        {"vconfig", "set_egress_map", job.name, std::to_string(n), std::to_string(t.priority)});
  job.up = interface_up_command(config, job.name, out);
  return job;
}

// Runs the job; the first create command that fails is logged and ends it.
void run_job(const VlanJob &job) {
  for (const Command &c : job.create) {
    int rc = eval_argv(c);
    if (rc != 0) {
      orvane_loginfo(kTag, "%s: not created (%s exited with %d)", job.name.c_str(),
                     c[0].c_str(), rc);
      return;
    }
  }
  for (const Command &c : job.configure) eval_argv(c);
  eval_argv(job.up);
}

}  // namespace

Command interface_up_command(const ConfigView &config, const std::string &name, Rendered &out) {
  if (!strcmp(config.get_or((name + "_bridged").c_str(), "1"), "1"))
    return {"ifconfig", name, "0.0.0.0", "up"};
  std::optional<Ipv4> ip = Ipv4::parse(config.get((name + "_ipaddr").c_str()));
  std::optional<Ipv4> mask = Ipv4::parse(config.get((name + "_netmask").c_str()));
  if (!ip || !mask || mask->mask_length() < 0) {
    out.skip(name + ": own address or netmask invalid, brought up without one");
    return {"ifconfig", name, "up"};
  }
  return {"ifconfig", name, ip->text(), "netmask", mask->text(), "up"};
}

std::vector<VlanJob> plan_vlan_tags(const ConfigView &config, Rendered &out) {
  std::vector<VlanTag> tags = vlan_tags(config, out);
  std::vector<VlanJob> jobs;
  for (const VlanTag &t : tags)
    if (t.ad) jobs.push_back(dot1ad_job(config, t, out));
  for (const VlanTag &t : tags)
    if (!t.ad) jobs.push_back(dot1q_job(config, t, out));
  return jobs;
}

VlanRemoval plan_vlan_removal(const ConfigView &config, Rendered &out) {
  VlanRemoval removal;
  for (const VlanTag &t : vlan_tags(config, out))
    (t.ad ? removal.dot1ad : removal.dot1q).push_back(t.parent + "." + t.id);
  return removal;
}

void start_vlantagging() {
  Rendered out;
  std::vector<VlanJob> jobs = plan_vlan_tags(store_view(), out);
  log_skips(kTag, out);
  for (const VlanJob &job : jobs) run_job(job);
  start_set_routes();
}

void stop_vlantagging() {
  Rendered out;
  VlanRemoval removal = plan_vlan_removal(store_view(), out);
  log_skips(kTag, out);
  eval_va("vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD");
  for (const std::string &name : removal.dot1q)
    if (ifexists(name.c_str())) eval_va("vconfig", "rem", name);
  for (const std::string &name : removal.dot1ad)
    if (ifexists(name.c_str())) eval_va("ip", "link", "delete", name);
}
