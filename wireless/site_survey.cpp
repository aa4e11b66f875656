// site_survey: scans on one radio and stores what it heard as the fixed
// table /tmp/site_survey, then prints one line per network on standard
// error.  A mac80211 radio scans with iw and is read through two nl80211
// dumps (the per-channel survey first, so each network gets its channel's
// noise and times); a legacy radio answers a device-private request with
// entries of its own format.  The file is deleted first and written whole
// (a temporary file renamed into place), so the web page never reads half
// a table and a failed legacy scan leaves none.
#include "wireless/site_survey.h"

#include <unistd.h>

#include <cstdio>

#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/wireless/nl80211.h"
#include "framework/platform/wireless/radios.h"
#include "framework/platform/wireless/wext.h"
#include "wireless/site_survey_internal.h"

namespace {

// Writes the table and prints its records up to the first empty one.
void store_and_print(const std::vector<site_survey_record> &records, bool legacy) {
  if (write_file_atomic(kSiteSurveyFile, survey_file_bytes(records), 0644) != 0) return;
  for (int n = 0; n < kSurveyRecords; n++) {
    const site_survey_record &r = records[static_cast<size_t>(n)];
    if (!r.frequency || (legacy && !r.channel)) break;
    std::fputs(survey_line(n, r, legacy).c_str(), stderr);
  }
}

int mac80211_survey(const char *ifname) {
  if (!sv_valid_ifname(ifname)) {
    std::fputs("site_survey: the interface to scan on is no interface name\n", stderr);
    return 1;
  }
  SurveyTables tables;
  ScanTable table;
  unl handle;
  bool open = unl_genl_init(&handle, "nl80211") == 0;
  eval_va_silence("iw", "dev", ifname, "scan");
  unsigned index = static_cast<unsigned>(ifindex_of(ifname));
  if (open && index) {
    nl80211::dump(&handle, nl80211::kCmdGetSurvey, index, [&](const nlmsghdr *reply) { survey_reply(reply, tables); });
    nl80211::dump(&handle, nl80211::kCmdGetScan, index, [&](const nlmsghdr *reply) {
      if (const char *problem = scan_reply(reply, tables, table)) std::fputs(problem, stderr);
    });
  }
  store_and_print(table.records, false);
  return 0;
}

int legacy_survey(const char *ifname) {
  constexpr size_t kResults = 24576;
  std::vector<uint8_t> buffer(kResults);
  if (sv_valid_ifname(ifname)) eval_va_silence("iwlist", ifname, "scan");
  int n = do80211priv(ifname, kLegacyScanResults, buffer.data(), buffer.size());
  if (n == -1) {
    std::fputs("unable to get scan results", stderr);
    return -1;
  }
  if (n <= 63) return -1;
  store_and_print(legacy_records(buffer.data(), static_cast<size_t>(n)), true);
  return 0;
}

}  // namespace

int site_survey_main(int argc, char **argv) {
  unlink(kSiteSurveyFile);
  const char *display = nvram_safe_get("wifi_display");
  if (is_mac80211(display)) return mac80211_survey(argc > 1 ? argv[1] : display);
  return legacy_survey(display);
}
