// 802.11s mesh parameters: one iw call per parameter, in the order of the
// table, for every mesh interface of the enabled radios.  A value that is
// not one the parameter takes is logged and left out.
#include <unistd.h>

#include <cstring>

#include "framework/platform/board/board.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "wireless/radio_services.h"
#include "wireless/wireless_internal.h"

namespace {

enum class Kind { Unsigned, Signed, PowerMode };
struct MeshParam {
  const char *name;
  const char *def;
  Kind kind = Kind::Unsigned;
};
// (The kernel spells mesh_sync_offset_max_neighor this way, and so does
// its configuration key.)
const MeshParam kMeshParams[] = {
    {"mesh_fwding", "1"},
    {"mesh_retry_timeout", "100"},
    {"mesh_confirm_timeout", "100"},
    {"mesh_holding_timeout", "100"},
    {"mesh_max_peer_links", "3"},
    {"mesh_max_retries", "3"},
    {"mesh_ttl", "5"},
    {"mesh_element_ttl", "3"},
    {"mesh_auto_open_plinks", "1"},
    {"mesh_hwmp_max_preq_retries", "2"},
    {"mesh_path_refresh_time", "1000"},
    {"mesh_min_discovery_timeout", "100"},
    {"mesh_hwmp_active_path_timeout", "5000"},
    {"mesh_hwmp_preq_min_interval", "10"},
    {"mesh_hwmp_net_diameter_traversal_time", "50"},
    {"mesh_hwmp_rootmode", "0"},
    {"mesh_hwmp_rann_interval", "5000"},
    {"mesh_gate_announcements", "0"},
    {"mesh_sync_offset_max_neighor", "10"},
    {"mesh_rssi_threshold", "-80", Kind::Signed},
    {"mesh_hwmp_active_path_to_root_timeout", "6000"},
    {"mesh_hwmp_confirmation_interval", "5000"},
    {"mesh_power_mode", "active", Kind::PowerMode},
    {"mesh_awake_window", "10"},
    {"mesh_plink_timeout", "0"},
    {"mesh_nolearn", "0"},
    {"mesh_connected_to_gate", "0"},
    {"mesh_connected_to_as", "0"},
};

bool valid_value(const MeshParam &p, const char *v) {
  switch (p.kind) {
    case Kind::Unsigned:
      return sv_valid_uint(v);
    case Kind::Signed:
      return sv_valid_range(v, -255, 255);
    case Kind::PowerMode:
      return one_of(v, {"active", "light", "deep"});
  }
  return false;
}

bool disabled(const std::string &ifname) {
  return nvram_nmatch("disabled", "%s_net_mode", ifname.c_str()) || nvram_nmatch("disabled", "%s_mode", ifname.c_str());
}

}  // namespace

void set_mesh_params(const char *ifname) {
  DebugScope scope("set_mesh_params");
  if (!sv_valid_ifname(ifname)) return;
  for (const MeshParam &p : kMeshParams) {
    std::string key = std::string(ifname) + "_" + p.name;
    const char *value = nvram_default_get(key.c_str(), p.def);
    if (!valid_value(p, value)) {
      orvane_loginfo("mesh", "%s: not a value of the mesh parameter, left as it is", key.c_str());
      continue;
    }
    eval_va("iw", "dev", ifname, "set", "mesh_param", p.name, value);
  }
}

int mesh_params_main(int, char **) {
  DebugScope scope("mesh_params_main");
  int count = getdevicecount();
  for (int radio = 0; radio < count; radio++) {
    RadioConfig rc = parse_radio(store_view(), radio, nullptr);
    if (disabled(rc.dev)) continue;
    // The mesh interfaces of a radio just configured take a moment to come up.
    sleep(3);
    if (rc.mode == "mesh") set_mesh_params(rc.dev.c_str());
    for (const VifEntry &v : rc.vifs)
      if (v.mode == "mesh" && v.enabled) set_mesh_params(v.name.c_str());
  }
  return 0;
}
