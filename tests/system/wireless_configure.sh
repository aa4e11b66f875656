#!/bin/bash
# The wireless configuration on radio fixtures, against the kernel's
# bridges and addresses: a first boot on the factory defaults with two
# radios (whose phys are not numbered as the radios) gives both radios'
# interfaces in br0, one hostapd per radio on a file it reads, in the right
# order; hostile values never add a line; a radio with nothing to serve
# leaves no file behind; station radios, phy tuning, br1 and the static WDS
# links; the teardown removes what was written.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod hostapd wpa_supplicant iwconfig startservice wlanconfig udhcpc gratarp ead" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wireless.sh"

command -v jq >/dev/null || skip "jq is not installed"
[[ -x /usr/sbin/hostapd ]] || skip "hostapd is not installed"
ip link add ixp0 type veth peer name ixp1 || skip "no veth support"
syslog_start

wifi_radios phy0:phy_2g_n phy3:phy_5g_ac
wifi_netdev phy0 wlan0
wifi_netdev phy3 wlan1
ports() { bridge -j link show | jq -r ".[] | select(.master == \"$1\") | .ifname" | sort | tr '\n' ' '; }
addrs() { ip -j -4 addr show dev "$1" | jq -r '.[].addr_info[] | "\(.local)/\(.prefixlen)"' | tr '\n' ' '; }
# The line number of the first call matching a pattern.
at() { calls | grep -n -m1 -- "$1" | cut -d: -f1; }

# --- First boot on the factory defaults --------------------------------------
service post_sysinit start >/tmp/boot.log 2>&1
clear_calls
service lan start >/tmp/lan.log 2>&1
check_eq "both radios are ports of br0" "ixp1 wlan0 wlan1 " "$(ports br0)"
for dev in wlan0 wlan1; do
    check_eq "$dev: daemon file 0600" 600 "$(stat -c %a /tmp/${dev}_hostap.conf)"
    check "$dev: hostapd reads the file" hostapd_parses /tmp/${dev}_hostap.conf
    check_eq "$dev: one hostapd start" 1 \
        "$(calls | grep -c "^hostapd -B -P /var/run/${dev}_hostapd.pid /tmp/${dev}_hostap.conf$")"
    check "$dev: marked configured" test -e /tmp/${dev}_configured
done
check_contains "wlan0 serves the factory SSID" $'\nssid=router\n' "$(cat /tmp/wlan0_hostap.conf)"
check_contains "wlan1 serves its own" $'\nssid=router_1\n' "$(cat /tmp/wlan1_hostap.conf)"
check "radio 1 is set up before radio 0" test "$(at 'phy3 interface add wlan1')" -lt "$(at 'phy0 interface add wlan0')"
check_eq "regulatory domain before and after the radios" $'iw reg set 00\niw reg set US\niw reg set 00\niw reg set US' \
    "$(calls | grep '^iw reg')"
check_contains "radio 1's power on its own phy" "iw phy phy3 set txpower fixed 1600" "$(calls)"
check_not_contains "no phy that is no radio's" "iw phy phy1 " "$(calls)"
check_eq "wl0_hwaddr is wlan0's address" "$(ip -j link show wlan0 | jq -r '.[0].address' | tr a-f A-F)" \
    "$(nvram get wl0_hwaddr | tr a-f A-F)"
check_eq "bssid stored" "$(nvram get wl0_hwaddr | tr a-f A-F)" "$(nvram get wlan0_hwaddr | tr a-f A-F)"

# --- Hostile values ------------------------------------------------------------
nv_seed wlan0_ssid=$'evil\nCANARY=1' wlan0_regdomain=$'GERMANY\nCANARY=2' wlan0_channel=$'6\nCANARY=3' \
    wlan1_vifs=$'wlan1.1 wlan1.2 wlan1.3 ../x\nCANARY' \
    wlan1.1_ssid=guest wlan1.1_akm=psk2 wlan1.1_wpa_psk=$'pass\nwpa=0 CANARY=4' \
    wlan1.2_ssid=staff wlan1.2_akm=wpa2 wlan1.2_radius_ipaddr=192.0.2.1 wlan1.2_radius_port=1812 \
    wlan1.2_radius_key=$'s\nCANARY=5' \
    wlan1.3_ssid=ok wlan1.3_akm=psk2 wlan1.3_wpa_psk=12345678 wlan1.3_macmode=deny \
    wlan1.3_maclist=$'02:00:00:00:00:01\nCANARY=6'
syslog_new hostapd
service configurewifi start >/tmp/configure.log 2>&1
syslog_new hostapd
both=$(cat /tmp/wlan0_hostap.conf /tmp/wlan1_hostap.conf /tmp/wlan1.3_deny 2>&1)
check_not_contains "no canary reaches a daemon file" CANARY "$both"
check_contains "an SSID with a line end goes as hex" $'\nssid2=6576696c0a43414e4152593d31\n' "$(cat /tmp/wlan0_hostap.conf)"
check_contains "an unknown country is DE" $'\ncountry_code=DE\n' "$(cat /tmp/wlan0_hostap.conf)"
check_not_contains "access point with a bad passphrase left out" "bss=wlan1.1" "$(cat /tmp/wlan1_hostap.conf)"
check_not_contains "access point with a bad RADIUS secret left out" "bss=wlan1.2" "$(cat /tmp/wlan1_hostap.conf)"
check_contains "the good one stays" $'\nbss=wlan1.3\n' "$(cat /tmp/wlan1_hostap.conf)"
check_contains "the passphrase refusal is logged" "hostapd: wlan1.1_wpa_psk: not 8 to 63 printable characters" "$logged"
check_contains "the vif list entry that is no name is logged" "entry 4 is not an interface name" "$logged"
check_not_contains "no iw call for a bad name" "../x" "$(calls)"
for dev in wlan0 wlan1; do check "$dev: hostapd reads the file with hostile values" hostapd_parses /tmp/${dev}_hostap.conf; done
nvram unset wlan1_vifs >/dev/null
nv_seed wlan0_ssid=router wlan0_regdomain=UNITED_STATES wlan0_channel=0

