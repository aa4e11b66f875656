#!/bin/bash
# The legacy radio path: a radio without a phy whose parent device is
# wifi0, configured by `service configurewifi start` with wlanconfig,
# iwpriv and iwconfig as recording stubs, /proc/sys/dev/wifi0 as a fixture
# and veth devices standing in for the interfaces wlanconfig would make.
# Per mode, the calls that matter in their order; the radio settings
# (distance, channel shift, scan list, rates, wireless mode, protection,
# MAC filter); bridges and WDS peers in the kernel; hostile values; the
# supervision of such a radio and the teardown.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod hostapd wpa_supplicant iwconfig iwpriv startservice wlanconfig iw" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wireless.sh"

command -v jq >/dev/null || skip "jq is not installed"
ip link add wifi0 type veth peer name wifi0p || skip "no veth support"
for i in wlan0 wlan0.1 wlan0.2 wds1 wds2; do ip link add "$i" type veth peer name "${i}p"; done
ip link add br0 type bridge
mock_dir /proc/sys/dev/wifi0
PROCS="pollingmode maxvaps distance dynack_count csma intmit noise_immunity ofdm_weak_det diversity rxantenna txantenna powerfix"
syslog_start

ports() { bridge -j link show | jq -r '.[] | select(.master == "br0") | .ifname' | sort | tr '\n' ' '; }
procs() { local f; for f in $1; do printf '%s=%s ' "$f" "$(cat /proc/sys/dev/wifi0/$f)"; done; }
# in_order NAME LINE...: the calls hold the lines in this order.
in_order() {
    local name=$1 want
    shift
    want=$(printf '%s\n' "$@")
    if calls | awk -v want="$want" 'BEGIN { n = split(want, w, "\n"); i = 1 }
        i <= n && $0 == w[i] { i++ } END { exit i <= n ? 1 : 0 }'; then
        check_eq "$name" ok ok
    else
        check_eq "$name" "$want" "$(calls | grep -F -x -f <(printf '%s\n' "$@"))"
    fi
}
configure() {
    rm -rf /tmp/.nvram
    for f in $PROCS; do : >/proc/sys/dev/wifi0/$f; done
    for i in wlan0 wlan0.1 wlan0.2; do ip link set "$i" nomaster 2>/dev/null; done
    nv_seed lan_ifname=br0 wlan0_ssid=home wlan0_channel=2437 "$@"
    clear_calls
    service configurewifi start >/tmp/configure.log 2>&1
}

# --- An access point with a virtual access point and a virtual station ---------------
configure wlan0_mode=ap wlan0_akm=psk2 wlan0_wpa_psk=12345678 wlan0_vifs="wlan0.1 wlan0.2" wlan0.1_ssid=guest \
    wlan0.2_mode=sta wlan0.2_ssid=uplink
in_order "ap: interfaces, access point first" \
    "wlanconfig wlan0 create wlandev wifi0 wlanmode ap" \
    "wlanconfig wlan0.1 create wlandev wifi0 wlanmode ap" \
    "wlanconfig wlan0.2 create wlandev wifi0 wlanmode sta nosbeacon" \
    "iwpriv wlan0.1 mode 0" "iwpriv wlan0 bintval 100" "iwpriv wlan0 dtim_period 2" "iwpriv wlan0 doth 0" \
    "iwpriv wlan0 setscanlist +ALL" "iwpriv wlan0 protmode 0" "iwpriv wlan0 maxassoc 256" "iwpriv wlan0 wdssep 0" \
    "iwpriv wlan0.1 maxassoc 256" "iwconfig wlan0.1 freq 2437M" "iwconfig wlan0.1 essid -- guest" \
    "iwpriv wlan0.1 addmtikie 1" "iwpriv wlan0.2 maxassoc 256" "iwconfig wlan0.2 essid -- uplink" \
    "iwpriv wlan0 addmtikie 1" "iwconfig wlan0 essid -- home" "iwpriv wlan0 shpreamble 1" \
    "iwconfig wlan0 txpower 16dBm" "iwpriv wlan0.2 maccmd 3" "iwconfig wlan0 freq 2437M" "iwpriv wlan0 inact 300" \
    "iwpriv wlan0.2 inact 300" "hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf" \
    "iwconfig wlan0.1 key off" \
    "wpa_supplicant -P /var/run/wlan0.2_wpa_supplicant.pid -B -Dwext -iwlan0.2 -c /tmp/wlan0.2_wpa_supplicant.conf"
