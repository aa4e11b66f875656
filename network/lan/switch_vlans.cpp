// Switch port VLANs.  Boards whose Ethernet ports sit behind a managed
// switch chip program it through the driver's files under
// /proc/switch/<interface>/: per VLAN the list of its ports ("2t" a tagged
// member, "5*" the processor port), per port on/off and its media.
//
// setup_vlans works from the per-port table the user edits: "port<N>vlans"
// (N 0 to 5, 5 the processor port) holds VLAN numbers and option words
// (16000 tagged, 17000 forced media, 18000 10/100 Mbit/s, 19000 10 Mbit/s,
// 20000 half duplex, 21000 port off); "portvlanlist" maps VLAN numbers to
// VLAN ids.  The VLANs of the processor port become interfaces "vlan<id>"
// with their MAC, bridge or own address.  config_vlan writes the per-VLAN
// lists "vlan<N>ports" as they stand and creates the VLAN interfaces on the
// Ethernet interface whose MAC "vlan<N>hwname"'s "<hwname>macaddr" names.
//
// plan_setup_vlans and plan_config_vlan give the file writes (and the lines
// for standard error) in order; the start operations carry them out, and a
// switch file that is missing or refuses the value is passed over.
#include <net/if.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "framework/platform/board/board.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "network/common/lanquery.h"
#include "network/common/wanstate.h"
#include "network/lan/bridges.h"
#include "network/lan/switch_vlans.h"
#include "network/lan/switching_internal.h"

