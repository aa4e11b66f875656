// nl80211 policies and the link questions: station and survey dumps of one
// interface.
#include "framework/platform/wireless/nl80211.h"

#include <net/if.h>

#include <array>
#include <cerrno>

namespace nl80211 {

// Built once, on the first call, and shared by every later one; the pointer stays valid because
// the table is static.
const nla_policy *survey_policy() {
  static const auto table = [] {
    // The braces zero the entries that are not set below, which leaves those attributes without a
    // type check.
    std::array<nla_policy, kSurveyMax + 1> p{};
    p[kSurveyFrequency].type = NLA_U32;
    p[kSurveyNoise].type = NLA_U8;
    p[kSurveyInUse].type = NLA_FLAG;
    p[kSurveyTime].type = NLA_U64;
    p[kSurveyTimeBusy].type = NLA_U64;
    return p;
  }();
  return table.data();
}

const nla_policy *bss_policy() {
  static const auto table = [] {
    std::array<nla_policy, kBssMax + 1> p{};
    // The second member is the minimum length: six bytes, one hardware address.
    p[kBssBssid] = {NLA_UNSPEC, 6};
    p[kBssFrequency].type = NLA_U32;
    p[kBssTsf].type = NLA_U64;
    p[kBssBeaconInterval].type = NLA_U16;
    p[kBssCapability].type = NLA_U16;
    p[kBssSignalMbm].type = NLA_U32;
    p[kBssSignalUnspec].type = NLA_U8;
    p[kBssStatus].type = NLA_U32;
    p[kBssSeenMsAgo].type = NLA_U32;
    return p;
  }();
  return table.data();
}

// The message changes hands with std::move: unl_request() takes it on the normal path, and the
// error path has to free it here.
int dump(unl *handle, uint8_t command, unsigned ifindex, const unl_callback &callback) {
  NlMsg msg = unl_genl_msg(handle, command, true);
  if (nla_put_u32(msg.get(), kAttrIfindex, ifindex) < 0) {
    nlmsg_free(std::move(msg));
    return -ENOBUFS;
  }
  return unl_request(handle, std::move(msg), callback);
}

}  // namespace nl80211

namespace {

// A dump of command for the interface: the callback sees every reply's
// top-level attributes.  -1 when there is no such interface or no nl80211.
using TopLevel = const nlattr *const *;
int dump_for(const char *ifname, uint8_t command, const std::function<void(TopLevel)> &each) {
  // Index 0 belongs to no interface, so it stands for a null name and an unknown one alike.
  unsigned index = ifname ? if_nametoindex(ifname) : 0;
  unl handle;
  if (!index || unl_genl_init(&handle, "nl80211") != 0) return -1;
  // A reply that does not parse is skipped and the dump goes on. The attribute table lives on this
  // lambda's stack, so each() must not keep its pointers.
  int r = nl80211::dump(&handle, command, index, [&](const nlmsghdr *reply) {
    const nlattr *tb[nl80211::kAttrMax + 1];
    if (nla_parse(tb, nl80211::kAttrMax, genlmsg_attrdata(reply), genlmsg_attrlen(reply), nullptr) == 0) each(tb);
  });
  return r == 0 ? 0 : -1;
}

}  // namespace

// Every parsed reply counts as one peer; a count cut short by an error is dropped for -1.
int getassoclist(const char *ifname) {
  int count = 0;
  if (dump_for(ifname, nl80211::kCmdGetStation, [&](TopLevel) { count++; }) != 0) return -1;
  return count;
}

std::optional<int> getWifiInfo(const char *ifname, WifiInfo what) {
  std::optional<int> value;
  auto station = [&](TopLevel tb) {
    const nlattr *sta[nl80211::kStaMax + 1];
    // Once a value is found, later peers are passed over, though the dump still runs to its end.
    if (value || !tb[nl80211::kAttrStaInfo] ||
        nla_parse_nested(sta, nl80211::kStaMax, tb[nl80211::kAttrStaInfo], nullptr) != 0)
      return;
    // No policy checked this nest, hence the length test. The byte is signed: 0xC4 (196) becomes
    // -60 dBm.
    if (sta[nl80211::kStaSignal] && nla_len(sta[nl80211::kStaSignal]) >= 1)
      value = static_cast<int8_t>(nla_get_u8(sta[nl80211::kStaSignal]));
  };
  auto survey = [&](TopLevel tb) {
    const nlattr *s[nl80211::kSurveyMax + 1];
    if (value || !tb[nl80211::kAttrSurveyInfo] ||
        nla_parse_nested(s, nl80211::kSurveyMax, tb[nl80211::kAttrSurveyInfo], nl80211::survey_policy()) != 0)
      return;
    // A survey has an entry for each channel; only the one flagged as in use describes the link.
    if (s[nl80211::kSurveyInUse] && s[nl80211::kSurveyNoise])
      value = static_cast<int8_t>(nla_get_u8(s[nl80211::kSurveyNoise]));
  };
  if (what == WifiInfo::Signal)
    dump_for(ifname, nl80211::kCmdGetStation, station);
  else
    dump_for(ifname, nl80211::kCmdGetSurvey, survey);
  return value;
}
