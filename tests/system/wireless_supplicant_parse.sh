#!/bin/bash
# Every generated station supplicant file is read by the real
# wpa_supplicant: a table of station kinds (sta, wdssta, wdssta_mtik, wet,
# the ad-hoc cells infra and tdma, 802.11s mesh points at several widths,
# legacy-driver stations through `service supplicant main`) and security
# forms (WPA and WPA2 with a passphrase or a raw key, SAE, WEP, none, EAP
# TLS, PEAP, TTLS, LEAP and two methods at once) is configured on a radio
# fixture, and wpa_supplicant -dd must get past its configuration parser to
# the driver.  Each case also checks the lines it is about; values with
# quotes and line ends never add a line.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod hostapd wpa_supplicant iwconfig iwpriv startservice wlanconfig" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wireless.sh"

[[ -x /usr/sbin/wpa_supplicant ]] || skip "wpa_supplicant is not installed"

PASS=12345678secret
HEX=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff
PEM=$'-----BEGIN CERTIFICATE-----\nMIIBcase\n-----END CERTIFICATE-----\n'
NL=$'\n'

# name ; radio fixture (or "legacy") ; keys separated by '|' ; lines the
# file must hold, '|'-separated ("\t" is a tab) ; lines it must not hold
cases=(
"sta open;phy_2g_n;wlan0_mode=sta|wlan0_ssid=uplink;ap_scan=1|ctrl_interface=/var/run/wpa_supplicant|\tssid=\"uplink\"|\tkey_mgmt=NONE|\tscan_ssid=1|\tdisable_ht40=1;\tdisable_ht=1"
"sta psk2 aes;phy_2g_n;wlan0_mode=sta|wlan0_akm=psk2|wlan0_crypto=aes|wlan0_wpa_psk=$PASS|wlan0_channelbw=40;\tkey_mgmt=WPA-PSK |\tproto=RSN|\tpairwise=CCMP|\tgroup=CCMP TKIP|\tpsk=\"$PASS\";\tdisable_ht40=1"
"sta psk psk2 raw key;phy_2g_n;wlan0_mode=sta|wlan0_akm=psk psk2|wlan0_crypto=tkip+aes|wlan0_wpa_psk=$HEX;\tproto=WPA RSN|\tpsk=$HEX|\tpairwise=CCMP TKIP"
"sta psk alone, fixed bssid with spaces;phy_2g_n;wlan0_mode=sta|wlan0_akm=psk|wlan0_wpa_psk=$PASS|wlan0_bssid=02:00:00:00:00: 01;\tproto=WPA|\tbssid=02:00:00:00:00:01"
"sta psk3 (SAE);phy_2g_n;wlan0_mode=sta|wlan0_akm=psk3|wlan0_wpa_psk=$PASS;\tkey_mgmt=SAE |\tieee80211w=2|\tproto=RSN"
"sta psk2 psk3 raw key;phy_2g_n;wlan0_mode=sta|wlan0_akm=psk2 psk3|wlan0_wpa_psk=$HEX;\tkey_mgmt=WPA-PSK SAE |\tieee80211w=1|\tpsk=$HEX|\tsae_password=\"$HEX\""
"sta ac-only on an ax radio;phy_5g6g_ax;wlan0_mode=sta|wlan0_net_mode=ac-only|wlan0_akm=psk2|wlan0_wpa_psk=$PASS|wlan0_channelbw=80;\tdisable_he=1|\tsmps=0;\tdisable_vht=1"
"sta bgscan learn;phy_2g_n;wlan0_mode=sta|wlan0_akm=psk2|wlan0_wpa_psk=$PASS|wlan0_bgscan_mode=learn|wlan0_bgscan_threshold=-70;\tbgscan=\"learn:30:-70:300:/tmp/wlan0_bgscan.db\""
"sta short guard interval off;phy_2g_n;wlan0_mode=sta|wlan0_shortgi=0;\tdisable_sgi=1"
"sta wep shared, keys 1 and 3;phy_2g_n;wlan0_mode=sta|wlan0_akm=wep|wlan0_authmode=shared|wlan0_key1=0102030405|wlan0_key3=0102030405060708090a0b0c0d|wlan0_key=3;auth_alg=SHARED|wep_key0=0102030405|wep_key2=0102030405060708090a0b0c0d|wep_tx_keyidx=2;wep_key1="
"sta peap with CA;phy_2g_n;wlan0_mode=sta|wlan0_akm=peap wpa2|wlan0_peap8021xuser=alice|wlan0_peap8021xpasswd=pa\"ss#wd|wlan0_peap8021xca=$PEM|wlan0_peap8021xphase2=auth=MSCHAPV2;\teap=PEAP|\tidentity=\"alice\"|\tpassword=7061227373237764|\tca_cert=\"/tmp/wlan0/ca.pem\"|\tphase1=\"peapver=0\"|\tphase2=\"auth=MSCHAPV2\"|\tkey_mgmt=WPA-EAP "
"sta tls;phy_2g_n;wlan0_mode=sta|wlan0_akm=tls wpa2|wlan0_crypto=aes|wlan0_ccmp=1|wlan0_tls8021xuser=bob|wlan0_tls8021xpasswd=keypass|wlan0_tls8021xca=$PEM|wlan0_tls8021xpem=$PEM|wlan0_tls8021xprv=$PEM|wlan0_tls8021xanon=anon;\teap=TLS|\tclient_cert=\"/tmp/wlan0/user.pem\"|\tprivate_key=\"/tmp/wlan0/user.prv\"|\tprivate_key_passwd=\"keypass\"|\teapol_flags=3|\tanonymous_identity=\"anon\"|\tpairwise=CCMP"
"sta ttls without CA, 802.1X;phy_2g_n;wlan0_mode=sta|wlan0_akm=ttls 802.1x|wlan0_ttls8021xuser=carol|wlan0_ttls8021xpasswd=pw|wlan0_ttls8021xphase2=auth=PAP|wlan0_ttls8021xaddopt=fragment_size=1300;\teap=TTLS|\tkey_mgmt=IEEE8021X |\tfragment_size=1300;\tca_cert="
"sta leap;phy_2g_n;wlan0_mode=sta|wlan0_akm=leap wpa|wlan0_leap8021xuser=dave|wlan0_leap8021xpasswd=pw;\teap=LEAP|\tauth_alg=LEAP|\tproto=WPA RSN"
"sta tls and peap, different CAs;phy_2g_n;wlan0_mode=sta|wlan0_akm=tls peap wpa2|wlan0_tls8021xca=$PEM|wlan0_peap8021xca=${PEM/case/other}|wlan0_peap8021xuser=erin|wlan0_peap8021xpasswd=pw;\teap=TLS|\teap=PEAP|\tca_cert=\"/tmp/wlan0/ca.pem\"|\tca_cert=\"/tmp/wlan0/peap-ca.pem\""
"wdssta psk2;phy_2g_n;wlan0_mode=wdssta|wlan0_akm=psk2|wlan0_wpa_psk=$PASS;\tkey_mgmt=WPA-PSK "
"wdssta_mtik open;phy_2g_n;wlan0_mode=wdssta_mtik;\tkey_mgmt=NONE"
"wet psk2 with an access point beside it;phy_2g_n;wlan0_mode=wet|wlan0_akm=psk2|wlan0_wpa_psk=$PASS|wlan0_vifs=wlan0.1|wlan0.1_mode=ap;\tproto=RSN"
"infra ad-hoc cell;phy_2g_n;wlan0_mode=infra|wlan0_channel=2437|wlan0_cellid=02:00:00:00:00:09;ap_scan=2|\tmode=1|\tfixed_freq=1|\tfrequency=2437|\tbeacon_int=100|\tdtim_period=2|\tbssid=02:00:00:00:00:09|\thtmode=HT20"
"tdma psk2 40 MHz;phy_5g_ac;wlan0_mode=tdma|wlan0_channel=5180|wlan0_channelbw=40|wlan0_akm=psk2|wlan0_wpa_psk=$PASS;ap_scan=2|\tht40=1|\thtmode=HT40+"
"mesh open 80 MHz;phy_5g_ac;wlan0_mode=mesh|wlan0_channel=5180|wlan0_channelbw=80|wlan0_ssid=meshnet;\tmode=5|\tmesh_fwding=1|\tmesh_basic_rates=60 120 240|\tvht=1|\tmax_oper_chwidth=1|\tvht_center_freq1=5210;ap_scan"
"mesh secured with SAE;phy_2g_n;wlan0_mode=mesh|wlan0_channel=2412|wlan0_akm=psk psk2|wlan0_crypto=aes|wlan0_wpa_psk=$PASS;\tkey_mgmt=SAE |\tproto=RSN|\tpairwise=CCMP|\tgroup=CCMP|\tnoscan=1|\tmesh_basic_rates=55 60 110 120 240;\tkey_mgmt=WPA-PSK "
"mesh 160 MHz above its centre;phy_5g_ac;wlan0_mode=mesh|wlan0_channel=5260|wlan0_channelbw=160|wlan0_cell_density=2;\tmax_oper_chwidth=2|\tvht_center_freq1=5250|\tmesh_basic_rates=120 240"
"mesh 80+80 MHz;phy_5g_ac;wlan0_mode=mesh|wlan0_channel=5180|wlan0_channel2=5775|wlan0_channelbw=80+80;\tmax_oper_chwidth=3|\tvht_center_freq2=5775"
"hostile SSID;phy_2g_n;wlan0_mode=sta|wlan0_ssid=ev\"il${NL}}${NL}network={;\tssid=657622696c0a7d0a6e6574776f726b3d7b;"
"passphrase with a quote and a hash;phy_2g_n;wlan0_mode=sta|wlan0_ssid=home|wlan0_akm=psk2|wlan0_wpa_psk=ab\"cd#ef gh;\tpsk=$(wpa_passphrase home 'ab"cd#ef gh' | sed -n 's/^\tpsk=//p');"
"mesh SAE password with a quote;phy_2g_n;wlan0_mode=mesh|wlan0_channel=2412|wlan0_akm=psk2|wlan0_wpa_psk=ab\"cd#ef gh;\tsae_password=6162226364236566206768;\tpsk="
"administrator's text;phy_2g_n;wlan0_mode=sta|wlan0_supplicantext=p2p_disabled=1${NL};p2p_disabled=1"
"legacy sta psk2, SSID given;legacy;wlan5_mode=sta|wlan5_akm=psk2|wlan5_crypto=aes|wlan5_wpa_psk=$PASS;ctrl_interface=/var/run/wpa_supplicant|\tssid=\"given\"|\tgroup=CCMP TKIP;\tdisable_ht40=1|\tnoscan=1"
"legacy peap;legacy;wlan5_mode=wdssta|wlan5_akm=peap wpa2|wlan5_peap8021xuser=alice|wlan5_peap8021xpasswd=pw;\teap=PEAP|\tssid=\"given\";\tdisable_sgi=1"
"legacy wep;legacy;wlan5_mode=sta|wlan5_akm=wep|wlan5_key1=0102030405;auth_alg=OPEN|wep_tx_keyidx=0;\tdisable_vht=1"
)

