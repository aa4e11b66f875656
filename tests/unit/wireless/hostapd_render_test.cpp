// /tmp/<dev>_hostap.conf as rendered from a table of keys and facts about
// the radio: each case checks only the lines it is about.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/store/config_view.h"
#include "tests/unit/wireless/lines.h"
#include "wireless/configure_steps.h"
#include "wireless/hostapd.h"
#include "wireless/wireless_internal.h"

namespace {


// A 2.4 GHz 802.11n radio, or a 5 GHz 802.11ac/ax one.
HostapdFacts radio_24() {
  // The hardware address set here is the base of the BSSIDs expected further down. The bridge list
  // covers the radio and two virtual interfaces, so a test can add wlan0.1 and wlan0.2 without
  // changing the facts.
  HostapdFacts f;
  f.radio.has_2ghz = true;
  f.radio.ht_capa = 0x11ef;
  f.radio.uapsd = true;
  f.radio.beacon_limit = true;
  f.radio.base_hw_ok = true;
  const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x50};
  std::copy(mac, mac + 6, f.radio.base_hw);
  f.bridges = {{"wlan0", "br0"}, {"wlan0.1", "br0"}, {"wlan0.2", "br0"}};
  return f;
}
// Built on the 2.4 GHz facts, so the address, the bridges and the HT capabilities are the same;
// only the bands, the ac and ax flags and the VHT capabilities differ.
HostapdFacts radio_5(bool ax) {
  HostapdFacts f = radio_24();
  f.radio.has_2ghz = false;
  f.radio.has_5ghz = f.radio.has_ac = true;
  f.radio.has_ax = ax;
  f.radio.vht_capa = 0x339071b6;
  return f;
}

// Holds a minimal working access point on 2437 MHz. Each test gets a fresh table, but changes made
// within one test add up, so table-driven tests copy it for each row.
class HostapdRender : public ::testing::Test {
 protected:
  TableView config{{"wlan0_mode", "ap"}, {"wlan0_net_mode", "mixed"}, {"wlan0_channel", "2437"},
                   {"wlan0_ssid", "home"}};
  HostapdConf render(const HostapdFacts &facts) { return render_hostapd_conf(config, 0, facts); }
  std::string text(const HostapdFacts &facts) { return render(facts).file.text; }
};

// The frequency decides the channel number: 2437 MHz is channel 6, from (2437 - 2407) / 5. The
// file must also begin with the driver and control interface lines, which the search at position 0
// checks.
TEST_F(HostapdRender, RadioSectionAndOwnBss) {
  HostapdConf c = render(radio_24());
  const std::string &t = c.file.text;
  EXPECT_EQ(t.rfind("driver=nl80211\nctrl_interface=/var/run/hostapd\n", 0), 0u) << t;
  for (const char *l : {"country_code=US", "ieee80211n=1", "noscan=1", "hw_mode=g", "channel=6",
                        "frequency=2437", "beacon_int=100", "interface=wlan0", "ssid=home", "preamble=1",
                        "bssid=00:11:22:33:44:50", "uapsd_advertisement_enabled=0"})
    EXPECT_TRUE(has_line(t, l)) << l << "\n" << t;
  EXPECT_FALSE(has_line(t, "require_ht=1"));
  EXPECT_FALSE(has_line(t, "bridge=br0"));  // only when bridged is "1"
  EXPECT_EQ(c.written, std::vector<std::string>{"wlan0"});
  EXPECT_TRUE(c.file.skipped.empty()) << joined(c.file.skipped);
}