# --- A radio with nothing to serve leaves no file -------------------------------
clear_calls
nv_seed wlan0_akm=8021X
service configurewifi start >/tmp/configure.log 2>&1
check_not "no file for a radio whose first access point is 802.1X" test -e /tmp/wlan0_hostap.conf
check_not_contains "no hostapd for it" "/tmp/wlan0_hostap.conf" "$(calls)"
nv_seed wlan0_akm=disabled

# --- Station radio beside an access point; debug levels; phy tuning -------------
mock_dir /sys/kernel/debug/ieee80211
mkdir -p /sys/kernel/debug/ieee80211/phy0/ath9k
: >/sys/kernel/debug/ieee80211/phy0/ath9k/chanbw
: >/sys/kernel/debug/ieee80211/phy0/ath9k/ani
: >/sys/kernel/debug/ieee80211/phy0/airtime_flags
mkdir -p /run/sandbox/drivers/ath9k
ln -s /run/sandbox/drivers/ath9k /sys/class/ieee80211/phy0/device/driver
wifi_netdev phy0 wlan0.1 wlan0.2
nv_seed wlan0_mode=sta wlan0_vifs="wlan0.1 wlan0.2" wlan0.1_mode=sta wlan0.2_mode=ap wlan0_wpa_debug=2 \
    wlan0_channelbw=40 wlan0_intmit=2 wlan0_atf=0 wlan0_txpwrdbm=20
clear_calls
service configurewifi start >/tmp/configure.log 2>&1
check_contains "the supplicant hands over to access point 2" \
    "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -Bdds -Dnl80211 -iwlan0 -H /var/run/hostapd/wlan0.2 -c /tmp/wlan0_wpa_supplicant.conf" "$(calls)"
check_contains "hostapd at debug level 2" "hostapd -B -P /var/run/wlan0_hostapd.pid -dd -f /tmp/wlan0_debug /tmp/wlan0_hostap.conf" "$(calls)"
check_contains "the first access point is an interface of its own" "iw phy0 interface add wlan0.1 type managed" "$(calls)"
check_not_contains "the second one is hostapd's" "interface add wlan0.2" "$(calls)"
check_contains "the file starts at the first access point" $'\ninterface=wlan0.1\n' "$(cat /tmp/wlan0_hostap.conf)"
check "the station radio's file is read by hostapd" hostapd_parses /tmp/wlan0_hostap.conf
check_eq "narrow-channel switch: 40 MHz is no narrow width" 20 "$(cat /sys/kernel/debug/ieee80211/phy0/ath9k/chanbw)"
check_eq "interference mitigation" 2 "$(cat /sys/kernel/debug/ieee80211/phy0/ath9k/ani)"
check_eq "airtime fairness off" 0 "$(cat /sys/kernel/debug/ieee80211/phy0/airtime_flags)"
check_contains "transmit power in mBm" "iw dev wlan0 set txpower fixed 2000" "$(calls)"
check_eq "the station's own interface stays out of the bridge" "ixp1 wlan0.2 wlan1 " "$(ports br0)"
nvram unset wlan0_vifs >/dev/null
nv_seed wlan0_mode=ap wlan0_wpa_debug=0 wlan0_channelbw=20 wlan0_txpwrdbm=16

# --- br1 and the static WDS links ------------------------------------------------
ip link add wds1 type veth peer name wds1p
ip link add wds2 type veth peer name wds2p
ip link add wds3 type veth peer name wds3p
nv_seed wlan0_br1_enable=1 wlan0_br1_ipaddr=10.9.0.1 wlan0_br1_netmask=255.255.255.0 \
    wlan0_wds1_enable=1 wlan0_wds1_if=wds1 wlan0_wds1_ipaddr=10.8.0.1 wlan0_wds1_netmask=255.255.255.252 \
    wlan0_wds2_enable=2 wlan0_wds2_if=wds2 \
    wlan1_wds1_enable=2 wlan1_wds1_if=wds3
service configurewifi start >/tmp/configure.log 2>&1
check_eq "br1 with its address" "10.9.0.1/24 " "$(addrs br1)"
check_eq "a routed WDS link has its own address" "10.8.0.1/30 " "$(addrs wds1)"
check_eq "a bridged WDS link is in br1; one of a radio without br1 is not" "wds2 " "$(ports br1)"
check_not_contains "that one stays down" "UP" "$(ip -j link show dev wds3 | jq -r '.[0].flags | join(",")')"
check_eq "keys of the radio without br1 created" "0 0.0.0.0 255.255.255.0" \
    "$(nvram get wlan1_br1_enable) $(nvram get wlan1_br1_ipaddr) $(nvram get wlan1_br1_netmask)"

# --- Teardown ----------------------------------------------------------------------
clear_calls
service deconfigurewifi start >/tmp/deconfigure.log 2>&1
check_not "daemon files removed" test -e /tmp/wlan0_hostap.conf -o -e /tmp/wlan1_hostap.conf
check_not "markers removed" test -e /tmp/wlan0_configured -o -e /tmp/wlan1_configured
check_contains "each radio's interfaces removed" "iw wlan1 del" "$(calls)"
check_contains "what the teardown said" "ath9k deconfigure_single: phy3 wlan1" "$(cat /tmp/deconfigure.log)"

finish
