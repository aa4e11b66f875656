// The site survey's replies: nl80211's survey and scan dumps into the
// per-frequency tables and the records, the legacy driver's result entries,
// and the printed lines.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "framework/platform/net/netif.h"
#include "framework/platform/text/text.h"
#include "framework/platform/wireless/channels.h"
#include "framework/platform/wireless/nl80211.h"
#include "wireless/site_survey_internal.h"

namespace {

// Turns survey replies into one fixed-size record per network, then formats the records as text or
// raw bytes. On the nl80211 path, survey replies fill tables indexed by frequency and each scan
// reply looks up its noise and air times there, so the survey has to come before the scan. Legacy
// entries carry those values themselves and need no tables.
int16_t clamp16(long v) {
  return static_cast<int16_t>(
      std::clamp<long>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

}  // namespace

SurveyTables::SurveyTables() : noise(kFrequencies, -95), active(kFrequencies, 0), busy(kFrequencies, 0) {}

bool survey_reply(const nlmsghdr *reply, SurveyTables &t) {
  using namespace nl80211;
  const nlattr *tb[kAttrMax + 1], *s[kSurveyMax + 1];
  nla_parse(tb, kAttrMax, genlmsg_attrdata(reply), genlmsg_attrlen(reply), nullptr);
  if (!tb[kAttrSurveyInfo] || nla_parse_nested(s, kSurveyMax, tb[kAttrSurveyInfo], survey_policy()) != 0 ||
      !s[kSurveyFrequency])
    return false;
  uint32_t f = nla_get_u32(s[kSurveyFrequency]);
  // f indexes all three tables, so a frequency past their end is refused before anything is
  // stored.
  if (f >= SurveyTables::kFrequencies) return false;
  // One unsigned byte holds a signed level: 161 becomes 161 - 256 = -95.
  t.noise[f] = s[kSurveyNoise] ? static_cast<int8_t>(nla_get_u8(s[kSurveyNoise])) : -95;
  // The times count only as a pair; with one missing both become zero, which survey_quality rates
  // as 100.
  bool times = s[kSurveyTime] && s[kSurveyTimeBusy];
  t.active[f] = times ? nla_get_u64(s[kSurveyTime]) : 0;
  t.busy[f] = times ? nla_get_u64(s[kSurveyTimeBusy]) : 0;
  return true;
}

ScanTable::ScanTable() : records(kSurveyRecords) {
  for (site_survey_record &r : records) r.numsta = -1;
}

// Fills the slot at table.next. Null means stored, or dropped because the table is full; any other
// return is the message for a skipped reply, empty when only the address is missing. The slot is
// claimed in the last step, so a skipped reply leaves it for the next one.
const char *scan_reply(const nlmsghdr *reply, const SurveyTables &t, ScanTable &table) {
  using namespace nl80211;
  if (table.next >= kSurveyRecords) return nullptr;
  site_survey_record &rec = table.records[table.next];
  int32_t rate = 0;
  std::memset(rec.enc, 0, sizeof rec.enc);
  const nlattr *tb[kAttrMax + 1], *bss[kBssMax + 1];
  nla_parse(tb, kAttrMax, genlmsg_attrdata(reply), genlmsg_attrlen(reply), nullptr);
  if (!tb[kAttrBss]) return "bss info missing!\n";
  if (nla_parse_nested(bss, kBssMax, tb[kAttrBss], bss_policy()) != 0) return "failed to parse nested attributes!\n";
  if (!bss[kBssBssid]) return "";
  ether_etoa(static_cast<const unsigned char *>(nla_data(bss[kBssBssid])), rec.BSSID);
  if (bss[kBssFrequency]) rec.frequency = static_cast<uint16_t>(nla_get_u32(bss[kBssFrequency]));
  if (bss[kBssBeaconInterval]) rec.beacon = nla_get_u16(bss[kBssBeaconInterval]);
  if (bss[kBssCapability]) rec.cap = nla_get_u16(bss[kBssCapability]);
  // Hundredths of a dBm become whole dBm, cut toward zero: -6550 gives -65.
  if (bss[kBssSignalMbm]) rec.rssi = clamp16(static_cast<int32_t>(nla_get_u32(bss[kBssSignalMbm])) / 100);
  const nlattr *ies = bss[kBssInformationElements] ? bss[kBssInformationElements] : bss[kBssBeaconIes];
  if (ies) decode_elements(static_cast<const uint8_t *>(nla_data(ies)), static_cast<size_t>(nla_len(ies)), rec, rate);
  rec.rate = rate;
  rec.noise = clamp16(t.noise_at(rec.frequency));
  rec.active = t.active_at(rec.frequency);
  rec.busy = t.busy_at(rec.frequency);
  // A low byte still zero after the elements is filled from the frequency, such as 1 for 2412 MHz;
  // the high byte is kept.
  if (!(rec.channel & 0xff)) rec.channel |= ieee80211_mhz2ieee(rec.frequency) & 0xff;
  table.next++;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The legacy driver's entries: a 64-byte head (length, frequency, noise,
// signal, capability, address, rate, SSID and element-list lengths, times),
// then the SSID and the element list.

namespace {

constexpr size_t kLegacyHead = 64;

// Copies the bytes out because an offset in the buffer need not be aligned for T.
template <typename T>
T field(const uint8_t *entry, size_t at) {
  T v;
  std::memcpy(&v, entry + at, sizeof v);
  return v;
}

// The legacy enc words: plain concatenation, as the driver's page expects.
void legacy_enc(site_survey_record &rec, const uint8_t *ies, size_t length) {
  auto is = [](const uint8_t *d, uint8_t a, uint8_t b, uint8_t c, uint8_t type) {
    return d[0] == a && d[1] == b && d[2] == c && d[3] == type;
  };
  // An element is taken only when its header and body fit, so at never passes length and the
  // unsigned difference cannot wrap.
  for (size_t at = 0; length - at >= 2;) {
    uint8_t id = ies[at], len = ies[at + 1];
    if (len + 2u > length - at) break;
    const uint8_t *d = ies + at + 2;
    at += len + 2u;
    const char *word = nullptr;
    if (id == 48) word = "WPA2 ";
    if (id == 221 && len > 3) {
      if (is(d, 0x00, 0x50, 0xf2, 1)) word = "WPA ";
      if (is(d, 0x00, 0x0f, 0xac, 1)) word = "WPA2 ";
      if (is(d, 0x00, 0x50, 0xf2, 2)) word = "WME ";
      if (is(d, 0x00, 0x03, 0x7f, 1)) word = "ATH ";
      if (is(d, 0x00, 0x0c, 0x42, 0)) word = "MTIK ";
    }
    if (word) orvane_strncat(rec.enc, sizeof rec.enc, word);
  }
  // Each word ends in a space, so the last one is cut: "WPA2 WME " becomes "WPA2 WME".
  size_t n = std::strlen(rec.enc);
  if (n) rec.enc[n - 1] = '\0';
}

// entry_len must be at least kLegacyHead, as legacy_records checks, or the subtractions would
// wrap. Stated lengths are cut to what the entry holds: 100 bytes with an SSID of 10 leave at most
// 26 for the elements.
void legacy_record(const uint8_t *e, size_t entry_len, site_survey_record &rec) {
  size_t ssid_len = std::min<size_t>(e[35], entry_len - kLegacyHead);
  size_t ie_len = std::min<size_t>(e[36], entry_len - kLegacyHead - ssid_len);
  std::memcpy(rec.SSID, e + kLegacyHead, std::min<size_t>(ssid_len, sizeof rec.SSID - 1));
  const uint8_t *mac = e + 13;
  std::snprintf(rec.BSSID, sizeof rec.BSSID, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  rec.frequency = field<uint16_t>(e, 2);
  rec.channel = static_cast<uint16_t>(ieee80211_mhz2ieee(rec.frequency));
  // The byte is the level plus 256, so 161 is -95, and zero falls back to -95. The signal counts
  // up from the noise: 40 above -95 gives -55.
  rec.noise = e[6] ? static_cast<int16_t>(e[6] - 256) : -95;
  rec.rssi = static_cast<int16_t>(rec.noise + e[7]);
  rec.cap = field<uint16_t>(e, 10);
  rec.rate = e[19];
  rec.active = field<uint64_t>(e, 48);
  rec.busy = field<uint64_t>(e, 56);
  legacy_enc(rec, e + kLegacyHead + ssid_len, ie_len);
}

}  // namespace

std::vector<site_survey_record> legacy_records(const uint8_t *buffer, size_t length) {
  std::vector<site_survey_record> records(kSurveyRecords);
  size_t at = 0;
  for (int n = 0; n < kSurveyRecords && length - at >= kLegacyHead; n++) {
    size_t entry_len = field<uint16_t>(buffer, at);
    // An entry shorter than its head, or longer than what is left, is no
    // entry: the walk ends (a zero length would never move on).
    if (entry_len < kLegacyHead || entry_len > length - at) break;
    legacy_record(buffer + at, entry_len, records[static_cast<size_t>(n)]);
    at += entry_len;
  }
  return records;
}

// Percentage of the active time that was not busy: 1000 active and 250 busy give 75. With no
// active time the result is 100.
uint64_t survey_quality(uint64_t active, uint64_t busy) {
  if (!active) return 100;
  if (busy >= active) return 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max() / 100;
  // Above kMax busy * 100 would overflow, so active is divided first; it exceeds busy here, so
  // active / 100 is not zero.
  uint64_t share = busy <= kMax ? busy * 100 / active : busy / (active / 100);
  return 100 - share;
}

namespace {

// Control characters become '?', so a newline in an SSID cannot split the printed line.
std::string shown_ssid(const site_survey_record &rec) {
  std::string s(rec.SSID, strnlen(rec.SSID, sizeof rec.SSID));
  if (s.empty()) return "hidden";
  for (char &c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

std::string text_of(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// The longer form prints the channel's low byte and then the whole word: 262 (0x0106) shows as
// "channel[ 6/ 262]".
std::string survey_line(int n, const site_survey_record &r, bool legacy) {
  // The legacy line shows the whole channel word and no station count.
  char channel[96];
  if (legacy)
    std::snprintf(channel, sizeof channel, "channel[%2d] frequency[%4d]", r.channel, r.frequency);
  else
    std::snprintf(channel, sizeof channel, "channel[%2d/%4d] frequency[%4d] numsta[%d]", r.channel & 0xff, r.channel,
                  r.frequency, r.numsta);
  char line[512];
  std::snprintf(line, sizeof line,
                "[%2d] SSID[%20s] BSSID[%s] %s rssi[%d] noise[%d] active[%llu] busy[%llu] quality[%llu] "
                "beacon[%d] cap[%x] dtim[%d] rate[%d] enc[%s]\n",
                n, shown_ssid(r).c_str(), text_of(r.BSSID, sizeof r.BSSID).c_str(), channel, r.rssi, r.noise,
                static_cast<unsigned long long>(r.active), static_cast<unsigned long long>(r.busy),
                static_cast<unsigned long long>(survey_quality(r.active, r.busy)), r.beacon, r.cap, r.dtim, r.rate,
                text_of(r.enc, sizeof r.enc).c_str());
  return line;
}

// The size is fixed: missing records are zero bytes and extra ones are left out. The bytes are the
// struct's own memory, so changing site_survey_record changes the format.
std::string survey_file_bytes(const std::vector<site_survey_record> &records) {
  std::string bytes(kSurveyRecords * sizeof(site_survey_record), '\0');
  std::memcpy(&bytes[0], records.data(), std::min<size_t>(records.size(), kSurveyRecords) * sizeof(site_survey_record));
  return bytes;
}