for c in "${cases[@]}"; do
    IFS=';' read -r -d '' name fixture keys want unwanted < <(printf '%s\0' "$c")
    rm -rf /tmp/.nvram /tmp/wlan0* /tmp/wlan5* /sys/class/ieee80211/phy0 2>/dev/null
    [[ -d /sys/class/ieee80211 ]] && umount /sys/class/ieee80211 2>/dev/null
    mapfile -d '|' -t kv < <(printf '%s' "$keys")
    if [[ $fixture == legacy ]]; then
        dev=wlan5
        nv_seed wlan5_ssid=router "${kv[@]}"
        service supplicant main wlan5 given >/tmp/configure.log 2>&1
    else
        dev=wlan0
        wifi_radios "phy0:$fixture"
        [[ -e /sys/class/net/wlan0 ]] || wifi_netdev phy0 wlan0
        nv_seed wlan0_net_mode=mixed wlan0_ssid=router "${kv[@]}"
        service configurewifi start >/tmp/configure.log 2>&1
    fi
    file=/tmp/${dev}_wpa_supplicant.conf
    if ! check "$name: file written" test -s "$file"; then
        sed 's/^/#   /' /tmp/configure.log >&2
        continue
    fi
    check_eq "$name: file is 0600" 600 "$(stat -c %a "$file")"
    check "$name: wpa_supplicant reads it" supplicant_parses "$file"
    check_eq "$name: every block closed" "$(grep -c '^network={$' "$file")" "$(grep -c '^}$' "$file")"
    text=$(<"$file")
    IFS='|' read -ra lines <<<"$want"
    for l in "${lines[@]}"; do
        l=$(printf '%b' "$l")
        check_contains "$name: $l" $'\n'"$l"$'\n' $'\n'"$text"$'\n'
    done
    IFS='|' read -ra lines <<<"$unwanted"
    for l in "${lines[@]}"; do
        l=$(printf '%b' "$l")
        check_not_contains "$name: no $l" $'\n'"$l" $'\n'"$text"
    done
