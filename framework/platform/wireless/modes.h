// The words of wireless configuration: operating modes of an interface,
// wireless modes (802.11 generations) of a radio, and security words.  One
// table each, shared by every wireless service; nothing here reads a key:
// callers pass the words they read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Operating modes ("<if>_mode").
enum class IfKind {
  Managed,       // ap, wdsap, apup, sta, wet
  Wds4addr,      // wdssta: managed, 4-address
  Wds4addrMtik,  // wdssta_mtik: the same with the vendor WDS flavour
  MeshPoint,     // mesh
  Adhoc,         // every other word
};
struct OpMode {
  const char *word;
  IfKind kind;
  bool station;   // joins another network: the supplicant serves it
  bool ap_index;  // counts as "the" access point of a station radio (ap, wdsap)
  bool wds_peers; // may have static WDS peers (ap, wdsap, apup)
  bool access_point;    // serves clients of its own (ap, wdsap, apup)
  bool legacy_station;  // a station of the legacy driver (sta, wet, wdssta, wdssta_mtik)
  bool wds;             // sends 4-address frames (wdsap, wdssta, wdssta_mtik)
};
// The row of word; unknown words are ad-hoc cells.
const OpMode &op_mode(std::string_view word);

// ---------------------------------------------------------------------------
// Wireless modes ("<dev>_net_mode"): which 802.11 generations a radio runs.
enum NetModeFlag : unsigned {
  kNetHt = 1u << 0,          // 802.11n capabilities are written
  kNetRequireHt = 1u << 1,   // HT-only: "require_ht=1"
  kNetAcAllowed = 1u << 2,   // 802.11ac is not switched off
  kNetAxAllowed = 1u << 3,   // 802.11ax is not switched off
  kNetWideBurst = 1u << 4,   // the longer data-queue burst and no best-effort TXOP limit
  kNetForceLdpc = 1u << 5,   // LDPC always on
  kNetVht = 1u << 6,         // VHT (and HE) on 5 GHz
};
unsigned net_mode_flags(std::string_view word);

// ---------------------------------------------------------------------------
// Security words ("<if>_akm"): a blank-separated list, matched as whole
// words ("psk2-sha256" is not "psk2").
enum AkmWord : uint32_t {
  kAkm8021X = 1u << 0,  // the legacy WEP-with-802.1X form served elsewhere
  kAkmDisabled = 1u << 1,
  kAkmWep = 1u << 2,
  kAkmPsk = 1u << 3,
  kAkmPsk2 = 1u << 4,
  kAkmPsk3 = 1u << 5,
  kAkmPsk2Sha256 = 1u << 6,
  kAkmWpa = 1u << 7,
  kAkmWpa2 = 1u << 8,
  kAkmWpa2Sha256 = 1u << 9,
  kAkmWpa2Sha384 = 1u << 10,
  kAkmWpa3 = 1u << 11,
  kAkmWpa3_128 = 1u << 12,
  kAkmWpa3_192 = 1u << 13,
  kAkmOwe = 1u << 14,
  kAkmRadius = 1u << 15,
  // station-side EAP methods
  kAkmLeap = 1u << 16,
  kAkmPeap = 1u << 17,
  kAkmTls = 1u << 18,
  kAkmTtls = 1u << 19,
  kAkm8021x = 1u << 20,  // "802.1x" in a supplicant's EAP block
};
// The words of value that are security words, as bits; other words are
// ignored.
uint32_t akm_words(std::string_view value);

// Every WPA form: personal (pre-shared key or SAE) or enterprise (802.1X).
constexpr uint32_t kAkmPersonal = kAkmPsk | kAkmPsk2 | kAkmPsk3 | kAkmPsk2Sha256;
constexpr uint32_t kAkmEnterprise =
    kAkmWpa | kAkmWpa2 | kAkmWpa2Sha256 | kAkmWpa2Sha384 | kAkmWpa3 | kAkmWpa3_128 | kAkmWpa3_192;
constexpr uint32_t kAkmAnyWpa = kAkmPersonal | kAkmEnterprise | kAkmOwe;

// What the WPA words of a BSS ask of the authenticator and the supplicant
// (both name the key managements alike).
struct WpaForm {
  int wpa = 0;                        // 1 WPA, 2 RSN, 3 both
  std::vector<std::string> key_mgmt;  // in the order of the table, no repeats
  int ieee80211w = 0;                 // 0 off, 1 optional, 2 required
  bool sae = false;                   // SAE is among them
  std::string pairwise;               // cipher the form requires ("" any)
  std::string group_mgmt;             // management-frame cipher it requires
};
WpaForm wpa_form(uint32_t words);
