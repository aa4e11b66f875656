// The wireless helper library's tables and parsers: channel numbers and
// block positions, security words, the phy description iw gives, and the
// capability texts hostapd reads.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "framework/platform/wireless/channels.h"
#include "framework/platform/wireless/modes.h"
#include "framework/platform/wireless/phy.h"

namespace {

// Checks the wireless tables and text parsers without any radio: channel arithmetic, security
// words, iw output and hostapd capability strings. This loader reads saved iw output from the
// source tree; the directory macro must be a string literal, since it is joined to the path at
// compile time. A file that cannot be opened gives an empty string, so the failure shows up in the
// checks on the parsed result. PhyInfo from these texts then feeds usable_channels and
// pick_channel.
std::string fixture(const char *name) {
  std::ifstream in(std::string(SRC_DIR_FOR_TESTS "/tests/fixtures/wireless/") + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WirelessChannels, NumbersOfEachBand) {
  // Most numbers follow 5 MHz steps: (5180 - 5000) / 5 = 36, (4920 - 4000) / 5 = 184, (5955 -
  // 5950) / 5 = 1. Channel 14 at 2484 and the 6 GHz channel 2 at 5935 break the pattern. A
  // frequency that is no channel gives 0.
  const struct {
    int mhz, channel;
  } cases[] = {{2412, 1}, {2472, 13}, {2484, 14}, {5180, 36}, {5825, 165}, {4920, 184},
               {5955, 1}, {5935, 2},  {7115, 233}, {2400, 0}, {5000, 0},   {0, 0}};
  for (const auto &c : cases) EXPECT_EQ(ieee80211_mhz2ieee(c.mhz), c.channel) << c.mhz;
  EXPECT_EQ(ieee80211_ieee2mhz(36, Band::Ghz5), 5180);
  // The way back needs the band, because numbers repeat: channel 1 is both 2412 and 5955. Here
  // 5950 + 5 * 5 = 5975.
  EXPECT_EQ(ieee80211_ieee2mhz(5, Band::Ghz6), 5975);
  EXPECT_EQ(ieee80211_ieee2mhz(14, Band::Ghz24), 2484);
}

// Where a channel sits in its 40, 80 and 160 MHz block; 0 where the band
// plan has no such block.
TEST(WirelessChannels, BlockPositions) {
  // The flag has one bit for each 20 MHz step in the block, starting at 0x01 for 160 MHz, 0x04 for
  // 80 and 0x08 for 40. So 5260 in the 160 MHz block from 5180 is step 4, 0x10, and 5240 in the 80
  // MHz block is step 3, 0x20. At 2.4 GHz a channel can be the lower or the upper half: 2437 can
  // be both, 0x18, while 2412 is only the lower and 2472 only the upper.
  const struct {
    int mhz, width, flag;
  } cases[] = {
      {5180, 40, 0x08},  {5200, 40, 0x10},  {5180, 80, 0x04},  {5200, 80, 0x08},
      {5220, 80, 0x10},  {5240, 80, 0x20},  {5180, 160, 0x01}, {5260, 160, 0x10},
      {5320, 160, 0x80}, {5745, 80, 0x04},  {5825, 80, 0x04},  {5660, 160, 0},
      {5500, 160, 0x01}, {5955, 160, 0x01}, {2412, 40, 0x08},  {2437, 40, 0x18},
      {2472, 40, 0x10},  {2412, 80, 0},     {5180, 20, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(block_position_flag(c.mhz, c.width), c.flag) << c.mhz << "/" << c.width;
  EXPECT_EQ(block_members(5260, 80), (std::vector<int>{5260, 5280, 5300, 5320}));
}

// Whole words only, and the key managements, protection and ciphers of
// each form and mix.
TEST(WirelessSecurityWords, FormsAndMixes) {
  EXPECT_EQ(akm_words("psk2-sha256"), kAkmPsk2Sha256);
  // "xpsk" and "psk2x" contain known words but are not such words, so only wpa counts.
  EXPECT_EQ(akm_words("xpsk psk2x wpa"), kAkmWpa);
  // In hostapd's terms wpa is a bit mask, 1 for WPA and 2 for WPA2 and later, so "psk psk2" gives
  // 3. mfp is 0 for off, 1 for optional and 2 for required: "psk3" alone requires it, but mixed
  // with psk2 it drops to 1 so that older clients can still join. An empty pairwise means the form
  // does not fix a cipher.
  const struct {
    const char *words;
    int wpa;
    const char *mgmt;
    int mfp;
    const char *pairwise;
  } cases[] = {
      {"psk", 1, "WPA-PSK", 0, ""},
      {"psk psk2", 3, "WPA-PSK", 0, ""},
      {"psk3", 2, "SAE", 2, ""},
      {"psk2 psk3", 2, "WPA-PSK SAE", 1, ""},
      {"psk2-sha256", 2, "WPA-PSK-SHA256", 1, ""},
      {"owe", 2, "OWE", 2, ""},
      {"wpa wpa2", 3, "WPA-EAP", 0, ""},
      {"wpa3", 2, "WPA-EAP-SHA256", 2, ""},
      {"wpa2 wpa3", 2, "WPA-EAP WPA-EAP-SHA256", 1, ""},
      {"wpa3-192", 2, "WPA-EAP-SUITE-B-192", 2, "GCMP-256"},
      {"wpa3-128", 2, "WPA-EAP-SUITE-B", 2, "GCMP"},
      {"wep", 0, "", 0, ""},
  };
  for (const auto &c : cases) {
    WpaForm f = wpa_form(akm_words(c.words));
    // Joined with blanks, so one comparison covers the members and their order.
    std::string mgmt;
    for (const std::string &m : f.key_mgmt) mgmt += (mgmt.empty() ? "" : " ") + m;
    EXPECT_EQ(f.wpa, c.wpa) << c.words;
    EXPECT_EQ(mgmt, c.mgmt) << c.words;
    EXPECT_EQ(f.ieee80211w, c.mfp) << c.words;
    EXPECT_EQ(f.pairwise, c.pairwise) << c.words;
  }
}

TEST(WirelessPhyInfo, TwoBandsOfIw) {
  PhyInfo n = parse_phy_info(fixture("phy_2g_n.txt"));
  EXPECT_TRUE(n.present);
  EXPECT_TRUE(n.has_band(Band::Ghz24));
  EXPECT_FALSE(n.has_band(Band::Ghz5));
  EXPECT_EQ(n.ht_capa(), 0x11efu);
  EXPECT_FALSE(n.has_vht());
  // A bit mask of antennas, not a count: 3 is two antennas, and 0xf below is four.
  EXPECT_EQ(n.avail_tx, 3u);
  EXPECT_TRUE(n.ap_uapsd && n.static_smps && n.dynamic_smps && n.beacon_limit && n.airtime_fairness);
  ASSERT_EQ(n.bands.size(), 1u);
  EXPECT_EQ(n.bands[0].freqs.size(), 14u);
  // A disabled channel stays in the list with its mark, so code that picks channels has to look at
  // the flag.
  EXPECT_TRUE(n.bands[0].freqs.back().disabled);

  PhyInfo ax = parse_phy_info(fixture("phy_5g6g_ax.txt"));
  EXPECT_TRUE(ax.has_he() && ax.has_vht() && ax.has_band(Band::Ghz6));
  EXPECT_EQ(ax.vht_capa(), 0x339071b6u);
  EXPECT_EQ(ax.avail_rx, 0xfu);
  // The error text of iw must not pass for a phy that merely has no bands.
  EXPECT_FALSE(parse_phy_info("command failed: No such device (-19)\n").present);
}

// Wide channels only where the whole block is usable; the automatic choice
// avoids radar channels.
TEST(WirelessPhyInfo, UsableChannelsAndChoice) {
  PhyInfo ac = parse_phy_info(fixture("phy_5g_ac.txt"));
  std::vector<ChannelRecord> wide = usable_channels(ac, 80);
  // Gives the position flags of a frequency in the list, or -1 if it is not there; flags are never
  // negative, so the two cannot be confused.
  auto has = [&](int mhz) {
    for (const ChannelRecord &r : wide)
      if (r.freq == mhz) return r.flags;
    return -1;
  };
  EXPECT_EQ(has(5180), 0x04);
  EXPECT_EQ(has(5240), 0x20);
  EXPECT_EQ(has(5825), -1);  // its block needs the disabled 5845
  EXPECT_EQ(pick_channel(ac, 80).freq, 5180);
  PhyInfo n = parse_phy_info(fixture("phy_2g_n.txt"));
  EXPECT_EQ(pick_channel(n, 40).freq, 2412);
  // With no usable channel the record comes back with frequency -1, which callers must check.
  EXPECT_EQ(pick_channel(PhyInfo{}, 20).freq, -1);
}

TEST(WirelessCapabilityTexts, HtAndVht) {
  EXPECT_EQ(ht_caps_text(0x11ef, true, false, true, true),
            "[LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][DSSS_CCK-40]");
  // The capability word is the same as above and only the switches differ, yet four of the six
  // flags are gone: a flag needs its switch as well as the hardware's support.
  EXPECT_EQ(ht_caps_text(0x11ef, false, true, false, false), "[TX-STBC][RX-STBC1]");
  // The reverse holds too: switches turned on add nothing to an empty capability word.
  EXPECT_EQ(vht_caps_text(0, true, true, false, false, false, false), "");
  std::string vht = vht_caps_text(0x339071b6, true, true, true, false, true, true);
  for (const char *flag : {"[MAX-MPDU-11454]", "[VHT160]", "[RXLDPC]", "[SHORT-GI-80]", "[SU-BEAMFORMEE]",
                           "[BF-ANTENNA-4]", "[MU-BEAMFORMEE]", "[MAX-A-MPDU-LEN-EXP7]"})
    EXPECT_NE(vht.find(flag), std::string::npos) << flag << " in " << vht;
  // The closing bracket in "[VHT160]" matters, since this longer flag starts with the same letters
  // and must not appear.
  EXPECT_EQ(vht.find("[VHT160-80PLUS80]"), std::string::npos);
}

}  // namespace
