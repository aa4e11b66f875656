#include "framework/platform/wireless/modes.h"

#include <algorithm>

#include "framework/platform/text/words.h"

namespace {

// A station joins another network and is served by the supplicant: the
// mac80211 completion starts one for each of these (tdma only beside an
// access point).  The legacy driver knows fewer: its other modes get the
// authenticator.
const OpMode kOpModes[] = {
    // word, kind, station, ap_index, wds_peers, access_point, legacy_station, wds
    {"ap", IfKind::Managed, false, true, true, true, false, false},
    {"wdsap", IfKind::Managed, false, true, true, true, false, true},
    {"apup", IfKind::Managed, false, false, true, true, false, false},
    {"sta", IfKind::Managed, true, false, false, false, true, false},
    {"wet", IfKind::Managed, true, false, false, false, true, false},
    {"wdssta", IfKind::Wds4addr, true, false, false, false, true, true},
    {"wdssta_mtik", IfKind::Wds4addrMtik, true, false, false, false, true, true},
    {"mesh", IfKind::MeshPoint, true, false, false, false, false, false},
    {"infra", IfKind::Adhoc, true, false, false, false, false, false},
    {"tdma", IfKind::Adhoc, true, false, false, false, false, false},
};
const OpMode kAdhoc = {"adhoc", IfKind::Adhoc, false, false, false, false, false, false};

struct NetMode {
  const char *word;
  unsigned flags;
};
constexpr unsigned kAll = kNetHt | kNetAcAllowed | kNetAxAllowed | kNetWideBurst | kNetForceLdpc;
const NetMode kNetModes[] = {
    {"mixed", kAll | kNetVht},
    {"ng-only", kNetHt},
    {"na-only", kNetHt},
    {"n2-only", kNetHt | kNetRequireHt},
    {"n5-only", kNetHt | kNetRequireHt},
    {"ac-only", kNetHt | kNetRequireHt | kNetAcAllowed | kNetWideBurst | kNetForceLdpc | kNetVht},
    {"acn-mixed", kNetHt | kNetRequireHt | kNetAcAllowed | kNetWideBurst | kNetForceLdpc | kNetVht},
    {"ax-only", kAll | kNetRequireHt | kNetVht},
    {"xacn-mixed", kAll | kNetRequireHt | kNetVht},
    {"axg-only", kNetHt | kNetRequireHt | kNetAxAllowed | kNetWideBurst | kNetForceLdpc},
};

struct AkmRow {
  const char *word;
  uint32_t bit;
  const char *key_mgmt;  // null: no key management of its own
  int wpa;               // protocol bits it needs
  int mfp;               // management-frame protection it needs: 0, 1 optional, 2 required
  const char *pairwise;  // the cipher it requires
  const char *group_mgmt;
};
// In the order key managements are written.
const AkmRow kAkmRows[] = {
    {"psk", kAkmPsk, "WPA-PSK", 1, 0, nullptr, nullptr},
    {"psk2", kAkmPsk2, "WPA-PSK", 2, 0, nullptr, nullptr},
    {"psk2-sha256", kAkmPsk2Sha256, "WPA-PSK-SHA256", 2, 1, nullptr, nullptr},
    {"psk3", kAkmPsk3, "SAE", 2, 2, nullptr, nullptr},
    {"wpa", kAkmWpa, "WPA-EAP", 1, 0, nullptr, nullptr},
    {"wpa2", kAkmWpa2, "WPA-EAP", 2, 0, nullptr, nullptr},
    {"wpa2-sha256", kAkmWpa2Sha256, "WPA-EAP-SHA256", 2, 1, nullptr, nullptr},
    // The SHA-384 802.1X key management that hostapd 2.10 knows is the
    // 192-bit suite's.
    {"wpa2-sha384", kAkmWpa2Sha384, "WPA-EAP-SUITE-B-192", 2, 2, nullptr, "BIP-GMAC-256"},
    {"wpa3", kAkmWpa3, "WPA-EAP-SHA256", 2, 2, nullptr, nullptr},
    {"wpa3-128", kAkmWpa3_128, "WPA-EAP-SUITE-B", 2, 2, "GCMP", "BIP-GMAC-128"},
    {"wpa3-192", kAkmWpa3_192, "WPA-EAP-SUITE-B-192", 2, 2, "GCMP-256", "BIP-GMAC-256"},
    {"owe", kAkmOwe, "OWE", 2, 2, nullptr, nullptr},
    {"8021X", kAkm8021X, nullptr, 0, 0, nullptr, nullptr},
    {"disabled", kAkmDisabled, nullptr, 0, 0, nullptr, nullptr},
    {"wep", kAkmWep, nullptr, 0, 0, nullptr, nullptr},
    {"radius", kAkmRadius, nullptr, 0, 0, nullptr, nullptr},
    {"leap", kAkmLeap, nullptr, 0, 0, nullptr, nullptr},
    {"peap", kAkmPeap, nullptr, 0, 0, nullptr, nullptr},
    {"tls", kAkmTls, nullptr, 0, 0, nullptr, nullptr},
    {"ttls", kAkmTtls, nullptr, 0, 0, nullptr, nullptr},
    {"802.1x", kAkm8021x, nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

const OpMode &op_mode(std::string_view word) {
  for (const OpMode &m : kOpModes)
    if (word == m.word) return m;
  return kAdhoc;
}

unsigned net_mode_flags(std::string_view word) {
  for (const NetMode &m : kNetModes)
    if (word == m.word) return m.flags;
  return 0;
}

uint32_t akm_words(std::string_view value) {
  uint32_t bits = 0;
  for (const std::string &w : split_words(value, " "))
    for (const AkmRow &r : kAkmRows)
      if (w == r.word) bits |= r.bit;
  return bits;
}

WpaForm wpa_form(uint32_t words) {
  WpaForm form;
  bool without_mfp = false;
  int mfp = 0;
  for (const AkmRow &r : kAkmRows) {
    if (!(words & r.bit) || !r.key_mgmt) continue;
    form.wpa |= r.wpa;
    if (std::find(form.key_mgmt.begin(), form.key_mgmt.end(), r.key_mgmt) == form.key_mgmt.end())
      form.key_mgmt.emplace_back(r.key_mgmt);
    if (r.mfp == 0) without_mfp = true;
    mfp = std::max(mfp, r.mfp);
    if (r.pairwise && form.pairwise.empty()) form.pairwise = r.pairwise;
    if (r.group_mgmt && form.group_mgmt.empty()) form.group_mgmt = r.group_mgmt;
  }
  if (words & kAkmPsk3) form.sae = true;
  // A mix with a form that has no protection (WPA2 and WPA3 together) can
  // only offer it: the older clients would be shut out.
  form.ieee80211w = without_mfp && mfp ? 1 : mfp;
  return form;
}
