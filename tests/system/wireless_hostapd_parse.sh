#!/bin/bash
# Every generated access-point daemon file is read by the real hostapd: a
# table of configurations (each security form, several virtual access
# points with MAC filters, 20/40/80/160/80+80 MHz, each band, station
# radios whose access point is a virtual interface) is configured with
# `service configurewifi start` on a radio fixture, and hostapd -dd must
# get past its configuration parser to the driver.  Each case also checks
# the lines it is about.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod hostapd wpa_supplicant iwconfig startservice wlanconfig" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wireless.sh"

[[ -x /usr/sbin/hostapd ]] || skip "hostapd is not installed"

PASS=12345678secret
RAD="wlan0_radius_ipaddr=192.0.2.10|wlan0_radius_port=1812|wlan0_radius_key=radsecret|lan_ipaddr=192.168.1.1"

# name ; fixture ; keys separated by '|' ; lines the file must hold, '|'-separated
cases=(
"open 2.4 GHz 20 MHz;phy_2g_n;wlan0_channel=2437;channel=6|hw_mode=g|ht_capab=[HT20][LDPC][SHORT-GI-20][TX-STBC][RX-STBC1]"
"psk2 CCMP;phy_2g_n;wlan0_akm=psk2|wlan0_crypto=aes|wlan0_wpa_psk=$PASS;wpa=2|wpa_key_mgmt=WPA-PSK |wpa_pairwise=CCMP|wpa_passphrase=$PASS"
"psk psk2 TKIP+CCMP;phy_2g_n;wlan0_akm=psk psk2|wlan0_crypto=tkip+aes|wlan0_wpa_psk=$PASS;wpa=3|wpa_pairwise=TKIP CCMP"
"psk2 with a 64-digit key;phy_2g_n;wlan0_akm=psk2|wlan0_wpa_psk=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff;wpa_psk=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
"psk3 (SAE);phy_2g_n;wlan0_akm=psk3|wlan0_wpa_psk=$PASS;wpa=2|wpa_key_mgmt=SAE |ieee80211w=2|wpa_pairwise=CCMP"
"psk2 psk3 transition;phy_2g_n;wlan0_akm=psk2 psk3|wlan0_crypto=aes|wlan0_wpa_psk=$PASS;wpa_key_mgmt=WPA-PSK SAE |ieee80211w=1|sae_require_mfp=1"
"psk2-sha256;phy_2g_n;wlan0_akm=psk2-sha256|wlan0_crypto=aes|wlan0_wpa_psk=$PASS;wpa_key_mgmt=WPA-PSK-SHA256 |ieee80211w=1"
"owe;phy_2g_n;wlan0_akm=owe;wpa=2|wpa_key_mgmt=OWE |ieee80211w=2|okc=1"
"wpa2 enterprise;phy_2g_n;wlan0_akm=wpa2|wlan0_crypto=aes|$RAD;wpa_key_mgmt=WPA-EAP |ieee8021x=1|auth_server_addr=192.0.2.10|own_ip_addr=192.168.1.1"
"wpa wpa2 with a second server and accounting;phy_2g_n;wlan0_akm=wpa wpa2|wlan0_crypto=tkip+aes|$RAD|wlan0_radius2_ipaddr=192.0.2.11|wlan0_radius2_port=1812|wlan0_radius2_key=two|wlan0_acct=1|wlan0_acct_ipaddr=192.0.2.12|wlan0_acct_port=1813|wlan0_acct_key=acct;wpa=3|auth_server_addr=192.0.2.11|acct_server_port=1813"
"wpa3 enterprise;phy_2g_n;wlan0_akm=wpa3|wlan0_crypto=aes|$RAD;wpa_key_mgmt=WPA-EAP-SHA256 |ieee80211w=2"
"wpa2 wpa3 enterprise;phy_2g_n;wlan0_akm=wpa2 wpa3|wlan0_crypto=aes|$RAD;wpa_key_mgmt=WPA-EAP WPA-EAP-SHA256 |ieee80211w=1"
"wpa3-192;phy_5g_ac;wlan0_akm=wpa3-192|wlan0_channel=5180|$RAD;wpa_key_mgmt=WPA-EAP-SUITE-B-192 |wpa_pairwise=GCMP-256|group_mgmt_cipher=BIP-GMAC-256"
"wpa3-128;phy_5g_ac;wlan0_akm=wpa3-128|wlan0_channel=5180|$RAD;wpa_key_mgmt=WPA-EAP-SUITE-B |wpa_pairwise=GCMP"
"wpa2-sha384;phy_5g_ac;wlan0_akm=wpa2-sha384|wlan0_crypto=gcmp-256|wlan0_channel=5180|$RAD;wpa_key_mgmt=WPA-EAP-SUITE-B-192 "
"802.1X with dynamic keys;phy_2g_n;wlan0_akm=radius|$RAD;ieee8021x=1|auth_server_shared_secret=radsecret"
"WEP shared key;phy_2g_n;wlan0_akm=wep|wlan0_net_mode=bg-mixed|wlan0_authmode=shared|wlan0_key1=0102030405|wlan0_key2=0102030405060708090a0b0c0d|wlan0_key=2;auth_algs=2|wep_key1=0102030405060708090a0b0c0d|wep_default_key=1"
"WEP without a transmit key number;phy_2g_n;wlan0_akm=wep|wlan0_net_mode=g-only|wlan0_key1=0102030405;wep_default_key=0"
"three virtual APs, MAC filters;phy_2g_n;wlan0_vifs=wlan0.1 wlan0.2 wlan0.3|wlan0_akm=psk2|wlan0_crypto=aes|wlan0_wpa_psk=$PASS|wlan0.1_ssid=guest|wlan0.1_macmode=allow|wlan0.1_maclist=02:00:00:00:00:01 02:00:00:00:00:02|wlan0.2_ssid=iot|wlan0.2_akm=psk3|wlan0.2_wpa_psk=$PASS|wlan0.2_macmode=deny|wlan0.2_maclist=02:00:00:00:00:03|wlan0.3_ssid=lab|wlan0.3_akm=owe|wlan0.3_ap_isolate=1;bss=wlan0.1|accept_mac_file=/tmp/wlan0.1_accept|bss=wlan0.2|deny_mac_file=/tmp/wlan0.2_deny|bss=wlan0.3|ap_isolate=1"
"2.4 GHz 40 MHz with coexistence scan;phy_2g_n;wlan0_channel=2412|wlan0_channelbw=2040;dynamic_ht40=1|ht_capab=[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][DSSS_CCK-40]"
"2.4 GHz 40 MHz below;phy_2g_n;wlan0_channel=2462|wlan0_channelbw=40;ht_capab=[HT40-][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][DSSS_CCK-40]"
"b-only;phy_2g_n;wlan0_net_mode=b-only|wlan0_channel=2412|wlan0_cell_density=3;hw_mode=b|supported_rates=110"
"5 GHz ac 20 MHz;phy_5g_ac;wlan0_channel=5180|wlan0_net_mode=ac-only;hw_mode=a|vht_oper_chwidth=0|require_vht=1|channel=36"
"5 GHz ac 40 MHz;phy_5g_ac;wlan0_channel=5200|wlan0_channelbw=40;ht_capab=[HT40-][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935][DSSS_CCK-40]|vht_oper_centr_freq_seg0_idx_freq=5190"
"5 GHz ac 80 MHz;phy_5g_ac;wlan0_channel=5180|wlan0_channelbw=80;vht_oper_chwidth=1|vht_oper_centr_freq_seg0_idx_freq=5210|ht_capab=[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935][DSSS_CCK-40]"
"5 GHz ac 160 MHz;phy_5g_ac;wlan0_channel=5260|wlan0_channelbw=160;vht_oper_chwidth=2|vht_oper_centr_freq_seg0_idx_freq=5250"
"5 GHz ac 80+80 MHz;phy_5g_ac;wlan0_channel=5180|wlan0_channel2=5775|wlan0_channelbw=80+80;vht_oper_chwidth=3|vht_oper_centr_freq_seg1_idx_freq=5775"
"5 GHz ac automatic 80 MHz;phy_5g_ac;wlan0_channelbw=80;frequency=5180|vht_oper_centr_freq_seg0_idx_freq=5210"
"5 GHz ax mixed 80 MHz;phy_5g6g_ax;wlan0_channel=5745|wlan0_channelbw=80|wlan0_subf=1|wlan0_mubf=1;ieee80211ax=1|he_oper_chwidth=1|he_oper_centr_freq_seg0_idx_freq=5775|he_su_beamformer=1|he_bss_color=128"
"5 GHz ax-only;phy_5g6g_ax;wlan0_channel=5180|wlan0_net_mode=ax-only|wlan0_bss_color=7;require_he=1|he_bss_color=7"
"6 GHz ax;phy_5g6g_ax;wlan0_channel=5975|wlan0_net_mode=ax-only;hw_mode=a|channel=5"
"2.4 GHz ax mixed;phy_2g_ax;wlan0_channel=2437;ieee80211ax=1|he_mu_edca_ac_vo_timer=255|hw_mode=g"
"station radio with an access point beside it;phy_5g_ac;wlan0_mode=sta|wlan0_vifs=wlan0.1|wlan0.1_mode=ap|wlan0.1_ssid=repeater|wlan0_channelbw=80;interface=wlan0.1|frequency=5500|ssid=repeater"
"WDS access point with beacon floor;phy_2g_n;wlan0_mode=wdsap|wlan0_vifs=wlan0.1|wlan0_bcn=50|wlan0_channel=2412;wds_sta=1|beacon_int=100"
)

