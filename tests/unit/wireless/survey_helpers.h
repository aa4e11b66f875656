// Element lists and nl80211 replies for the site-survey tests: hex text
// (comments after '#'), the beacon fixtures, and scan and survey replies
// built as the kernel sends them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/platform/wireless/nl80211.h"
#include "wireless/site_survey_internal.h"

namespace survey_test {

// "00 07 48 ..." (blanks and line ends between bytes, '#' to the line's end
// a comment) as bytes.
inline std::vector<uint8_t> hex(const std::string &text) {
  std::vector<uint8_t> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string w;
    while (words >> w) out.push_back(static_cast<uint8_t>(std::strtoul(w.c_str(), nullptr, 16)));
  }
  return out;
}

inline std::vector<uint8_t> fixture(const std::string &name) {
  std::ifstream in(std::string(SRC_DIR_FOR_TESTS) + "/tests/fixtures/wireless/beacons/" + name + ".hex");
  EXPECT_TRUE(in) << name;
  std::stringstream text;
  text << in.rdbuf();
  return hex(text.str());
}

struct Decoded {
  site_survey_record rec{};
  int32_t rate = 0;
};
// The list decoded into a record as the scan leaves it (numsta -1).
inline Decoded decoded(const std::vector<uint8_t> &ies) {
  Decoded d;
  d.rec.numsta = -1;
  decode_elements(ies.data(), ies.size(), d.rec, d.rate);
  return d;
}

// One network of a scan reply; unset attributes are left out.
struct Bss {
  std::array<uint8_t, 6> bssid{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
  size_t bssid_len = 6;  // what the attribute holds of it
  std::optional<uint32_t> freq = 2437;
  std::optional<uint16_t> beacon = 100, cap = 0x0431;
  std::optional<int32_t> mbm = -4500;
  std::optional<std::vector<uint8_t>> ies, beacon_ies;
};

inline NlMsg scan_reply_msg(const Bss &b, bool with_bss = true) {
  using namespace nl80211;
  NlMsg m = genl_msg(30, kCmdGetScan, NLM_F_MULTI);
  nla_put_u32(m.get(), kAttrIfindex, 7);
  if (!with_bss) return m;
  long nest = nla_nest_start(m.get(), kAttrBss);
  if (b.bssid_len) nla_put(m.get(), kBssBssid, b.bssid_len, b.bssid.data());
  if (b.freq) nla_put_u32(m.get(), kBssFrequency, *b.freq);
  uint64_t tsf = 123456789;
  nla_put(m.get(), kBssTsf, sizeof tsf, &tsf);
  if (b.beacon) nla_put(m.get(), kBssBeaconInterval, 2, &*b.beacon);
  if (b.cap) nla_put(m.get(), kBssCapability, 2, &*b.cap);
  if (b.ies) nla_put(m.get(), kBssInformationElements, b.ies->size(), b.ies->data());
  if (b.mbm) nla_put_u32(m.get(), kBssSignalMbm, static_cast<uint32_t>(*b.mbm));
  nla_put_u32(m.get(), kBssSeenMsAgo, 40);
  if (b.beacon_ies) nla_put(m.get(), kBssBeaconIes, b.beacon_ies->size(), b.beacon_ies->data());
  nla_nest_end(m.get(), nest);
  return m;
}

// One channel of a survey reply.
struct Channel {
  std::optional<uint32_t> freq;
  std::optional<int8_t> noise;
  std::optional<uint64_t> time, busy;
};

inline NlMsg survey_reply_msg(const Channel &c) {
  using namespace nl80211;
  NlMsg m = genl_msg(30, kCmdGetSurvey, NLM_F_MULTI);
  nla_put_u32(m.get(), kAttrIfindex, 7);
  long nest = nla_nest_start(m.get(), kAttrSurveyInfo);
  if (c.freq) nla_put_u32(m.get(), kSurveyFrequency, *c.freq);
  if (c.noise) nla_put(m.get(), kSurveyNoise, 1, &*c.noise);
  if (c.time) nla_put(m.get(), kSurveyTime, 8, &*c.time);
  if (c.busy) nla_put(m.get(), kSurveyTimeBusy, 8, &*c.busy);
  nla_nest_end(m.get(), nest);
  return m;
}

}  // namespace survey_test