done

# The certificates of an EAP-TLS station: each its own PEM text, only root's.
rm -rf /tmp/.nvram /tmp/wlan0
umount /sys/class/ieee80211 2>/dev/null
wifi_radios phy0:phy_2g_n
mkdir -p /sys/class/ieee80211/phy0/device/net/wlan0
nv_seed wlan0_mode=sta wlan0_ssid=office wlan0_akm="tls wpa2" wlan0_tls8021xca="$PEM" wlan0_tls8021xpem="$PEM" \
    wlan0_tls8021xprv=$'-----BEGIN PRIVATE KEY-----\nsecret\n-----END PRIVATE KEY-----\n'
service configurewifi start >/tmp/configure.log 2>&1
check_eq "certificate directory 0700" 700 "$(stat -c %a /tmp/wlan0)"
check_eq "certificate files 0600" "600 600 600" "$(stat -c %a /tmp/wlan0/ca.pem /tmp/wlan0/user.pem /tmp/wlan0/user.prv | tr '\n' ' ' | sed 's/ $//')"
check_file_eq "the private key as stored" /tmp/wlan0/user.prv $'-----BEGIN PRIVATE KEY-----\nsecret\n-----END PRIVATE KEY-----\n'

# Forms the supplicant cannot take leave no file, and none from before.
for bad in "wlan0_akm=psk2 wlan0_wpa_psk=short" "wlan0_akm=wep wlan0_key1=xyz" "wlan0_akm=owe" \
    "wlan0_ssid=123456789012345678901234567890123"; do
    nv_seed wlan0_mode=sta wlan0_akm=psk2 wlan0_wpa_psk=$PASS wlan0_ssid=router
    service configurewifi start >/tmp/configure.log 2>&1
    # shellcheck disable=SC2086
    nv_seed $bad
    service configurewifi start >/tmp/configure.log 2>&1
    check_not "no file for $bad" test -e /tmp/wlan0_wpa_supplicant.conf
done

finish
