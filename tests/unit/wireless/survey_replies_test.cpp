// The site survey's replies: nl80211 survey and scan dumps as the kernel
// sends them, the legacy driver's result entries, the quality figure, the
// printed lines and the file's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/wireless/survey_helpers.h"
#include "wireless/site_survey_internal.h"

namespace {

using survey_test::Bss;
using survey_test::Channel;
using survey_test::fixture;
using survey_test::scan_reply_msg;
using survey_test::survey_reply_msg;

// The message is a temporary that lives until the end of the full expression, so header() stays
// valid for the whole call. The result tells whether the tables took the reply.
bool survey(SurveyTables &t, const Channel &c) { return survey_reply(survey_reply_msg(c)->header(), t); }
const char *scan(const SurveyTables &t, ScanTable &table, const Bss &b, bool with_bss = true) {
  // Null means that a record was stored; otherwise the text says why not, and it is empty for a
  // reply skipped without a message. The message is gone on return, so the text must not point
  // into it.
  return scan_reply(scan_reply_msg(b, with_bss)->header(), t, table);
}

TEST(SurveyReply, FillsTheTablesOfItsFrequency) {
  SurveyTables t;
  // The values are frequency, noise, active time and busy time, in the order of Channel's fields.
  EXPECT_TRUE(survey(t, {2437, -92, 1000, 250}));
  EXPECT_EQ(-92, t.noise_at(2437));
  EXPECT_EQ(1000u, t.active_at(2437));
  EXPECT_EQ(250u, t.busy_at(2437));
  // No noise: -95; only one of the two times: neither.
  EXPECT_TRUE(survey(t, {5180, std::nullopt, 900, std::nullopt}));
  EXPECT_EQ(-95, t.noise_at(5180));
  EXPECT_EQ(0u, t.active_at(5180));
  // The top of the 6 GHz band is inside the tables; 60 GHz is not.
  EXPECT_TRUE(survey(t, {7115, -90, 10, 1}));
  EXPECT_EQ(-90, t.noise_at(7115));
  EXPECT_FALSE(survey(t, {58320, -80, 10, 1}));
  // A lookup outside the tables gives the same default as a frequency without a survey, so callers
  // need no range check of their own.
  EXPECT_EQ(-95, t.noise_at(58320));
  // Without a frequency the reply is skipped.
  EXPECT_FALSE(survey(t, {std::nullopt, -50, 5, 5}));
}

// Built by hand because survey_reply_msg writes the frequency with its proper four bytes. Reading
// four bytes from this two-byte value would run into whatever follows it.
TEST(SurveyReply, RefusesAShortValue) {
  SurveyTables t;
  NlMsg m = genl_msg(30, nl80211::kCmdGetSurvey, NLM_F_MULTI);
  long nest = nla_nest_start(m.get(), nl80211::kAttrSurveyInfo);
  uint16_t freq = 2412;  // 2 bytes where 4 belong
  nla_put(m.get(), nl80211::kSurveyFrequency, sizeof freq, &freq);
  nla_nest_end(m.get(), nest);
  EXPECT_FALSE(survey_reply(m->header(), t));
}

TEST(ScanReply, RecordsANetworkWithItsChannelSurvey) {
  SurveyTables t;
  // The survey has to come before the scan reply, which copies noise and times out of the tables
  // while it stores the record.
  survey(t, {5180, -97, 2000, 500});
  ScanTable table;
  Bss b;
  b.freq = 5180;
  b.mbm = -6550;
  b.ies = fixture("wpa3_sae_5g_vht");
  ASSERT_EQ(nullptr, scan(t, table, b));
  const site_survey_record &r = table.records[0];
  EXPECT_STREQ("Office5G", r.SSID);
  EXPECT_STREQ("02:11:22:33:44:55", r.BSSID);
  EXPECT_EQ(5180, r.frequency);
  EXPECT_EQ(-65, r.rssi);  // -6550 mBm, truncated toward zero
  EXPECT_EQ(-97, r.noise);
  EXPECT_EQ(2000u, r.active);
  EXPECT_EQ(500u, r.busy);
  EXPECT_EQ(100, r.beacon);
  EXPECT_EQ(0x0431, r.cap);
  EXPECT_EQ(450, r.rate);
  // The channel found in the elements is kept, flag bits included; the frequency would give a bare
  // 36.
  EXPECT_EQ(0x3124, r.channel);
  EXPECT_EQ(-1, r.numsta);
  EXPECT_EQ(1, table.next);
}

TEST(ScanReply, TakesTheChannelFromTheFrequencyWithoutADsElement) {
  SurveyTables t;
  ScanTable table;
  Bss b;
  b.freq = 6135;
  b.ies = fixture("wpa3_6g_he");
  scan(t, table, b);
  // In the 6 GHz band the number is (6135 - 5950) / 5 = 37.
  EXPECT_EQ(37, table.records[0].channel);
  EXPECT_EQ(-95, table.records[0].noise);  // no survey entry
  EXPECT_EQ(0u, table.records[0].active);
}

TEST(ScanReply, DecodesOneElementListOnly) {
  SurveyTables t;
  ScanTable table;
  Bss b;
  b.ies = survey_test::hex("00 05 70 72 6f 62 65");                     // probe response: "probe"
  b.beacon_ies = survey_test::hex("00 06 62 65 61 63 6f 6e 03 01 0b");  // beacon
  scan(t, table, b);
  EXPECT_STREQ("probe", table.records[0].SSID);
  EXPECT_EQ(6, table.records[0].channel);  // from 2437 MHz, not the beacon's 11
  // With the first list gone, the beacon's list is used in its place, and its DS element (11) wins
  // over the 6 that 2437 MHz would give.
  b.ies.reset();
  scan(t, table, b);
  EXPECT_STREQ("beacon", table.records[1].SSID);
  EXPECT_EQ(11, table.records[1].channel);
}

TEST(ScanReply, SkippedRepliesKeepTheirRecordForTheNext) {
  SurveyTables t;
  ScanTable table;
  Bss b;
  EXPECT_STREQ("bss info missing!\n", scan(t, table, b, false));
  Bss short_bssid;
  short_bssid.bssid_len = 3;
  EXPECT_STREQ("failed to parse nested attributes!\n", scan(t, table, short_bssid));
  Bss no_bssid;
  no_bssid.bssid_len = 0;
  EXPECT_STREQ("", scan(t, table, no_bssid));
  // None of the three skipped replies moved next or left a frequency behind, so the good reply
  // below lands in record 0.
  EXPECT_EQ(0, table.next);
  EXPECT_EQ(0, table.records[0].frequency);
  b.ies = survey_test::hex("00 02 6f 6b");
  scan(t, table, b);
  EXPECT_STREQ("ok", table.records[0].SSID);
  EXPECT_EQ(1, table.next);
}

TEST(ScanReply, StopsAt256Networks) {
  SurveyTables t;
  ScanTable table;
  Bss b;
  for (int i = 0; i < 300; i++) {
    // The last byte wraps after 255, so replies 256 to 299 carry 00 to 2B. Had one of them
    // overwritten the last record, its address would no longer end in FF.
    b.bssid[5] = static_cast<uint8_t>(i);
    scan(t, table, b);
  }
  EXPECT_EQ(kSurveyRecords, table.next);
  EXPECT_STREQ("02:11:22:33:44:FF", table.records[255].BSSID);
}

TEST(ScanTable, StartsEmptyWithUnknownStationCounts) {
  ScanTable table;
  std::string bytes = survey_file_bytes(table.records);
  // 256 records of 248 bytes each. The file is the records' raw memory, so a change to the
  // struct's size or field order changes the file format and fails here.
  ASSERT_EQ(63488u, bytes.size());
  for (size_t r = 0; r < kSurveyRecords; r++)
    for (size_t i = 0; i < sizeof(site_survey_record); i++) {
      // numsta, host byte order: 0xffff.
      uint8_t want = (i == 224 || i == 225) ? 0xff : 0;
      ASSERT_EQ(want, static_cast<uint8_t>(bytes[r * 248 + i])) << "record " << r << " byte " << i;
    }
}

TEST(Quality, NeverWraps) {
  // With no active time there is nothing to divide by, and the channel counts as free.
  EXPECT_EQ(100u, survey_quality(0, 0));
  EXPECT_EQ(100u, survey_quality(0, 7));
  EXPECT_EQ(75u, survey_quality(1000, 250));
  // 99.9 percent busy still leaves 1: a trace of idle time is not rounded away to 0.
  EXPECT_EQ(1u, survey_quality(1000, 999));
  EXPECT_EQ(0u, survey_quality(1000, 1000));
  EXPECT_EQ(0u, survey_quality(1000, 5000));  // busy above active: a driver's glitch
  // Multiplying either figure by 100 would overflow 64 bits.
  EXPECT_EQ(50u, survey_quality(UINT64_MAX, UINT64_MAX / 2));
}

TEST(Lines, AsPrintedForEachPath) {
  site_survey_record r{};
  std::strcpy(r.BSSID, "02:11:22:33:44:55");
  // 0x3124 is 12580. The first form prints the low byte and the whole value, 36/12580; the second
  // prints the channel as it stands and leaves out numsta.
  r.channel = 0x3124;
  r.frequency = 5180;
  r.numsta = -1;
  r.rssi = -65;
  r.noise = -97;
  r.active = 2000;
  r.busy = 500;
  r.beacon = 100;
  r.cap = 0x431;
  r.dtim = 2;
  r.rate = 450;
  std::strcpy(r.enc, "CCMP PSK2");
  EXPECT_EQ(
      "[ 3] SSID[              hidden] BSSID[02:11:22:33:44:55] channel[36/12580] frequency[5180] numsta[-1] "
      "rssi[-65] noise[-97] active[2000] busy[500] quality[75] beacon[100] cap[431] dtim[2] rate[450] "
      "enc[CCMP PSK2]\n",
      survey_line(3, r, false));
  // The newline and the escape byte each become one question mark, so a network's name cannot
  // break the line or steer a terminal, and the 20-column field keeps its width. An empty name
  // prints as hidden.
  std::strcpy(r.SSID, "a\nb\x1b[2J");
  r.channel = 36;
  EXPECT_EQ(
      "[12] SSID[             a?b?[2J] BSSID[02:11:22:33:44:55] channel[36] frequency[5180] rssi[-65] "
      "noise[-97] active[2000] busy[500] quality[75] beacon[100] cap[431] dtim[2] rate[450] enc[CCMP PSK2]\n",
      survey_line(12, r, true));
}

// ---------------------------------------------------------------------------
// Legacy entries: a 64-byte head, the SSID, the element list.

std::vector<uint8_t> legacy_entry(const std::string &ssid, const std::vector<uint8_t> &ies, uint8_t noise,
                                  uint8_t signal, int len = -1) {
  std::vector<uint8_t> e(64, 0);
  uint16_t freq = 2462, cap = 0x11;
  std::memcpy(&e[2], &freq, 2);
  e[6] = noise;
  e[7] = signal;
  std::memcpy(&e[10], &cap, 2);
  const uint8_t mac[6] = {0x00, 0x0b, 0x6b, 0xaa, 0xbb, 0xcc};
  std::memcpy(&e[13], mac, 6);
  e[19] = 54;
  // Both lengths are single bytes, so neither part may exceed 255 bytes here.
  e[35] = static_cast<uint8_t>(ssid.size());
  e[36] = static_cast<uint8_t>(ies.size());
  uint64_t active = 400, busy = 100;
  std::memcpy(&e[48], &active, 8);
  std::memcpy(&e[56], &busy, 8);
  e.resize(64 + ssid.size() + ies.size());
  std::memcpy(&e[64], ssid.data(), ssid.size());
  if (!ies.empty()) std::memcpy(&e[64 + ssid.size()], ies.data(), ies.size());
  // A len of 0 or more replaces the true size, which lets a test write an entry that misstates its
  // length.
  uint16_t total = static_cast<uint16_t>(len >= 0 ? len : static_cast<int>(e.size()));
  std::memcpy(&e[0], &total, 2);
  return e;
}

TEST(Legacy, EntriesBecomeRecords) {
  std::vector<uint8_t> buf = legacy_entry(
      "Cafe", survey_test::hex("30 02 01 00 dd 06 00 50 f2 01 01 00 dd 05 00 50 f2 02 00 dd 04 00 0c 42 00"), 0xa1, 40);
  std::vector<uint8_t> second = legacy_entry("", {}, 0, 30);
  // Entries lie back to back; the length at the start of each one leads to the next.
  buf.insert(buf.end(), second.begin(), second.end());
  std::vector<site_survey_record> recs = legacy_records(buf.data(), buf.size());
  ASSERT_EQ(256u, recs.size());
  EXPECT_STREQ("Cafe", recs[0].SSID);
  EXPECT_STREQ("00:0b:6b:aa:bb:cc", recs[0].BSSID);
  EXPECT_EQ(11, recs[0].channel);
  EXPECT_EQ(2462, recs[0].frequency);
  EXPECT_EQ(0xa1 - 256, recs[0].noise);
  // The signal is relative to the noise: 0xa1 as a signed byte is -95, and 40 above that is -55.
  EXPECT_EQ(0xa1 - 256 + 40, recs[0].rssi);
  EXPECT_EQ(54, recs[0].rate);
  EXPECT_EQ(400u, recs[0].active);
  EXPECT_EQ(100u, recs[0].busy);
  // 0 here, where a fresh ScanTable holds -1.
  EXPECT_EQ(0, recs[0].numsta);
  EXPECT_STREQ("WPA2 WPA WME MTIK", recs[0].enc);
  EXPECT_EQ(-95, recs[1].noise);  // raw noise 0
  EXPECT_EQ(-65, recs[1].rssi);
  // The result has 256 records whatever the input, and frequency 0 marks one that was not filled.
  EXPECT_EQ(0, recs[2].frequency);
}

TEST(Legacy, EntriesThatLieAboutTheirLengths) {
  // An SSID length past 32 and an element list past the entry are cut to
  // what the record and the entry hold.
  std::vector<uint8_t> buf = legacy_entry(std::string(40, 'x'), survey_test::hex("30 10 01 00"), 0, 0);
  // The entry really holds four element bytes, and its total length still says 108 (64 + 40 + 4).
  buf[36] = 200;
  std::vector<site_survey_record> recs = legacy_records(buf.data(), buf.size());
  EXPECT_EQ(std::string(32, 'x'), recs[0].SSID);
  EXPECT_STREQ("", recs[0].enc);  // the RSN element claims 16 bytes it does not have
  // A zero length would never move on; a length past the buffer is no entry.
  for (int len : {0, 10, 5000}) {
    std::vector<uint8_t> bad = legacy_entry("a", {}, 0, 0, len);
    std::vector<uint8_t> good = legacy_entry("b", {}, 0, 0);
    bad.insert(bad.end(), good.begin(), good.end());
    // Record 0 stays empty although a good entry follows: the walk ends at the bad length, since
    // nothing else tells where the next entry starts.
    EXPECT_EQ(0, legacy_records(bad.data(), bad.size())[0].frequency) << len;
  }
}

}  // namespace