check_not_contains "ap: a virtual station gets no channel" "iwconfig wlan0.2 freq" "$(calls)"
check_eq "ap: the access points are ports of br0, the station is not" "wlan0 wlan0.1 " "$(ports)"
check_eq "ap: /proc settings" "pollingmode=0 maxvaps=4 distance=500 dynack_count=0 csma=1 intmit=-1 noise_immunity=4 ofdm_weak_det=1 diversity=0 rxantenna=1 txantenna=1 powerfix= " \
    "$(procs "$PROCS")"
check_eq "ap: the virtual interface's MAC is stored" "$(ip -j link show wlan0.1 | jq -r '.[0].address' | tr a-f A-F)" \
    "$(nvram get wlan0.1_hwaddr | tr a-f A-F)"
check "ap: hostapd's file for the legacy driver" grep -qx driver=madwifi /tmp/wlan0_hostap.conf
check "ap: the station's supplicant file" grep -qx $'\tssid="uplink"' /tmp/wlan0.2_wpa_supplicant.conf

# --- Supervision of a legacy radio: each interface has a daemon of its own --------
configure wlan0_mode=ap wlan0_akm=psk2 wlan0_wpa_psk=12345678 wlan0_vifs="wlan0.1 wlan0.2" \
    wlan0.1_akm=psk2 wlan0.1_wpa_psk=12345678 wlan0.2_akm=psk2 wlan0.2_wpa_psk=12345678
clear_calls
syslog_new hostapd
service restarthostapd_ifneeded start >/tmp/check.log 2>&1
syslog_new hostapd
# hostapd is left running in the background: its calls arrive in any order.
hostapds() { [[ $(calls | grep -c '^hostapd ') == 3 ]]; }
wait_for 5 hostapds
check_eq "supervision: the radio and both virtual access points" \
    "hostapd -B -P /var/run/wlan0.1_hostapd.pid /tmp/wlan0.1_hostap.conf
hostapd -B -P /var/run/wlan0.2_hostapd.pid /tmp/wlan0.2_hostap.conf
hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf" "$(calls | grep '^hostapd ' | sort)"
check_eq "supervision: three forced restarts logged" 3 "$(grep -c 'is forced to be restarted' <<<"$logged")"

# --- A station with a virtual access point ------------------------------------------
configure wlan0_mode=sta wlan0_vifs=wlan0.1 wlan0.1_mode=ap
in_order "sta: the virtual access point first, the station without beacons" \
    "wlanconfig wlan0.1 create wlandev wifi0 wlanmode ap" \
    "wlanconfig wlan0 create wlandev wifi0 wlanmode sta nosbeacon" \
    "iwconfig wlan0 essid -- home" "iwconfig wlan0 essid -- home" \
    "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -B -Dwext -iwlan0 -c /tmp/wlan0_wpa_supplicant.conf"
check_not_contains "sta: no channel for the station" "iwconfig wlan0 freq" "$(calls)"
check_eq "sta: only the access point is bridged" "wlan0.1 " "$(ports)"

# --- WDS: an access point with peers, a bonded WDS virtual interface -----------------
configure wlan0_mode=wdsap wlan0_vifs=wlan0.1 wlan0.1_mode=wdsap bondings="bond0>wlan0.1" \
    wlan0_wds1_if=wds1 wlan0_wds1_enable=3 wlan0_wds1_hwaddr=02:00:00:00:00:01 \
    wlan0_wds2_if=wds2 wlan0_wds2_enable=3 wlan0_wds2_hwaddr=02:00:00:00:00:02 \
    wlan0_wds3_if=wds3 wlan0_wds3_enable=0 wlan0_wds3_hwaddr=02:00:00:00:00:03 \
    wlan0_wds4_if=$'x\ny' wlan0_wds4_enable=1 wlan0_wds4_hwaddr=02:00:00:00:00:04
