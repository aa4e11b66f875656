// The site survey's decoders on bytes as they come off the air or out of a
// driver: the input as a beacon's element list (directly and inside a scan
// reply, as nl80211 hands it over), as the attribute area of a reply, and as
// the legacy driver's scan results.  Nothing may be read outside the input
// (the sanitizers see to that), and every record keeps its texts terminated
// and its words from the decoder's own vocabulary.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/platform/text/words.h"
#include "framework/platform/wireless/nl80211.h"
#include "fuzz/support/fuzz_support.h"
#include "wireless/site_survey_internal.h"

namespace {

// The words a record may hold, written out apart from the decoder's tables
// so that a word the decoder makes up, or reads from the wrong row, shows.
const char *const kWords[] = {"Use",
                              "group",
                              "cipher",
                              "suite",
                              "WEP-40",
                              "TKIP",
                              "CCMP",
                              "WEP-104",
                              "AES-128-CMAC",
                              "NO-GROUP",
                              "GCMP-128",
                              "GCMP-256",
                              "CCMP-256",
                              "AES-128-GMAC",
                              "AES-256-GMAC",
                              "AES-256-CMAC",
                              "EAP/WPA2",
                              "EAP/WPA",
                              "PSK2",
                              "PSK",
                              "FT/EAP",
                              "FT/PSK",
                              "EAP/SHA-256",
                              "PSK/SHA-256",
                              "TDLS/TPK",
                              "SAE/PSK3",
                              "FT/SAE",
                              "EAP/SUITE-B",
                              "EAP/SUITE-B-192",
                              "FILS/SHA256",
                              "FILS/SHA384",
                              "FT-FILS/SHA256",
                              "FT-FILS/SHA384",
                              "OWE",
                              "IEEE",
                              "802.1X",
                              "HT20",
                              "HT20SGI",
                              "HT40",
                              "HT40SGI",
                              "VHT80",
                              "VHT80SGI",
                              "VHT160",
                              "VHT160SGI",
                              "VHT80+80"};
const char *const kLegacyWords[] = {"WPA2", "WPA", "WME", "ATH", "MTIK"};

// A word of enc is one of the vocabulary, or the start of one where enc was
// cut at its size.
template <size_t N>
bool known_word(const std::string &w, const char *const (&words)[N]) {
  for (const char *k : words)
    if (std::string_view(k).substr(0, w.size()) == w) return true;
  return false;
}

template <size_t N>
void check_record(const site_survey_record &r, const char *const (&words)[N]) {
  FUZZ_CHECK(strnlen(r.SSID, sizeof r.SSID) < sizeof r.SSID, std::string_view(r.SSID, sizeof r.SSID));
  FUZZ_CHECK(strnlen(r.BSSID, sizeof r.BSSID) < sizeof r.BSSID, std::string_view(r.BSSID, sizeof r.BSSID));
  FUZZ_CHECK(strnlen(r.radioname, sizeof r.radioname) < sizeof r.radioname,
             std::string_view(r.radioname, sizeof r.radioname));
  FUZZ_CHECK(strnlen(r.enc, sizeof r.enc) < sizeof r.enc, std::string_view(r.enc, sizeof r.enc));
  for (const std::string &w : split_words(r.enc, " ")) FUZZ_CHECK(known_word(w, words), r.enc);
  FUZZ_CHECK(r.features == 16 || r.features == 32 || (r.features & ~0x4f) == 0, std::to_string(r.features));
  FUZZ_CHECK(r.rate >= 0 && r.rate <= 600 + 2 * 255, std::to_string(r.rate));
}

void as_elements(const uint8_t *data, size_t size) {
  site_survey_record rec{};
  int32_t rate = 0;
  decode_elements(data, size, rec, rate);
  rec.rate = rate;
  check_record(rec, kWords);
}

// The input as the element list of one network of a scan reply.
void as_scan_reply(const uint8_t *data, size_t size) {
  using namespace nl80211;
  if (size > 60000) return;
  NlMsg m = genl_msg(30, kCmdGetScan, NLM_F_MULTI);
  long nest = nla_nest_start(m.get(), kAttrBss);
  const uint8_t bssid[6] = {2, 0, 0, 0, 0, 1};
  nla_put(m.get(), kBssBssid, sizeof bssid, bssid);
  nla_put_u32(m.get(), kBssFrequency, size >= 2 ? 5000u + data[0] * 10u + data[1] : 2412u);
  nla_put(m.get(), kBssInformationElements, size, data);
  nla_nest_end(m.get(), nest);
  // The tables are large: made once, the one record used cleared per input.
  static const SurveyTables tables;
  static ScanTable table;
  table.next = 0;
  table.records[0] = site_survey_record{};
  FUZZ_CHECK(scan_reply(m->header(), tables, table) == nullptr, "a well-formed reply was skipped");
  FUZZ_CHECK(table.next == 1, "");
  check_record(table.records[0], kWords);
  (void)survey_line(0, table.records[0], false);
}

// The input as the attribute area of a reply: every attribute the parser
// hands out lies inside it.
void as_attributes(const uint8_t *data, size_t size) {
  using namespace nl80211;
  const nlattr *tb[kBssMax + 1];
  nla_parse(tb, kBssMax, reinterpret_cast<const nlattr *>(data), static_cast<int>(size), bss_policy());
  for (const nlattr *a : tb) {
    if (!a) continue;
    auto at = reinterpret_cast<const uint8_t *>(a);
    FUZZ_CHECK(at >= data && at + a->nla_len <= data + size, "attribute outside the area");
  }
}

void as_legacy_results(const uint8_t *data, size_t size) {
  for (const site_survey_record &r : legacy_records(data, size)) {
    if (!r.BSSID[0]) break;  // every entry read has an address: the rest are unused
    check_record(r, kLegacyWords);
    (void)survey_line(0, r, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  as_elements(data, size);
  as_scan_reply(data, size);
  // Attribute areas are 4-byte aligned, as in a netlink message.
  std::string aligned(reinterpret_cast<const char *>(data), size);
  as_attributes(reinterpret_cast<const uint8_t *>(aligned.data()), size);
  as_legacy_results(reinterpret_cast<const uint8_t *>(aligned.data()), size);
  return 0;
}
