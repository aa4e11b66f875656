// Site survey: the networks around a radio, as the table /tmp/site_survey
// that the web interface maps by index.  See README.md.
#pragma once

#include <cstddef>
#include <cstdint>

// One network of the table: 248 bytes, numbers in host byte order, padding
// zero.  The file is 256 of them back to back, whatever the number found; a
// record whose frequency is 0 ends the table.
struct site_survey_record {
  char SSID[33];       // up to 32 bytes and a NUL; "" for a hidden network; a mesh point's mesh ID
  char BSSID[18];      // "aa:bb:cc:dd:ee:ff"
  uint16_t channel;    // low byte: channel number; 0x2000, 0x1000, 0x1100, 0x1200, 0x0200: widths
  uint16_t frequency;  // MHz of the primary channel
  int16_t rssi;        // dBm
  int16_t noise;       // dBm
  uint16_t beacon;     // beacon interval
  uint16_t cap;        // capability information
  uint16_t features;   // kFeature* bits, or 16 / 32 for two vendors' elements
  char enc[128];       // security, cipher and width words, blank-separated
  int32_t rate;        // rate figure
  uint8_t dtim;
  alignas(8) uint64_t active;  // channel active time of the frequency's survey
  uint64_t busy;               // channel busy time
  int16_t numsta;              // associated stations announced; -1 unknown
  char radioname[16];          // radio name a vendor element announces
};
static_assert(sizeof(site_survey_record) == 248, "the web interface maps 248-byte records");
static_assert(offsetof(site_survey_record, channel) == 52 && offsetof(site_survey_record, enc) == 66 &&
                  offsetof(site_survey_record, rate) == 196 && offsetof(site_survey_record, active) == 208 &&
                  offsetof(site_survey_record, numsta) == 224 && offsetof(site_survey_record, radioname) == 226,
              "record layout");

constexpr int kSurveyRecords = 256;
constexpr char kSiteSurveyFile[] = "/tmp/site_survey";

// Feature bits.
enum : uint16_t {
  kFeatureMesh = 0x01,
  kFeatureHt = 0x02,
  kFeatureVht = 0x04,
  kFeatureHtSecondary = 0x08,
  kFeatureHe = 0x40,
};

// Service site_survey: "site_survey main [<interface>]".  0 once the table
// is written; -1 when the legacy driver gave no results; 1 for an
// interface name that is none.
int site_survey_main(int argc, char **argv);