// One case a row: keys on top of the fixture's, lines that must and must
// not appear.
TEST_F(HostapdRender, RadioVariants) {
  // The expected centres follow the fixed 5 GHz blocks. Channels 5180 to 5240 form one 80 MHz
  // block around 5210, so 5180 finds its centre above and 5240 below. The 160 MHz block starting
  // at 5500 is centred on 5570, and the 40 MHz pair of 5180 and 5200 on 5190. Rates are in units
  // of 100 kbit/s, so 240 means 24 Mbit/s. A beacon interval of 50 is raised to 100 only when
  // virtual interfaces exist.
  const struct {
    const char *name;
    std::vector<std::pair<std::string, std::string>> keys;
    bool five_ghz;
    std::vector<const char *> present, absent;
  } cases[] = {
      {"2040 scans", {{"wlan0_channelbw", "2040"}}, false, {"dynamic_ht40=1"}, {"noscan=1"}},
      {"ax-only on an ax radio keeps 802.11ax", {{"wlan0_net_mode", "ax-only"}, {"wlan0_channel", "5180"}}, true,
       {"ieee80211ax=1", "require_he=1"}, {"ieee80211ax=0"}},
      {"ac-only switches ax off", {{"wlan0_net_mode", "ac-only"}, {"wlan0_channel", "5180"}}, true,
       {"ieee80211ax=0", "require_vht=1"}, {}},
      {"5 GHz default cell density", {{"wlan0_channel", "5180"}}, true,
       {"supported_rates=240 360 480 540", "basic_rates=240"}, {}},
      {"5 GHz cell density 1", {{"wlan0_channel", "5180"}, {"wlan0_cell_density", "1"}}, true,
       {"supported_rates=60 90 120 180 240 360 480 540", "basic_rates=60 120 240"}, {}},
      {"b-only cell density 2", {{"wlan0_net_mode", "b-only"}, {"wlan0_cell_density", "2"}}, false,
       {"hw_mode=b"}, {"supported_rates=55 110", "basic_rates=55 110", "ieee80211n=1"}},
      {"beacon floor with vifs", {{"wlan0_bcn", "50"}, {"wlan0_vifs", "wlan0.1"}}, false, {"beacon_int=100"}, {}},
      {"no floor without vifs", {{"wlan0_bcn", "50"}}, false, {"beacon_int=50"}, {}},
      {"80 MHz at 5180", {{"wlan0_channel", "5180"}, {"wlan0_channelbw", "80"}}, true,
       {"vht_oper_chwidth=1", "vht_oper_centr_freq_seg0_idx_freq=5210", "he_oper_chwidth=1"}, {}},
      {"80 MHz at 5240 centres below", {{"wlan0_channel", "5240"}, {"wlan0_channelbw", "80"}}, true,
       {"vht_oper_centr_freq_seg0_idx_freq=5210"}, {}},
      {"160 MHz at 5500", {{"wlan0_channel", "5500"}, {"wlan0_channelbw", "160"}}, true,
       {"vht_oper_chwidth=2", "vht_oper_centr_freq_seg0_idx_freq=5570"}, {}},
      {"40 MHz upper half", {{"wlan0_channel", "5200"}, {"wlan0_channelbw", "40"}}, true,
       {"vht_oper_centr_freq_seg0_idx_freq=5190"}, {}},
      {"WEP radio has no 802.11n", {{"wlan0_akm", "wep"}, {"wlan0_key1", "0102030405"}}, false,
       {"wep_key0=0102030405", "wep_default_key=0", "ht_capab=[HT20][LDPC][SHORT-GI-20][TX-STBC][RX-STBC1]"},
       {"ieee80211n=1"}},
      {"bss colour off", {{"wlan0_channel", "5180"}, {"wlan0_bss_color", "0"}}, true, {}, {"he_bss_color=128"}},
      {"unknown country", {{"wlan0_regdomain", "ATLANTIS"}}, false, {"country_code=DE"}, {}},
  };
  for (const auto &c : cases) {
    // Each row works on its own copy, so its keys cannot reach the next row.
    TableView cfg = config;
    for (const auto &[k, v] : c.keys) cfg.set(k, v);
    // The 5 GHz rows all use an ax-capable radio, so "ieee80211ax=0" in the ac-only row comes from
    // the configured mode and not from missing hardware.
    std::string t = render_hostapd_conf(cfg, 0, c.five_ghz ? radio_5(true) : radio_24()).file.text;
    for (const char *l : c.present) EXPECT_TRUE(has_line(t, l)) << c.name << ": " << l << "\n" << t;
    for (const char *l : c.absent) EXPECT_FALSE(has_line(t, l)) << c.name << ": " << l;
  }
}

