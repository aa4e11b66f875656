// Writing /tmp/<dev>_hostap.conf: the facts of the radio, the rendered
// file, the MAC lists and the keys it implies.  The file is mode 0600 from
// creation (it holds the keys) and is removed when the radio has no access
// point to serve, so that no daemon ever starts on a stale one.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "framework/platform/board/board.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/wireless/phy.h"
#include "framework/platform/wireless/radios.h"
#include "network/common/lanquery.h"
#include "network/common/wanquery.h"
#include "wireless/hostapd.h"
#include "wireless/wireless.h"
#include "wireless/wireless_internal.h"

namespace {

const char kTag[] = "hostapd";

RadioFacts radio_facts(const ConfigView &config, const RadioConfig &rc) {
  const PhyInfo &info = phy_info(radio_phy(rc.radio).c_str());
  RadioFacts f;
  f.has_ac = info.has_vht();
  f.has_ax = info.has_he();
  f.has_2ghz = info.has_band(Band::Ghz24);
  f.has_5ghz = info.has_band(Band::Ghz5) || info.has_band(Band::Ghz6);
  f.qam256 = info.vht_on_2ghz();
  f.uapsd = info.ap_uapsd;
  f.static_smps = info.static_smps;
  f.dynamic_smps = info.dynamic_smps;
  f.beacon_limit = info.beacon_limit;
  f.superchannel = superchannel_allowed(rc.dev.c_str());
  f.ht_capa = info.ht_capa();
  f.vht_capa = info.vht_capa();
  // An 80+80 radio is looked up as a plain 80 MHz one. auto_channel narrows the width the same
  // way, so the position flags it tests belong to the list built here.
  int width = rc.width == kWidth8080 ? 80 : rc.width;
  f.channels = usable_channels(info, width);
  // The choice is made here because the renderer only works on facts handed to it. autochannel
  // stays unset when none was asked for, and the interface is brought up before the picker runs on
  // it.
  if (wants_autochannel(config, rc.radio)) {
    std::fprintf(stderr, "call mac80211autochannel for interface: %s\n", rc.dev.c_str());
    ifconfig(rc.dev.c_str(), IFUP, nullptr, nullptr);
    f.autochannel = pick_channel(info, width);
  }
  f.base_hw_ok = wl_hwaddr(rc.dev.c_str(), f.base_hw) == 0;
  return f;
}

HostapdFacts collect_facts(const ConfigView &config, int radio) {
  RadioConfig rc = parse_radio(config, radio, nullptr);
  HostapdFacts facts;
  facts.radio = radio_facts(config, rc);
  facts.router_brand = getRouterBrand();
  const char *wan = get_wan_ipaddr();
  facts.wan_ipaddr = std::strcmp(wan, "0.0.0.0") ? wan : "";
  for (const AccessPoint &ap : access_points(rc)) {
    char bridge[32];
    facts.bridges[ap.name] = getBridge(ap.name.c_str(), bridge, sizeof bridge);
  }
  return facts;
}

}  // namespace

void apply_hostapd_keys(const std::vector<KeyWrite> &keys) {
  for (const KeyWrite &k : keys) {
    // A default goes in only where the key is unset. Other values are compared first, so a
    // repeated run with the same result sets nothing.
    if (k.only_if_unset)
      nvram_default_get(k.key.c_str(), k.value.c_str());
    else if (!nvram_match(k.key.c_str(), k.value.c_str()))
      nvram_set(k.key.c_str(), k.value.c_str());
  }
}

bool superchannel_allowed(const char *dev) {
  return issuperchannel(dev) && nvram_nmatch("0", "%s_regulatory", dev) &&
         nvram_nmatch("orvane", "%s_fwtype", dev);
}

void write_hostapd_conf(int radio) {
  insmod("crypto_hash crypto_null aead ctr ccm cmac");
  const ConfigView &config = store_view();
  // Whatever has to be asked of the system is gathered before rendering, so the file depends only
  // on the configuration and these facts.
  HostapdFacts facts = collect_facts(config, radio);
  HostapdConf conf = render_hostapd_conf(config, radio, facts);
  for (const std::string &note : conf.notes) std::fprintf(stderr, "%s\n", note.c_str());
  log_skips(kTag, conf.file);
  std::string path = hostapd_conf_path("wlan" + std::to_string(radio));
  if (conf.file.text.empty()) {
    // unlink succeeds only if there was a file to remove, so a radio that had none logs nothing.
    // The return also leaves the keys and MAC lists unwritten.
    if (unlink(path.c_str()) == 0) orvane_loginfo(kTag, "%s removed: no access point to serve", path.c_str());
    return;
  }
  // The lists go first because the configuration names them by path, and hostapd must find them
  // when it reads it.
  for (const auto &[file, text] : conf.mac_files) write_file_atomic(file.c_str(), text, 0644);
  write_file_if_changed(path.c_str(), conf.file.text, 0600);
  apply_hostapd_keys(conf.keys);
  // Radios from 2 up have no LED number here, hence the bound.
  if (conf.secured && radio < 2) led_control(radio == 0 ? 17 : 18, 0);
}