for c in "${cases[@]}"; do
    IFS=';' read -r name fixture keys want <<<"$c"
    rm -rf /tmp/.nvram /tmp/wlan0_hostap.conf /sys/class/ieee80211/phy0 2>/dev/null
    [[ -d /sys/class/ieee80211 ]] && umount /sys/class/ieee80211 2>/dev/null
    wifi_radios "phy0:$fixture"
    [[ -e /sys/class/net/wlan0 ]] || wifi_netdev phy0 wlan0
    IFS='|' read -ra kv <<<"$keys"
    nv_seed wlan0_mode=ap wlan0_net_mode=mixed wlan0_ssid=router "${kv[@]}"
    service configurewifi start >/tmp/configure.log 2>&1
    if ! check "$name: file written" test -s /tmp/wlan0_hostap.conf; then
        sed 's/^/#   /' /tmp/configure.log >&2
        continue
    fi
    check "$name: hostapd reads it" hostapd_parses /tmp/wlan0_hostap.conf
    file=$(</tmp/wlan0_hostap.conf)
    IFS='|' read -ra lines <<<"$want"
    for l in "${lines[@]}"; do
        check_contains "$name: $l" $'\n'"$l"$'\n' $'\n'"$file"$'\n'
    done
done

# The MAC lists of the last filter case hold exactly the addresses.
nv_seed wlan0_vifs="wlan0.1" wlan0.1_macmode=allow wlan0.1_maclist="02:00:00:00:00:01 bogus 02:00:00:00:00:02"
service configurewifi start >/tmp/configure.log 2>&1
check_file_eq "accept list without the entry that is no address" /tmp/wlan0.1_accept $'02:00:00:00:00:01\n02:00:00:00:00:02\n'
check "hostapd reads the filter file" hostapd_parses /tmp/wlan0_hostap.conf

finish