in_order "wdsap: WDS on, separated; the bonded one not" \
    "iwpriv wlan0 wds 1" "iwpriv wlan0 wdssep 1" "iwpriv wlan0.1 wds 1" "iwpriv wlan0.1 addmtikie 1" \
    "iwpriv wlan0.1 wdssep 0" "iwpriv wlan0 wds_add 02:00:00:00:00:01" "iwpriv wlan0 wds_add 02:00:00:00:00:02"
check_eq "wdsap: no disabled or misnamed peer" 2 "$(calls | grep -c wds_add)"
# Enable 3: the link is also a port of its bridge (the static WDS links).
check_eq "wdsap: the peers' interfaces are up" "UP UP" \
    "$(for i in wds1 wds2; do ip -j link show "$i" | jq -r '.[0].flags | if index("UP") then "UP" else "DOWN" end'; done | tr '\n' ' ' | sed 's/ $//')"

# --- A WDS station, bridged --------------------------------------------------------
configure wlan0_mode=wdssta wlan0_bridged=1
in_order "wdssta: a station without virtual interfaces, in its bridge" \
    "wlanconfig wlan0 create wlandev wifi0 wlanmode sta" "iwpriv wlan0 wds 1" "iwpriv wlan0 wdssep 0" \
    "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -b br0 -B -Dwext -iwlan0 -c /tmp/wlan0_wpa_supplicant.conf"

# --- An ad-hoc cell with a fixed cell id ---------------------------------------------
configure wlan0_mode=infra wlan0_cellid=02:00:00:00:00:09
in_order "infra: ad-hoc, its cell, the SSID twice, the authenticator" \
    "wlanconfig wlan0 create wlandev wifi0 wlanmode adhoc nosbeacon" "iwconfig wlan0 ap 02:00:00:00:00:09" \
    "iwconfig wlan0 essid -- home" "iwconfig wlan0 essid -- home" "iwconfig wlan0 freq 2437M" "iwconfig wlan0 key off"

# --- Radio settings ------------------------------------------------------------------
configure wlan0_mode=ap wlan0_chanshift=-10 wlan0_distance=0 wlan0_scanlist="1 6 11" wlan0_minrate=9 \
    wlan0_maxrate=54 wlan0_net_mode=g-only wlan0_channelbw=40 wlan0_macmode=allow \
    wlan0_maclist="02:00:00:00:00:0a 02:00:00:00:00:0b" wlan0_protmode=CTS wlan0_rts=1 wlan0_rtsvalue=700 \
    wlan0_preamble=0 wlan0_txpwrdbm=20 wlan0_vifs="wlan0.1 wlan0.2 wlan0.3 wlan0.4" wlan0.3_net_mode=disabled
check_contains "channel shift -10 sends 2" "iwpriv wlan0 channelshift 2" "$(calls)"
check_eq "distance 0: the longest distance and dynamic ACK" "distance=100000 dynack_count=20 maxvaps=5 " \
    "$(procs "distance dynack_count maxvaps")"
in_order "scan list" "iwpriv wlan0 setscanlist -ALL" "iwpriv wlan0 setscanlist +1" "iwpriv wlan0 setscanlist +6" \
    "iwpriv wlan0 setscanlist +11"