namespace {

const char kTag[] = "setup_vlans";
const size_t kListMax = 63;  // a port list: 64 bytes with its end
enum PortOption {
  kTagged = 16000,
  kForcedMedia = 17000,
  kSlow = 18000,  // 10/100 modes instead of 1000
  kTen = 19000,   // 10 instead of 100
  kHalf = 20000,
  kOff = 21000,
};

struct PortFlags {
  bool tagged = false, forced = false, slow = false, ten = false, half = false, off = false;
};

std::string cut(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// VLAN number -> VLAN id: word k of "portvlanlist" for number k; numbers past
// the last word stand for themselves, up to the length of the text.
struct VlanIds {
  std::vector<std::string> words;
  size_t length = 0;

  explicit VlanIds(const char *list) : length(std::strlen(list)) {
    for (const std::string &w : split_words(list)) words.push_back(cut(w, 127));
  }
  // -1 when the number has no id.
  int id(long number) const {
    if (number < 0) return -1;
    if (static_cast<size_t>(number) < words.size()) {
      long n;
      return parse_int_in(words[number], 0, 4094, &n) ? static_cast<int>(n) : -1;
    }
    return static_cast<size_t>(number) < length ? static_cast<int>(number) : -1;
  }
};

std::string switch_path(const std::string &sw, const std::string &rest) {
  return "/proc/switch/" + sw + "/" + rest;
}

SwitchStep write_step(std::string path, std::string text) {
  return SwitchStep{SwitchStep::Write, std::move(path), std::move(text), 0};
}
SwitchStep note_step(std::string text) { return SwitchStep{SwitchStep::Note, "", std::move(text), 0}; }

const char *media(const PortFlags &f) {
  if (!f.forced) return "AUTO";
  if (f.slow) return f.ten ? (f.half ? "10HD" : "10FD") : (f.half ? "100HD" : "100FD");
  return f.half ? "1000HD" : "1000FD";
}

void set_option(PortFlags &f, long word) {
  switch (word) {
    case kForcedMedia: f.forced = true; break;
    case kSlow: f.slow = true; break;
    case kTen: f.ten = true; break;
    case kHalf: f.half = true; break;
    case kOff: f.off = true; break;
    default: break;
  }
}

// The list as it goes to the switch: the processor port's word ("5t", "8")
// becomes "<digit>*" once the processor port is known.
std::string final_list(const std::string &list, int cpu_port) {
  char out[kListMax + 1] = "";
  for (const std::string &w : split_words(cut(list, kListMax))) {
    std::string word = cut(w, 31);
    if (cpu_port && (word[0] == '5' || word[0] == '7' || word[0] == '8')) word = word.substr(0, 1) + "*";
    strspcattach(out, sizeof out, word.c_str());
  }
  return out;
}

struct SetupState {
  const ConfigView &config;
  const std::string &sw;
  VlanIds ids;
  std::vector<std::string> lists;  // by VLAN number
  std::vector<SwitchStep> steps;
  Rendered &out;
};

// One logical port's words: VLAN memberships (and, on the processor port,
// VLAN interfaces), then its enable and media files.
void setup_port(SetupState &s, int i, int p) {
  std::vector<std::string> words;
  for (const std::string &w : split_words(s.config.nget("port%dvlans", i))) words.push_back(cut(w, 31));
  PortFlags flags;
  for (const std::string &w : words) flags.tagged |= w == "16000";
  for (const std::string &w : words) {
    long v;
    if (!parse_int_in(w, 0, 99999, &v)) {
      s.out.skip("port" + std::to_string(i) + "vlans: " + w + " is no VLAN number or option");
      continue;
    }
    if (v >= kTagged) {
      set_option(flags, v);
      continue;
    }
    int id = s.ids.id(v);
    if (id < 0 || static_cast<size_t>(v) >= s.lists.size()) continue;
    if (i == 5) s.steps.push_back(SwitchStep{SwitchStep::VlanInterface, "", "", id});
    std::string &list = s.lists[v];
    list = cut(list + " " + std::to_string(p) + (flags.tagged ? "t" : ""), kListMax);
  }
  std::string port = "port/" + std::to_string(p) + "/";
  bool off = p <= 4 && flags.off;
  s.steps.push_back(write_step(switch_path(s.sw, port + "enable"), off ? "0" : "1"));
  if (p > 4) return;
  SwitchStep m = write_step(switch_path(s.sw, port + "media"), media(flags));
  // Said only when the media file is there to take it.
  if (!flags.forced) m.note = "set port " + std::to_string(p) + " to AUTO\n";
  s.steps.push_back(m);
}

}  // namespace

std::string step_text(const SwitchStep &step) {
  switch (step.kind) {
    case SwitchStep::Write: return "write " + step.path + " " + step.text;
    case SwitchStep::Note: return "note " + step.text;
    case SwitchStep::VlanInterface: return "vlan " + std::to_string(step.vlan_id);
  }
  return "";
}

int processor_port(const ConfigView &config) {
  const char *ifnames = config.get("lan_ifnames");
  bool v0 = strhas(ifnames, "vlan0"), v1 = strhas(ifnames, "vlan1"), v2 = strhas(ifnames, "vlan2");
  const char *key = (v1 && !v0) ? "vlan1ports" : (v2 && !v1 && !v0) ? "vlan2ports" : "vlan0ports";
  const char *ports = config.get(key);
  int port = 0;
  if (std::strstr(ports, "5*")) port = 5;
  if (std::strstr(ports, "8*")) port = 8;
  if (std::strstr(ports, "7u")) port = 7;
  return port;
}

std::vector<SwitchStep> plan_setup_vlans(const ConfigView &config, const std::string &sw,
                                         const int port_map[6], Rendered &out) {
  if (!config.exists("port5vlans") || config.match("vlans", "0")) return {};
  long count = config.get_int("portvlan_count", 0, 4094, -1);
  if (count < 0) {
    out.skip("portvlan_count is not a number from 0 to 4094: no VLAN lists written");
    count = 0;
  }
  SetupState s{config, sw, VlanIds(config.get("portvlanlist")),
               std::vector<std::string>(static_cast<size_t>(count) + 2), {}, out};
  int cpu_port = processor_port(config);
  for (int i = 0; i < 6; i++)
    if (config.exists(("port" + std::to_string(i) + "vlans").c_str())) setup_port(s, i, port_map[i]);
  std::vector<std::pair<int, std::string>> written;  // VLAN id, list
  for (long j = 0; j < count; j++) {
    int id = s.ids.id(j);
    if (id >= 0) written.emplace_back(id, final_list(s.lists[j], cpu_port));
  }
  for (const auto &w : written)
    s.steps.push_back(write_step(switch_path(sw, "vlan/" + std::to_string(w.first) + "/ports"), " "));
  for (const auto &w : written) {
    s.steps.push_back(note_step("configure vlan ports to " + w.second + "\n"));
    s.steps.push_back(write_step(switch_path(sw, "vlan/" + std::to_string(w.first) + "/ports"), w.second));
  }
  return s.steps;
}

std::vector<SwitchStep> plan_config_vlan(const ConfigView &config, const std::string &sw) {
  std::vector<SwitchStep> steps = {write_step(switch_path(sw, "reset"), "1"),
                                   write_step(switch_path(sw, "enable_vlan"), "1")};
  for (int v = 0; v < 16; v++) {
    const char *ports = config.nget("vlan%dports", v);
    if (*ports) steps.push_back(write_step(switch_path(sw, "vlan/" + std::to_string(v) + "/ports"), ports));
  }
  return steps;
}

const char *find_switch_interface() {
  for (const char *name : {"eth0", "eth1", "eth2"})
    if (f_exists(("/proc/switch/" + std::string(name) + "/enable").c_str())) return name;
  return "eth0";
}

namespace {

// The processor port's VLAN interface "vlan<id>": its MAC, then into its
// bridge or up with its own address.  The WAN's own VLAN is left to the WAN.
void setup_vlan_interface(const char *sw, int id) {
  std::string name = "vlan" + std::to_string(id);
  eval_va("vconfig", "set_name_type", "VLAN_PLUS_VID_NO_PAD");
  eval_va("vconfig", "add", sw, std::to_string(id));
  if (nvram_match("wan_ifname", name.c_str())) return;
  const char *mac = nvram_nget("%s_hwaddr", name.c_str());
  if (*mac) {
    if (sv_valid_hwaddr(mac))
      set_hwaddr(name.c_str(), mac);
    else
      orvane_loginfo(kTag, "%s_hwaddr is not a MAC address, ignored", name.c_str());
  }
  if (!nvram_nmatch("0", "%s_bridged", name.c_str())) {
    eval_va("ifconfig", name, "0.0.0.0", "up");
    char bridge[32];
    add_bridge_port(getBridge(name.c_str(), bridge, sizeof bridge), name.c_str());
    return;
  }
  const char *ip = nvram_nget("%s_ipaddr", name.c_str());
  const char *mask = nvram_nget("%s_netmask", name.c_str());
  if (*ip && sv_valid_ipaddr(ip) && sv_valid_netmask(mask)) {
    eval_va("ifconfig", name, ip, "netmask", mask, "up");
    return;
  }
  if (*ip) orvane_loginfo(kTag, "%s: own address or netmask invalid, up without one", name.c_str());
  eval_va("ifconfig", name, "0.0.0.0", "up");
}

void run_steps(const std::vector<SwitchStep> &steps, const char *sw) {
  for (const SwitchStep &step : steps) {
    switch (step.kind) {
      case SwitchStep::Note: std::fputs(step.text.c_str(), stderr); break;
      case SwitchStep::VlanInterface: setup_vlan_interface(sw, step.vlan_id); break;
      case SwitchStep::Write:
        if (!f_exists(step.path.c_str())) break;  // this switch has no such file
        if (!step.note.empty()) std::fputs(step.note.c_str(), stderr);
        writeproc(step.path.c_str(), step.text.c_str());
        break;
    }
  }
}

// The Ethernet interface (index 1 to 16) whose MAC is mac; "" when none.
std::string interface_with_mac(const char *mac) {
  for (unsigned index = 1; index <= 16; index++) {
    char name[IF_NAMESIZE], hw[18];
    if (!if_indextoname(index, name) || !get_hwaddr(name, hw)) continue;
    if (!strcasecmp(hw, mac)) return name;
  }
  return "";
}

void create_hw_vlans() {
  if (!can_configure_interfaces()) return;
  for (int v = 0; v < 16; v++) {
    const char *hwname = nvram_nget("vlan%dhwname", v);
    if (!*hwname) continue;
    const char *mac = nvram_nget("%smacaddr", hwname);
    if (!*mac) continue;
    if (!sv_valid_hwaddr(mac)) {
      orvane_loginfo("config_vlan", "%smacaddr is not a MAC address, VLAN %d skipped", hwname, v);
      continue;
    }
    std::string name = interface_with_mac(mac);
    if (name.empty()) continue;
    if (!ifisup(name.c_str())) eval_va("ifconfig", name, "0.0.0.0", "up");
    eval_va("vconfig", "add", name, std::to_string(v));
  }
}

}  // namespace

void start_setup_vlans() {
  if (!nvram_exists("port5vlans") || nvram_match("vlans", "0")) return;
  if (nvram_matchi("wan_vdsl", 1) && !nvram_matchi("fromvdsl", 1)) {
    nvram_set("vdsl_state", "0");
    return;
  }
  const char *sw = find_switch_interface();
  int map[6] = {0, 1, 2, 3, 4, 5};
  getPortMapping(map);
  Rendered out;
  std::vector<SwitchStep> steps = plan_setup_vlans(store_view(), sw, map, out);
  log_skips(kTag, out);
  run_steps(steps, sw);
}

void start_config_vlan() {
  const char *sw = find_switch_interface();
  run_steps(plan_config_vlan(store_view(), sw), sw);
  eval_va("vconfig", "set_name_type", "VLAN_PLUS_VID_NO_PAD");
  create_hw_vlans();
}
