// /tmp/<if>_wpa_supplicant.conf as rendered from a table of keys and facts
// about the radio: the forms the security words choose, the values that
// leave no file, the keys the file implies, and the text encodings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/store/config_view.h"
#include "tests/unit/wireless/lines.h"
#include "wireless/supplicant.h"

namespace {


// Feeds small key tables to render_supplicant_conf and checks the text it returns, the reasons it
// records for a refusal and the key writes it asks for. Keys carry their interface's name as
// prefix, so the interface argument must match the table. The two table-driven tests lay each
// row's keys over one open station called home. Lines are matched whole through has_line,
// fragments through find. The radio facts start from mac80211(), which sets that one flag; a test
// that needs another fact sets it on its own copy.
SupplicantFacts mac80211() {
  SupplicantFacts f;
  f.mac80211 = true;
  return f;
}

// One byte that cannot stand between quotes turns the whole string into bare hex: a"b becomes 61
// 22 62. A double quote, a newline and the two bytes of an accented letter each do so, while
// blanks and # stay quoted. Empty text gives a pair of quotes, not an empty value.
TEST(SupplicantString, QuotesPrintableTextElseHex) {
  EXPECT_EQ(supplicant_string("home net#1"), "\"home net#1\"");
  EXPECT_EQ(supplicant_string("a\"b"), "612262");
  EXPECT_EQ(supplicant_string("a\nb"), "610a62");
  EXPECT_EQ(supplicant_string("caf\xc3\xa9"), "636166c3a9");
  EXPECT_EQ(supplicant_string(""), "\"\"");
}

// The passphrase comes first and the network name second. The name salts the derivation, so
// swapping them gives another key. The result is 256 bits as 64 lowercase hex digits.
TEST(WpaPsk, DerivesTheKeyOfThe80211Vectors) {
  EXPECT_EQ(wpa_psk_hex("password", "IEEE"), "f4283b8e6940bc1d97d04814799eeff98ed1b904ac01079fbff2591de6862e91");
  EXPECT_EQ(wpa_psk_hex("ThisIsAPassword", "ThisIsASSID"),
            "0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af");
}

// One case a row: the station's keys, lines that must and must not appear.
TEST(SupplicantRender, Forms) {
  const struct {
    const char *name;
    std::vector<std::pair<std::string, std::string>> keys;
    bool adhoc;
    // Each entry is a whole line without its newline, so the leading tab and the blank after the
    // last key_mgmt word are part of the match.
    std::vector<const char *> present, absent;
  } cases[] = {
      {"the key words win over EAP words",
       {{"wlan0_akm", "psk2 peap"}, {"wlan0_wpa_psk", "12345678"}},
       false,
       {"\tkey_mgmt=WPA-PSK ", "\tproto=RSN"},
       {"\teap=PEAP"}},
      {"an EAP method without a key management word takes either",
       {{"wlan0_akm", "peap"}},
       false,
       {"\tkey_mgmt=WPA-EAP IEEE8021X "},
       {}},
      {"WPA3 enterprise asks for protected frames",
       {{"wlan0_akm", "ttls wpa3"}},
       false,
       {"\tkey_mgmt=WPA-EAP-SHA256 ", "\tieee80211w=2"},
       {}},
      {"an ad-hoc cell fixes its channel and cell",
       {{"wlan0_channel", "2412"}, {"wlan0_cellid", "02:00:00:00:00:01"}},
       true,
       {"ap_scan=2", "\tmode=1", "\tfrequency=2412", "\tbssid=02:00:00:00:00:01"},
       {"\tscan_ssid=1"}},
      {"a cell id that is no address is left out",
       {{"wlan0_cellid", "02:00:00:00:00:01\nnetwork={"}},
       true,
       {"\tmode=1"},
       {"\tbssid=02:00:00:00:00:01"}},
      {"the administrator's extra EAP line must be one line",
       {{"wlan0_akm", "peap wpa2"}, {"wlan0_peap8021xaddopt", "fragment_size=1300\n}\nnetwork={"}},
       false,
       {"\teap=PEAP"},
       {"\tfragment_size=1300"}},
      {"a 16-character BSSID is no address",
       {{"wlan0_bssid", "02:00:00:00:00:1"}},
       false,
       {"\tscan_ssid=1"},
       {"\tbssid=02:00:00:00:00:1"}},
  };
  for (const auto &c : cases) {
    TableView config{{"wlan0_mode", "sta"}, {"wlan0_ssid", "home"}, {"wlan0_akm", "disabled"}};
    // A row's keys go in after the base ones and replace them: a row with its own wlan0_akm is no
    // longer open.
    for (const auto &[k, v] : c.keys) config.set(k, v);
    SupplicantConf conf = render_supplicant_conf(config, "wlan0", c.adhoc, mac80211());
    const std::string &t = conf.file.text;
    for (const char *l : c.present) EXPECT_TRUE(has_line(t, l)) << c.name << ": " << l << "\n" << t;
    for (const char *l : c.absent) EXPECT_FALSE(has_line(t, l)) << c.name << ": " << l << "\n" << t;
    // The inner search finds the first network block and the outer one starts a byte later, so a
    // newline smuggled in through a value would show as a second block. With no block at all, npos
    // + 1 wraps to 0 and the check still holds.
    EXPECT_EQ(t.find("\nnetwork={", t.find("\nnetwork={") + 1), std::string::npos) << c.name << "\n" << t;
  }
}

// Values the supplicant cannot take leave no file, and say why.
TEST(SupplicantRender, RefusedValuesLeaveNoFile) {
  // The rows sit just outside the limits: 33 bytes of SSID where 32 fit, a five-letter passphrase
  // where 8 is the least. In the last row key 1 is good, but the transmit index points at key 2,
  // which has no value.
  const struct {
    std::vector<std::pair<std::string, std::string>> keys;
    const char *why;
  } cases[] = {
      {{{"wlan0_ssid", ""}}, "wlan0_ssid: not 1 to 32 bytes"},
      {{{"wlan0_ssid", std::string(33, 'x')}}, "wlan0_ssid: not 1 to 32 bytes"},
      {{{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "short"}}, "wlan0_wpa_psk: not 8 to 63"},
      {{{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "12345678\nnetwork={"}}, "wlan0_wpa_psk: not 8 to 63"},
      {{{"wlan0_akm", "wep"}, {"wlan0_key1", "secret"}}, "wlan0_key1: not a WEP key"},
      {{{"wlan0_akm", "wep"}, {"wlan0_key1", "0102030405"}, {"wlan0_key", "2"}}, "WEP transmit key 2 is not set"},
  };
  for (const auto &c : cases) {
    TableView config{{"wlan0_mode", "sta"}, {"wlan0_ssid", "home"}, {"wlan0_akm", "disabled"}};
    for (const auto &[k, v] : c.keys) config.set(k, v);
    SupplicantConf conf = render_supplicant_conf(config, "wlan0", false, mac80211());
    EXPECT_TRUE(conf.file.text.empty()) << c.why << "\n" << conf.file.text;
    // The reason is looked for as a fragment of the skipped entries, so an entry may say more than
    // the row does.
    EXPECT_NE(joined(conf.file.skipped).find(c.why), std::string::npos) << joined(conf.file.skipped);
  }
  // Security words it does not serve: no file, nothing to say.
  TableView owe{{"wlan0_mode", "sta"}, {"wlan0_ssid", "home"}, {"wlan0_akm", "owe"}};
  SupplicantConf conf = render_supplicant_conf(owe, "wlan0", false, mac80211());
  // Empty text is also what a refused value leaves, so the form is checked as well.
  EXPECT_EQ(conf.form, SupplicantForm::None);
  EXPECT_TRUE(conf.file.text.empty());
}

TEST(SupplicantRender, KeysLedAndExtraText) {
  TableView config{{"wlan0_mode", "sta"},           {"wlan0_ssid", "home"},  {"wlan0_akm", "psk psk2"},
                   {"wlan0_wpa_psk", "12345678"},   {"wlan0_crypto", "tkip+aes"},
                   {"wlan0_supplicantext", "p2p_disabled=1\n"}};
  SupplicantConf conf = render_supplicant_conf(config, "wlan0", false, mac80211());
  std::vector<std::string> keys;
  for (const KeyWrite &k : conf.keys) keys.push_back(k.key + "=" + k.value);
  // The whole list is compared, so the order counts and an extra write fails. Both key words and
  // both ciphers get a flag of their own, with aes written as ccmp.
  EXPECT_EQ(keys, (std::vector<std::string>{"wlan0_psk=1", "wlan0_psk2=1", "wlan0_tkip=1", "wlan0_ccmp=1"}));
  EXPECT_TRUE(conf.secured);
  // The extra text must follow the closing brace, outside the network block.
  EXPECT_NE(conf.file.text.find("}\np2p_disabled=1\n"), std::string::npos) << conf.file.text;

  TableView open{{"wlan0_mode", "sta"}, {"wlan0_ssid", "home"}, {"wlan0_akm", "disabled"}};
  EXPECT_FALSE(render_supplicant_conf(open, "wlan0", false, mac80211()).secured);
}

// A mesh point on a virtual interface runs on its radio's channel; the
// beacon interval of a phy that shares one is at least 100.
TEST(SupplicantRender, VirtualMeshPointTakesTheRadiosChannel) {
  // The mesh interface has no channel or width of its own; those keys exist under wlan0 alone.
  TableView config{{"wlan0_channel", "5180"}, {"wlan0_channelbw", "80"}, {"wlan0_net_mode", "mixed"},
                   {"wlan0.1_mode", "mesh"},  {"wlan0.1_ssid", "mesh"},   {"wlan0.1_akm", "disabled"},
                   {"wlan0.1_bcn", "50"},     {"wlan0.1_vifs", "x"}};
  SupplicantFacts facts = mac80211();
  facts.beacon_limit = true;
  SupplicantConf conf = render_supplicant_conf(config, "wlan0.1", false, facts);
  const std::string &t = conf.file.text;
  // 5180 MHz is channel 36, whose 80 MHz block runs from 5170 to 5250, hence the centre 5210. The
  // configured beacon interval of 50 is raised to 100.
  for (const char *l : {"\tmode=5", "\tfrequency=5180", "\tvht_center_freq1=5210", "\tbeacon_int=100"})
    EXPECT_TRUE(has_line(t, l)) << l << "\n" << t;
  EXPECT_FALSE(has_line(t, "\tdisable_vht=1")) << t;
}

}  // namespace