check_not_contains "minimum rate 9 at 40 MHz cannot be sent" "minrate" "$(calls)"
check_eq "and is stored as 0" 0 "$(nvram get wlan0_minrate)"
check_contains "maximum rate" "iwpriv wlan0 maxrate 54" "$(calls)"
in_order "g-only at 40 MHz" "iwpriv wlan0 xr 0" "iwpriv wlan0 mode 3" "iwpriv wlan0 pureg 1" "iwpriv wlan0 mode 6" "iwpriv wlan0 ff 0"
in_order "RTS and protection" "iwconfig wlan0 rts 700" "iwpriv wlan0 protmode 1"
in_order "MAC filter" "iwpriv wlan0 maccmd 3" "iwpriv wlan0 maccmd 1" "iwpriv wlan0 addmac 02:00:00:00:00:0a" \
    "iwpriv wlan0 addmac 02:00:00:00:00:0b"
check_contains "long preamble" "iwpriv wlan0 shpreamble 0" "$(calls)"
check_contains "transmit power" "iwconfig wlan0 txpower 20dBm" "$(calls)"
check_not_contains "a disabled virtual interface gets no settings" "iwpriv wlan0.3 maxassoc" "$(calls)"

configure wlan0_mode=ap wlan0_pollingmode=1 wlan0_net_mode=b-only
check_eq "polling: the longest distance only" "pollingmode=1 distance=100000 dynack_count= " \
    "$(procs "pollingmode distance dynack_count")"
check_contains "polling: WMM on" "iwpriv wlan0 wmm 1" "$(calls)"
check_contains "b-only: 11 Mbit/s" "iwconfig wlan0 rate 11M auto" "$(calls)"

# --- Hostile values ------------------------------------------------------------------
configure wlan0_mode=ap wlan0_bcn='100; reboot' wlan0_ssid=$'evil\nline' wlan0_scanlist='1 ../x $(id)' \
    wlan0_maclist=$'02:00:00:00:00:01\nx' wlan0_macmode=deny wlan0_channel='6;x' wlan0_distance=-5x \
    wlan0_vifs=$'wlan0.1 ../../etc'
check_contains "a bad beacon interval gets its default" "iwpriv wlan0 bintval 100" "$(calls)"
check_contains "an SSID is one argument word" 'iwconfig wlan0 essid -- evil\nline' "$(calls)"
check_eq "only channel numbers reach the scan list" "iwpriv wlan0 setscanlist +1
iwpriv wlan0 setscanlist -ALL" "$(calls | grep '^iwpriv wlan0 setscanlist' | sort -u)"
check_not_contains "no list entry that is no address" "addmac" "$(calls)"
check_contains "a channel that is no number is automatic" "iwconfig wlan0 channel 0" "$(calls)"
check_not_contains "no interface that is no name" "etc" "$(calls)"
check_contains "a bad distance gets its default" "distance=500" "$(procs distance)"

# --- The service supplicant ----------------------------------------------------------
clear_calls
check_not "supplicant main without an interface is refused" service supplicant main
service supplicant main '../x' >/dev/null 2>&1
check_eq "and one that is no name starts nothing" "" "$(calls | grep -v '^modprobe')"
check_not "nor writes a file for it" test -e /tmp/../x_wpa_supplicant.conf
nv_seed wlan0.2_mode=wdssta wlan0.2_bridged=1 wlan0.2_ssid=uplink wlan0.2_akm=disabled
service supplicant main wlan0.2 >/dev/null 2>&1
check_contains "supplicant main starts the legacy supplicant in its bridge" \
    "wpa_supplicant -P /var/run/wlan0.2_wpa_supplicant.pid -b br0 -B -Dwext -iwlan0.2 -c /tmp/wlan0.2_wpa_supplicant.conf" "$(calls)"
check "with its configured SSID" grep -qx $'\tssid="uplink"' /tmp/wlan0.2_wpa_supplicant.conf

# --- Switched off, and taken down ------------------------------------------------------
configure wlan0_mode=ap wlan0_net_mode=disabled wlan0_vifs=wlan0.1
check_not_contains "a disabled radio gets no interface" "create" "$(calls)"
check_eq "it is torn down" "wlanconfig wlan0 destroy
wlanconfig wlan0.1 destroy
wlanconfig wlan0.2 destroy" "$(calls | grep destroy)"

finish
