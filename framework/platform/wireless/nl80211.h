// The nl80211 numbers the wireless services use, the attribute policies of
// the survey and BSS nests, and the link questions asked through nl80211:
// how many peers an interface has and the signal and noise of its link.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/platform/wireless/unl.h"

namespace nl80211 {

// Commands.
constexpr uint8_t kCmdGetStation = 17;
constexpr uint8_t kCmdGetScan = 32;
constexpr uint8_t kCmdGetSurvey = 50;

// Top-level attributes (the table reaches kAttrMax).
constexpr int kAttrIfindex = 3;
constexpr int kAttrStaInfo = 21;
constexpr int kAttrBss = 47;
constexpr int kAttrSurveyInfo = 84;
constexpr int kAttrMax = 349;

// Inside kAttrSurveyInfo.
constexpr int kSurveyFrequency = 1;
constexpr int kSurveyNoise = 2;
constexpr int kSurveyInUse = 3;
constexpr int kSurveyTime = 4;
constexpr int kSurveyTimeBusy = 5;
constexpr int kSurveyMax = 12;

// Inside kAttrBss.
constexpr int kBssBssid = 1;
constexpr int kBssFrequency = 2;
constexpr int kBssTsf = 3;
constexpr int kBssBeaconInterval = 4;
constexpr int kBssCapability = 5;
constexpr int kBssInformationElements = 6;
constexpr int kBssSignalMbm = 7;
constexpr int kBssSignalUnspec = 8;
constexpr int kBssStatus = 9;
constexpr int kBssSeenMsAgo = 10;
constexpr int kBssBeaconIes = 11;
constexpr int kBssMax = 22;

// Inside kAttrStaInfo.
constexpr int kStaSignal = 7;
constexpr int kStaMax = 48;

// The policies of the survey and BSS nests (kSurveyMax+1 and kBssMax+1
// entries): a BSSID shorter than an address fails the parse.
const nla_policy *survey_policy();
const nla_policy *bss_policy();

// A dump of command for the interface with index ifindex on an open
// handle: callback sees every reply.  0, or -errno; a request whose
// interface attribute cannot be added is not sent (-ENOBUFS).
int dump(unl *handle, uint8_t command, unsigned ifindex, const unl_callback &callback);

}  // namespace nl80211

// The number of peers associated with the interface (stations of an access
// point, the access point of a station); -1 when nl80211 cannot tell.
int getassoclist(const char *ifname);

// The signal of the interface's link (its first peer) and the noise of the
// channel in use, in dBm; none when nl80211 cannot tell.
enum class WifiInfo { Signal = 1, Noise = 2 };
std::optional<int> getWifiInfo(const char *ifname, WifiInfo what);
