// The information-element decoder: beacons of common access points
// (tests/fixtures/wireless/beacons/) checked field by field, then small
// element lists for each rule and for what a hostile or broken frame holds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/wireless/survey_helpers.h"
#include "wireless/site_survey_internal.h"

namespace {

using survey_test::decoded;
using survey_test::fixture;
using survey_test::hex;

// What a decoded list must give.
struct Expected {
  const char *ssid;
  // The low byte of channel is the channel number and the bits above it come from the HT and VHT
  // elements: 0x3124 is channel 36 (0x24) with 0x3100 on top. features is a bit set, so one
  // element may add to what another has set.
  uint16_t channel, features;
  const char *enc;
  // Compared with the separate rate that decode_elements hands back, not with a field of the
  // record.
  int rate;
  // -1 is what decoded() puts in before the walk, so the default means that no element gave a
  // station count.
  int numsta = -1;
  const char *radioname = "";
  int dtim = 0;
};

// EXPECT rather than ASSERT throughout, so one broken decoder rule shows every field it disturbs
// in a single run.
void expect_record(const survey_test::Decoded &d, const Expected &e) {
  EXPECT_STREQ(e.ssid, d.rec.SSID);
  EXPECT_EQ(e.channel, d.rec.channel) << std::hex << d.rec.channel;
  EXPECT_EQ(e.features, d.rec.features);
  EXPECT_STREQ(e.enc, d.rec.enc);
  EXPECT_EQ(e.rate, d.rate);
  EXPECT_EQ(e.numsta, d.rec.numsta);
  EXPECT_STREQ(e.radioname, d.rec.radioname);
  EXPECT_EQ(e.dtim, d.rec.dtim);
}

// The fixture name is the file's name without .hex and also the test's name suffix, so it must be
// unique and hold letters, digits and underscores only.
struct BeaconCase {
  const char *fixture;
  Expected want;
};

class Beacon : public ::testing::TestWithParam<BeaconCase> {};

// If the file cannot be opened, fixture() reports it and yields an empty list, so the field
// mismatches that follow are only a consequence.
TEST_P(Beacon, DecodesEveryField) { expect_record(decoded(fixture(GetParam().fixture)), GetParam().want); }

// A rate of 8 or 12 here is a count of rate octets and no speed; it stays that way when no HT MCS
// set replaces it. Hidden networks keep an empty SSID, and their channel still comes from the
// elements: 0x2c is 44.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Beacon,
    ::testing::Values(
        // Rates count 8 + 4 octets until the HT MCS set (0-15) sets 300.
        BeaconCase{"wpa2_psk_2g_ht", {"HomeNet", 0x1006, 0x02, "CCMP PSK2 HT20SGI", 300, -1, "", 3}},
        BeaconCase{"wpa3_sae_5g_vht",
                   {"Office5G", 0x3124, 0x0e, "CCMP PSK2 SAE/PSK3 AES-128-CMAC HT40SGI VHT80SGI", 450, -1, "", 2}},
        // OWE twice (key management and transition element): one word.
        BeaconCase{"owe_hidden", {"", 0x2c, 0, "CCMP OWE AES-128-CMAC", 8, -1, "", 1}},
        BeaconCase{"wpa_tkip_mixed", {"Legacy", 11, 0, "TKIP CCMP PSK2 PSK", 12, -1, "", 1}},
        // No DS parameter set: the channel number comes from the frequency later.
        BeaconCase{"wpa3_6g_he", {"WiFi6E-6G", 0, 0x40, "CCMP SAE/PSK3", 8, -1, "", 1}},
        BeaconCase{"mesh_point", {"backhaul", 0x1001, 0x03, "CCMP SAE/PSK3 HT20SGI", 150, -1, "", 1}}),
    [](const ::testing::TestParamInfo<BeaconCase> &i) { return std::string(i.param.fixture); });

// One rule each: an element list (hex) and what it gives.
struct RuleCase {
  const char *name;
  // Each element is an id byte, a length byte and that many bytes of body. A row that tests a
  // short element must change the length byte together with the body, or it tests the end of the
  // list instead.
  const char *ies;
  Expected want;
};

class Rule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rule, Decodes) { expect_record(decoded(hex(GetParam().ies)), GetParam().want); }

// HT capabilities of 26 bytes: capability info, A-MPDU, 16-byte MCS set, rest.
#define HT(cap, mcs) "2d 1a " cap " 00 " mcs " 00 00 00 00 00 00 00"
// The set is a bit map, lowest bit first: ff ff is MCS 0 to 15, and the 01 in the fifth byte is
// bit 32.
#define MCS_0_15_32 "ff ff 00 00 01 00 00 00 00 00 00 00 00 00 00 00"