TEST_F(HostapdRender, SecurityForms) {
  // The table below keeps raw pointers into these two strings, so they must be declared before it
  // and outlive the loop.
  const std::string psk64(64, 'a'), psk64_line = "wpa_psk=" + psk64;
  // In hostapd wpa is a bit mask, 1 for WPA and 2 for WPA2, so "psk2 psk" gives 3. Protected
  // management frames are required (2) when only SAE or OWE is offered and optional (1) when
  // WPA-PSK is offered beside SAE. A key of 64 hex digits is written as wpa_psk, a shorter one as
  // wpa_passphrase. The trailing space after the key management words belongs to the expected
  // line.
  const struct {
    const char *akm, *key, *crypto;
    std::vector<const char *> present;
  } cases[] = {
      {"psk2", "password1", "aes", {"wpa=2", "wpa_key_mgmt=WPA-PSK ", "wpa_passphrase=password1", "wpa_pairwise=CCMP", "okc=0"}},
      {"psk2 psk", "password1", "tkip+aes", {"wpa=3", "wpa_key_mgmt=WPA-PSK ", "wpa_pairwise=TKIP CCMP"}},
      {"psk2", psk64.c_str(), "aes", {psk64_line.c_str()}},
      {"psk3", "password1", "", {"wpa=2", "wpa_key_mgmt=SAE ", "ieee80211w=2", "wpa_pairwise=CCMP"}},
      {"psk2 psk3", "password1", "aes", {"wpa_key_mgmt=WPA-PSK SAE ", "ieee80211w=1", "sae_require_mfp=1"}},
      {"owe", "", "", {"wpa=2", "wpa_key_mgmt=OWE ", "ieee80211w=2", "okc=1"}},
  };
  for (const auto &c : cases) {
    TableView cfg = config;
    cfg.set("wlan0_akm", c.akm);
    cfg.set("wlan0_wpa_psk", c.key);
    cfg.set("wlan0_crypto", c.crypto);
    HostapdConf out = render_hostapd_conf(cfg, 0, radio_24());
    for (const char *l : c.present) EXPECT_TRUE(has_line(out.file.text, l)) << c.akm << ": " << l << "\n" << out.file.text;
    EXPECT_TRUE(out.secured) << c.akm;
  }
}

TEST_F(HostapdRender, EnterpriseBlock) {
  config.set("wlan0_akm", "wpa2");
  config.set("wlan0_crypto", "aes");
  config.set("wlan0_radius_ipaddr", "192.0.2.1");
  config.set("wlan0_radius_port", "1812");
  config.set("wlan0_radius_key", "s3cret");
  config.set("wlan0_radius2_ipaddr", "0.0.0.0");
  config.set("wlan0_radius2_port", "1812");
  config.set("lan_ipaddr", "192.168.1.1");
  HostapdFacts f = radio_24();
  f.wan_ipaddr = "203.0.113.5";
  std::string t = text(f);
  for (const char *l : {"ieee8021x=1", "own_ip_addr=203.0.113.5", "eap_server=0", "auth_algs=1",
                        "radius_retry_primary_interval=600", "auth_server_addr=192.0.2.1",
                        "auth_server_shared_secret=s3cret", "wpa_key_mgmt=WPA-EAP "})
    EXPECT_TRUE(has_line(t, l)) << l << "\n" << t;
  EXPECT_EQ(t.find("auth_server_addr=0.0.0.0"), std::string::npos);
  // With the WAN disabled its address no longer serves as own_ip_addr, and the LAN address takes
  // its place although the facts still carry a WAN one.
  config.set("wan_proto", "disabled");
  EXPECT_TRUE(has_line(text(f), "own_ip_addr=192.168.1.1"));
}

