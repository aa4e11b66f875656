// The pure pieces of the site survey: the information-element decoder, the
// handlers of the nl80211 survey and scan replies, the legacy driver's
// result entries and the printed lines.  Everything that comes off the air
// or out of a driver is read here, and every read is bounded by the lengths
// of the element, the attribute or the entry that holds it.
#pragma once

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wireless/site_survey.h"

// Decodes one element list (beacon or probe response) into rec: SSID, mesh
// ID, channel word and width bits, DTIM, features, the enc words, stations
// and radio name of vendor elements.  rate is the running rate figure.
void decode_elements(const uint8_t *ies, size_t length, site_survey_record &rec, int32_t &rate);

// Per-frequency survey values, indexed by MHz.  A frequency without a survey
// entry, or beyond the tables, has noise -95 and no times.
struct SurveyTables {
  static constexpr int kFrequencies = 7200;  // 0 to 7199 MHz: the 6 GHz band ends at 7125
  SurveyTables();
  std::vector<int32_t> noise;
  std::vector<uint64_t> active, busy;
  int32_t noise_at(unsigned mhz) const { return mhz < kFrequencies ? noise[mhz] : -95; }
  uint64_t active_at(unsigned mhz) const { return mhz < kFrequencies ? active[mhz] : 0; }
  uint64_t busy_at(unsigned mhz) const { return mhz < kFrequencies ? busy[mhz] : 0; }
};
// One reply of the survey dump into the tables; false when it was skipped.
bool survey_reply(const nlmsghdr *reply, SurveyTables &tables);

// The table being filled by the scan dump.
struct ScanTable {
  ScanTable();  // 256 zero records with numsta -1
  std::vector<site_survey_record> records;
  int next = 0;  // the record the next network goes into
};
// One reply of the scan dump: decodes the network into the current record
// and moves on (networks past the 256th are not recorded).  Returns null,
// or the message of a skipped reply ("bss info missing!\n", "failed to
// parse nested attributes!\n"; a reply without a BSSID is skipped
// silently, with "").
const char *scan_reply(const nlmsghdr *reply, const SurveyTables &tables, ScanTable &table);

// The legacy driver's scan results (entries of its own format, bytes as
// the driver wrote them) as records; at most 256, zero records after.
std::vector<site_survey_record> legacy_records(const uint8_t *buffer, size_t length);

// 100 - busy * 100 / active, 100 when active is 0, and 0 when busy is not
// below active; never wraps.
uint64_t survey_quality(uint64_t active, uint64_t busy);

// The printed line of record n of either path ("hidden" for an empty SSID,
// its bytes below 0x20 and 0x7f as '?').
std::string survey_line(int n, const site_survey_record &rec, bool legacy);

// The whole table as the file holds it: 256 records back to back.
std::string survey_file_bytes(const std::vector<site_survey_record> &records);