// The rate is a running value, so element order matters: four rate octets give 4, the MCS set
// overwrites that with 300, and four extended rates make it 304. An MCS set that ends in an odd
// place leaves the count alone. A truncated RSN element falls back to defaults for what it lacks:
// CCMP as cipher, or IEEE 802.1X when it stops after the pairwise list. For VHT, 0x44 is 0x04 (160
// MHz) plus 0x40 (short guard interval at that width).
INSTANTIATE_TEST_SUITE_P(
    Rules, Rule,
    ::testing::Values(
        RuleCase{"rsn_short_gives_default_cipher", "30 04 01 00 00 0f", {"", 0, 0, "CCMP", 0, -1, ""}},
        RuleCase{"wpa_short_gives_default_cipher", "dd 08 00 50 f2 01 01 00 00 50", {"", 0, 0, "TKIP", 0, -1, ""}},
        RuleCase{"rsn_ends_after_pairwise",
                 "30 0c 01 00 00 0f ac 02 01 00 00 0f ac 04",
                 {"", 0, 0, "TKIP CCMP IEEE 802.1X", 0, -1, ""}},
        RuleCase{"rsn_enterprise_with_pmkid_and_suite_b",
                 "30 2a 01 00 00 0f ac 09 01 00 00 0f ac 09 01 00 00 0f ac 0c "
                 "c0 00 01 00 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff 00 0f ac 0c",
                 {"", 0, 0, "GCMP-256 EAP/SUITE-B-192 AES-256-GMAC", 0, -1, ""}},
        // Counts that claim more suites or PMKIDs than the element holds.
        RuleCase{"rsn_pairwise_count_past_end",
                 "30 0e 01 00 00 0f ac 04 ff ff 00 0f ac 04 00 0f",
                 {"", 0, 0, "CCMP", 0, -1, ""}},
        RuleCase{"rsn_pmkid_count_past_end",
                 "30 1a 01 00 00 0f ac 04 01 00 00 0f ac 04 01 00 00 0f ac 01 00 00 "
                 "02 00 00 0f ac 06",
                 {"", 0, 0, "CCMP EAP/WPA2", 0, -1, ""}},
        RuleCase{"unknown_suites_add_nothing",
                 "30 14 01 00 00 0f ac 0e 01 00 00 11 22 04 01 00 00 0f ac 13 00 00",
                 {"", 0, 0, "", 0, -1, ""}},
        RuleCase{"mcs_0_15_and_32_then_rates",
                 "01 04 82 84 8b 96 " HT("ec 01", MCS_0_15_32) " 32 04 30 48 60 6c",
                 {"", 0x0000, 0x02, "HT20SGI", 304, -1, ""}},
        RuleCase{"mcs_ending_apart_keeps_rates",
                 "01 02 82 84 " HT("6c 00", "ff 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
                 {"", 0, 0x02, "HT20SGI", 2, -1, ""}},
        RuleCase{"ht_caps_of_25_bytes_ignored",
                 "2d 19 ee 01 1b ff ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                 "00 00 00",
                 {"", 0, 0, "", 0, -1, ""}},
        RuleCase{"ht_oper_of_21_bytes_ignored",
                 "3d 15 06 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                 {"", 0, 0, "", 0, -1, ""}},
        RuleCase{"ht_oper_secondary",
                 "3d 16 06 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                 {"", 0x1000, 0x0a, "", 0, -1, ""}},
        RuleCase{"vht_160", "bf 0c 44 00 00 00 00 00 00 00 00 00 00 00", {"", 0x1100, 0x04, "VHT160SGI", 0, -1, ""}},
        RuleCase{"vht_80_plus_80",
                 "bf 0c 08 00 00 00 00 00 00 00 00 00 00 00",
                 {"", 0x1200, 0x04, "VHT160 VHT80+80", 0, -1, ""}},
        RuleCase{"vht_oper_160", "c0 05 02 32 00 00 00", {"", 0x1200, 0x04, "", 0, -1, ""}},
        RuleCase{"he_caps_too_short_ignored",
                 "ff 15 23 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                 {"", 0, 0, "", 0, -1, ""}},
        // A zero-filled SSID is a hidden one; 33 bytes is no SSID.
        RuleCase{"zero_filled_ssid", "00 04 00 00 00 00", {"", 0, 0, "", 0, -1, ""}},
        RuleCase{"ssid_of_33_bytes_skipped",
                 "00 21 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 "
                 "41 41 41 41 41 41 41 41 41 41 03 01 06",
                 {"", 6, 0, "", 0, -1, ""}},
        RuleCase{"repeated_ssid_counts_once", "00 03 6f 6e 65 00 03 74 77 6f", {"one", 0, 0, "", 0, -1, ""}},
        RuleCase{"mesh_id_wins_over_later_ssid", "72 04 6d 65 73 68 00 03 61 70 31", {"mesh", 0, 0x01, "", 0, -1, ""}},
        RuleCase{"element_past_the_end_ends_the_walk", "00 02 6f 6b 03 05 06", {"ok", 0, 0, "", 0, -1, ""}},
        RuleCase{"ds_parameter_of_two_bytes_ignored", "03 02 06 07", {"", 0, 0, "", 0, -1, ""}},
        // Vendor and Aironet elements read at fixed offsets, only inside the element.
        RuleCase{"broadcom_stations_and_flag", "dd 07 00 10 18 02 05 00 80", {"", 0, 16, "", 0, 5, ""}},
        RuleCase{"broadcom_too_short_for_flag", "dd 05 00 10 18 02 05", {"", 0, 0, "", 0, 5, ""}},
        RuleCase{"mikrotik_name_and_flag",
                 "dd 17 00 0c 42 00 00 00 00 00 04 00 00 00 00 00 00 00 00 05 52 6f 6f 66 31",
                 {"", 0, 32, "", 0, -1, "Roof1"}},
        RuleCase{"mikrotik_name_past_the_element",
                 "dd 14 00 0c 42 00 00 00 00 00 00 00 00 00 00 00 00 00 00 05 52 6f",
                 {"", 0, 0, "", 0, -1, ""}},
        RuleCase{"mikrotik_name_of_16_ignored",
                 "dd 13 00 0c 42 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10 52",
                 {"", 0, 0, "", 0, -1, ""}},
        RuleCase{"aironet_name_and_stations",
                 "85 1e 00 00 8f 00 0f 00 ff 03 59 00 41 50 2d 4c 6f 62 62 79 00 00 00 00 00 "
                 "00 00 00 00 07 00 00",
                 {"", 0, 0, "", 0, 7, "AP-Lobby"}},
        RuleCase{"aironet_too_short",
                 "85 14 00 00 8f 00 0f 00 ff 03 59 00 41 50 2d 4c 6f 62 62 79 00 00",
                 {"", 0, 0, "", 0, -1, ""}},
        RuleCase{"vendor_of_three_bytes_ignored", "dd 03 00 50 f2", {"", 0, 0, "", 0, -1, ""}},
        RuleCase{"wmm_and_wps_change_nothing",
                 "dd 07 00 50 f2 02 00 01 00 dd 05 00 50 f2 04 10",
                 {"", 0, 0, "", 0, -1, ""}}),
    [](const ::testing::TestParamInfo<RuleCase> &i) { return std::string(i.param.name); });

// A lone 00 or dd is an id without its length byte, so the walk must check that two bytes remain
// before it reads a length.
TEST(Elements, EmptyListsAndLoneBytesDecodeNothing) {
  for (const char *ies : {"", "00", "dd"}) {
    survey_test::Decoded d = decoded(hex(ies));
    EXPECT_STREQ("", d.rec.SSID) << ies;
    EXPECT_EQ(0, d.rec.channel) << ies;
    EXPECT_EQ(0, d.rate) << ies;
  }
}

TEST(Elements, EncIsCutAtItsSizeAndStaysTerminated) {
  // Every cipher of the table as the pairwise list, a second time with
  // another OUI form: more words than fit in 128 bytes.
  std::string rsn = "01 00 00 0f ac 04 0e 00";
  // Suite types 0 to 13, matching the count 0e 00 written above, which is 14 with the low byte
  // first.
  for (int t = 0; t < 14; t++) {
    char s[16];
    std::snprintf(s, sizeof s, " 00 0f ac %02x", t);
    rsn += s;
  }
  rsn += " 01 00 00 0f ac 0c";
  char len[8];
  // The length byte is computed from the body: 2 version, 4 group, 2 count, 56 pairwise, 2 count
  // and 4 key management bytes make 70, or 0x46. A body over 255 bytes would not fit this one
  // byte.
  std::snprintf(len, sizeof len, "30 %02x ", static_cast<unsigned>(hex(rsn).size()));
  survey_test::Decoded d = decoded(hex(len + rsn));
  // ASSERT, because the checks below read enc up to its terminator and could run past the array
  // without one.
  ASSERT_EQ('\0', d.rec.enc[sizeof d.rec.enc - 1]);
  // rfind with position 0 is a prefix test. CCMP comes first as the group cipher (type 4), then
  // the pairwise words from type 0 on, so the cut costs the end of the list and not its start.
  EXPECT_EQ(0, std::string(d.rec.enc).rfind("CCMP Use group cipher suite WEP-40 TKIP", 0));
  EXPECT_LE(std::strlen(d.rec.enc), sizeof d.rec.enc - 1);
}

}  // namespace