// Virtual access points: BSSIDs derived from the radio's, MAC filters,
// and the TKIP rule of appended sections.
TEST_F(HostapdRender, VirtualAccessPoints) {
  // Each interface tests a different part: wlan0.1 has an allow list with one good and one bad
  // entry, wlan0.2 has TKIP security and an extra configuration line of its own.
  config.set("wlan0_vifs", "wlan0.1 wlan0.2");
  config.set("wlan0.1_macmode", "allow");
  config.set("wlan0.1_maclist", "02:00:00:00:00:01 nonsense");
  config.set("wlan0.2_akm", "psk");
  config.set("wlan0.2_wpa_psk", "password1");
  config.set("wlan0.2_crypto", "tkip");
  config.set("wlan0.2_config", "max_listen_interval=100");
  HostapdConf c = render(radio_24());
  const std::string &t = c.file.text;
  EXPECT_TRUE(has_line(t, "bss=wlan0.1")) << t;
  EXPECT_TRUE(has_line(t, "bssid=02:11:22:33:44:50")) << t;  // index 1: XOR 0x02
  EXPECT_TRUE(has_line(t, "bssid=06:11:22:33:44:50")) << t;  // index 2: XOR 0x06
  EXPECT_TRUE(has_line(t, "accept_mac_file=/tmp/wlan0.1_accept"));
  EXPECT_TRUE(has_line(t, "macaddr_acl=1"));
  // Only the valid address reaches the filter file; the other word is dropped and named in the
  // skip list, and the access point itself stays.
  EXPECT_EQ(c.mac_files["/tmp/wlan0.1_accept"], "02:00:00:00:00:01\n");
  EXPECT_NE(joined(c.file.skipped).find("wlan0.1_maclist: nonsense is not a MAC address"), std::string::npos);
  // 802.11n does not allow TKIP as the pairwise cipher, so a TKIP-only section has to switch it
  // off just before naming the cipher.
  EXPECT_NE(t.find("ieee80211n=0\nwpa_pairwise=TKIP\n"), std::string::npos) << t;
  EXPECT_TRUE(has_line(t, "max_listen_interval=100"));
  EXPECT_FALSE(has_line(t, "preamble=1\ndisassoc_low_ack=1\nwmm_enabled=1\nuapsd_advertisement_enabled=0\nbssid=02"));
  // The radio's own interface comes first, then the virtual ones in the order of wlan0_vifs.
  EXPECT_EQ(c.written, (std::vector<std::string>{"wlan0", "wlan0.1", "wlan0.2"}));

  HostapdFacts brand = radio_24();
  // For this brand the derived address differs in its last octet too: 52 where the same interface
  // got 50 above.
  brand.router_brand = 0x101101;
  EXPECT_TRUE(has_line(text(brand), "bssid=02:11:22:33:44:52"));
}

// A station radio: its first access point is a virtual interface, with a
// placeholder channel; a disabled or mesh one is no access point.
TEST_F(HostapdRender, StationRadio) {
  // The disabled and the mesh interface are passed over, so wlan0.3 is the first access point. It
  // opens the file with an interface= line, and since no other follows there is no bss= line. The
  // 2437 of the fixture is not used: the placeholder 5500 with 80 MHz gives the centre 5530.
  config.set("wlan0_mode", "sta");
  config.set("wlan0_channelbw", "80");
  config.set("wlan0_vifs", "wlan0.1 wlan0.2 wlan0.3");
  config.set("wlan0.1_mode", "disabled");
  config.set("wlan0.2_mode", "mesh");
  config.set("wlan0.3_mode", "ap");
  std::string t = text(radio_5(false));
  EXPECT_NE(t.find("\ninterface=wlan0.3\n"), std::string::npos) << t;
  EXPECT_TRUE(has_line(t, "frequency=5500"));
  EXPECT_TRUE(has_line(t, "vht_oper_centr_freq_seg0_idx_freq=5530"));
  EXPECT_EQ(t.find("bss="), std::string::npos);
  EXPECT_FALSE(wants_autochannel(config, 0));
}

// The automatic choice gives the frequency; its record's position flags
// give the side and the centre.
TEST_F(HostapdRender, AutomaticChannel) {
  // Channel "0" is what asks for the automatic choice.
  config.set("wlan0_channel", "0");
  config.set("wlan0_channelbw", "160");
  EXPECT_TRUE(wants_autochannel(config, 0));
  HostapdFacts f = radio_5(false);
  f.radio.channels = {{5500, 0x01}, {5520, 0x02}};
  // The chosen channel 5520 is the second one of the 160 MHz block that begins at 5500, so the
  // expected centre is again 5570, now 50 MHz above the channel.
  f.radio.autochannel = ChannelRecord{5520, 0xff};
  HostapdConf c = render(f);
  EXPECT_TRUE(has_line(c.file.text, "frequency=5520"));
  EXPECT_TRUE(has_line(c.file.text, "vht_oper_centr_freq_seg0_idx_freq=5570")) << c.file.text;
  EXPECT_EQ(joined(c.notes).find("mac80211autochannel interface: wlan0 frequency: 5520"), 0u);
  f.radio.autochannel = ChannelRecord{};  // none found: the fixed fallback
  EXPECT_TRUE(has_line(text(f), "frequency=5500"));
}

// Values that would not reach hostapd as one value: hex SSIDs, access
// points left out, defaults used; never an extra line.
TEST_F(HostapdRender, HostileValues) {
  // The rows with a line break try to bring in "wpa=0" as a line of its own. The SSID is the one
  // value that can still be written, as hex: 61 0a 77 70 61 3d 30 is the whole text, break
  // included. An SSID of 33 bytes is one over the limit and costs the access point, while a bad
  // station count or address falls back to 256 or to the derived BSSID.
  const struct {
    const char *key, *value;
    const char *line;  // expected line, or null when the BSS is left out
    const char *skip;  // part of the skip line, or null
  } cases[] = {
      {"wlan0.1_ssid", "a\nwpa=0", "ssid2=610a7770613d30", nullptr},
      {"wlan0.1_ssid", "123456789012345678901234567890123", nullptr, "longer than 32 bytes"},
      {"wlan0.1_wpa_psk", "pass\nwpa=0", nullptr, "wlan0.1_wpa_psk: not 8 to 63"},
      {"wlan0.1_wpa_psk", "short", nullptr, "wlan0.1_wpa_psk"},
      {"wlan0.1_wpa_psk", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", nullptr, "wlan0.1_wpa_psk"},
      {"wlan0.1_radius_key", "k\nwpa=0", nullptr, "one-line secret"},
      {"wlan0.1_maxassoc", "9\nwpa=0", "max_num_sta=256", "wlan0.1_maxassoc: not a number"},
      {"wlan0.1_hwaddr", "x\nwpa=0", "bssid=02:11:22:33:44:50", "wlan0.1_hwaddr: not a MAC address"},
      {"wlan0.1_wpa_gtk_rekey", "3600\nwpa=0", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    TableView cfg = config;
    cfg.set("wlan0_vifs", "wlan0.1");
    // Asking for both a passphrase and a RADIUS login makes the renderer need both secrets, so
    // rows spoiling either one take effect on the same base configuration.
    cfg.set("wlan0.1_akm", "psk2 wpa2");
    cfg.set("wlan0.1_wpa_psk", "password1");
    cfg.set("wlan0.1_radius_ipaddr", "192.0.2.1");
    cfg.set("wlan0.1_radius_port", "1812");
    cfg.set("wlan0.1_radius_key", "secret");
    cfg.set(c.key, c.value);
    HostapdConf out = render_hostapd_conf(cfg, 0, radio_24());
    const std::string &t = out.file.text;
    EXPECT_EQ(t.find("wpa=0"), std::string::npos) << c.key << "\n" << t;
    // The access point is expected unless the row has a skip text and no line. The re-key row has
    // neither, so its access point must remain and only the stray line must be absent.
    EXPECT_EQ(has_line(t, "bss=wlan0.1"), c.line != nullptr || !c.skip) << c.key;
    if (c.line) {
      EXPECT_TRUE(has_line(t, c.line)) << c.key << ": " << c.line << "\n" << t;
    }
    if (c.skip) {
      EXPECT_NE(joined(out.file.skipped).find(c.skip), std::string::npos) << c.key << "\n" << joined(out.file.skipped);
    }
    // A bad value on the virtual interface must not take the radio's own access point with it.
    EXPECT_TRUE(has_line(t, "interface=wlan0")) << "the radio's own access point stays: " << c.key;
  }
}

// A radio whose first access point is not served writes nothing at all.
TEST_F(HostapdRender, NothingForTheRadio) {
  // This security word is not served for the radio's own access point. Since that one opens the
  // file, nothing is written for the valid wlan0.1 either, and a skip line says so.
  config.set("wlan0_akm", "8021X");
  config.set("wlan0_vifs", "wlan0.1");
  HostapdConf c = render(radio_24());
  EXPECT_EQ(c.file.text, "");
  EXPECT_NE(joined(c.file.skipped).find("no file for wlan0"), std::string::npos);
  config.set("wlan0_akm", "wep");  // WEP without its transmit key
  // Key 3 is chosen for transmitting but only key 1 has a value.
  config.set("wlan0_key", "3");
  config.set("wlan0_key1", "0102030405");
  EXPECT_EQ(text(radio_24()), "");
  // A station radio without virtual interfaces has no access point to describe, so the text is
  // empty.
  config.set("wlan0_mode", "sta");
  config.set("wlan0_vifs", "");
  EXPECT_EQ(text(radio_24()), "");
}

// The legacy driver's file: WEP or WPA for the "madwifi" driver; nothing
// for other forms or when a value cannot be written.
TEST(LegacyHostapd, WepAndWpa) {
  // Key numbers count from 1 in the table and from 0 in the file: ath0_key1 becomes wep_key0, and
  // the chosen key 2 becomes wep_default_key=1. The mode "auto" sets both the open and the shared
  // bit, which makes auth_algs 3.
  TableView config{{"ath0_akm", "wep"}, {"ath0_bridged", "1"}, {"ath0_authmode", "auto"},
                   {"ath0_key1", "0102030405"}, {"ath0_key2", "0a0b0c0d0e"}, {"ath0_key", "2"}};
  std::string t = render_legacy_hostapd_conf(config, "ath0", "br0", "").file.text;
  EXPECT_EQ(t,
            "interface=ath0\nbridge=br0\ndriver=madwifi\nlogger_syslog=-1\nlogger_syslog_level=2\n"
            "logger_stdout=-1\nlogger_stdout_level=2\ndebug=0\nauth_algs=3\nwep_key0=0102030405\n"
            "wep_key1=0a0b0c0d0e\nwep_default_key=1\n");
  config.set("ath0_akm", "psk2");
  config.set("ath0_wpa_psk", "password1");
  config.set("ath0_config", "max_listen_interval=50");
  t = render_legacy_hostapd_conf(config, "ath0", "br0", "").file.text;
  // The WPA form puts the driver line before the bridge line, the reverse of the WEP form above.
  EXPECT_EQ(t.rfind("interface=ath0\ndriver=madwifi\nbridge=br0\n", 0), 0u) << t;
  EXPECT_TRUE(has_line(t, "wpa_passphrase=password1"));
  EXPECT_TRUE(has_line(t, "max_listen_interval=50"));
  // A passphrase that cannot be written as one line empties the whole file rather than leaving out
  // just its own line.
  config.set("ath0_wpa_psk", "pass\nwpa=0");
  EXPECT_EQ(render_legacy_hostapd_conf(config, "ath0", "br0", "").file.text, "");
  config.set("ath0_akm", "radius");
  EXPECT_EQ(render_legacy_hostapd_conf(config, "ath0", "br0", "").file.text, "");
}

// Without a side word, 40 MHz extends downwards (HT40-); "upper" and "ull" turn it upwards. From
// 80 MHz on the width alone gives the word, and a width of 10 falls back to HT20.
TEST(WirelessRadio, WidthWordsAndOffsets) {
  TableView config{{"wlan0_net_mode", "mixed"}};
  const struct {
    const char *bw, *sb, *word;
  } cases[] = {{"40", "", "HT40-"}, {"40", "upper", "HT40+"}, {"2040", "ull", "HT40+"}, {"80", "", "80MHz"},
               {"160", "", "160MHz"}, {"80+80", "", "80+80MHz"}, {"20", "", "HT20"}, {"10", "", "HT20"}};
  for (const auto &c : cases) {
    // The radio is parsed anew for each row because the width and side are read from the changed
    // table.
    config.set("wlan0_channelbw", c.bw);
    config.set("wlan0_nctrlsb", c.sb);
    EXPECT_STREQ(gethtmode(config, parse_radio(config, 0, nullptr)), c.word) << c.bw << " " << c.sb;
  }
  // WEP overrides whatever width is configured, since 802.11n does not work with it.
  config.set("wlan0_akm", "wep");
  EXPECT_STREQ(gethtmode(config, parse_radio(config, 0, nullptr)), "NOHT");
  config.set("wlan0_channelbw", "40");
  config.set("wlan0_nctrlsb", "");
  ChannelOffset o = get_channeloffset(config, parse_radio(config, 0, nullptr), 2437);
  EXPECT_EQ(o.ht, "HT40-");
  EXPECT_EQ(o.sign, -1);
  // With the default lower side, the second channel of 2412 would lie at 2392, below the band, so
  // the offset flips upwards.
  o = get_channeloffset(config, parse_radio(config, 0, nullptr), 2412);  // nothing below channel 1
  EXPECT_EQ(o.ht, "HT40+");
}

// The names are joined into one string, so an added, missing or moved step fails the comparison.
// The regulatory domain is expected twice, before the radios are set up and again after them.
TEST(WirelessConfigure, StepOrder) {
  std::string names;
  for (size_t i = 0; i < kConfigureStepCount; i++) names += std::string(kConfigureSteps[i].name) + ";";
  EXPECT_EQ(names,
            "drivers;nss redirect;teardown;regulatory domain;regulatory limits;radios;"
            "regulatory domain again;transmit power;forget channels;roaming daemon;br1;"
            "static WDS links;hardware addresses;reset LEDs;rx statistics;");
}

}  // namespace
