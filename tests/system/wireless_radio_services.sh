#!/bin/bash
# The small radio services on radio fixtures: radios off and on through the
# phy's rfkill switch or its interfaces, the schedule and monitor daemons,
# virtual interfaces into their bridge or addressed (against the kernel's
# bridge and addresses), mesh parameters as iw calls with their defaults
# stored, the VHT capability printout, and the alignment aids on a GPIO
# fixture.
source "$SRC_DIR/tests/lib/common.sh"
SANDBOX_STUBS="radio_timer wland" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wireless.sh"

command -v jq >/dev/null || skip "jq is not installed"
ip link add br0 type bridge || skip "no bridge support"
ip link set br0 up
syslog_start

wifi_radios phy0:phy_2g_n phy1:phy_5g_ac
wifi_netdev phy0 wlan0 wlan0.1 wlan0.2 wlan0.3
wifi_netdev phy1 wlan1
is_up() { [[ $(ip -j link show "$1" | jq -r '.[0].flags | index("UP") != null') == true ]]; }

# --- Radios off and on ----------------------------------------------------------
mkdir /sys/class/ieee80211/phy0/rfkill0
echo 0 >/sys/class/ieee80211/phy0/rfkill0/soft
ip link set wlan0 up
ip link set wlan1 up
service radio_off start
check_eq "radio 0 blocked through its rfkill switch" 1 "$(</sys/class/ieee80211/phy0/rfkill0/soft)"
check "its interfaces left to the kernel" is_up wlan0
check_not "radio 1, without a switch: its interfaces down" is_up wlan1
service radio_on_1 start
check "radio_on_1: radio 1 up" is_up wlan1
check_eq "radio 0 untouched" 1 "$(</sys/class/ieee80211/phy0/rfkill0/soft)"
service radio_on start
check_eq "radio_on: radio 0 unblocked" 0 "$(</sys/class/ieee80211/phy0/rfkill0/soft)"

# --- Schedule and monitor daemons -------------------------------------------------
clear_calls
service radio_timer start
check_eq "no schedule key set: no daemon" "" "$(calls)"
nv_seed radio0_timer_enable=0 radio1_timer_enable=0 radio2_timer_enable=0
service radio_timer start
check_eq "all schedules 0: no daemon" "" "$(calls)"
nv_seed radio1_timer_enable=1 wlan0_net_mode=disabled wlan1_net_mode=disabled wlan2_net_mode=disabled
service radio_timer start
check_eq "every radio disabled: no daemon" "" "$(calls)"
nv_seed wlan1_net_mode=mixed
service radio_timer start
check "a schedule and an enabled radio: the daemon" wait_for 10 grep -qx radio_timer /run/sandbox/calls.log
nv_seed wlan0_net_mode=mixed
clear_calls
service wland start
check "wland started" wait_for 10 grep -qx wland /run/sandbox/calls.log
check_eq "once, with nothing else" "wland" "$(calls)"

# --- Virtual interfaces ------------------------------------------------------------
ports() { bridge -j link show | jq -r '.[] | select(.master == "br0") | .ifname' | sort | tr '\n' ' '; }
nv_seed wlan0_vifs="wlan0.1 wlan0.2 wlan0.3 ../x" wlan0.2_bridged=0 wlan0.2_ipaddr=192.0.2.1 \
    wlan0.2_netmask=255.255.255.0 wlan0.3_mode=sta
err=$(service vifs start 2>&1)
check_eq "a bridged one joins its bridge, the rest stay out" "wlan0.1 " "$(ports)"
check "and is up" is_up wlan0.1
check_eq "an unbridged one has its own address" "192.0.2.1/24" \
    "$(ip -j -4 addr show dev wlan0.2 | jq -r '.[].addr_info[] | "\(.local)/\(.prefixlen)"')"
check "and is up" is_up wlan0.2
check_not "a station is left to its supplicant" is_up wlan0.3
check_eq "nothing unbuilt or refused on the way" "" "$err"
service vifs stop
for v in wlan0.1 wlan0.2; do check_not "stop: $v down" is_up $v; done

# --- Mesh parameters ---------------------------------------------------------------
defaults="mesh_fwding 1
mesh_retry_timeout 100
mesh_confirm_timeout 100
mesh_holding_timeout 100
mesh_max_peer_links 3
mesh_max_retries 3
mesh_ttl 5
mesh_element_ttl 3
mesh_auto_open_plinks 1
mesh_hwmp_max_preq_retries 2
mesh_path_refresh_time 1000
mesh_min_discovery_timeout 100
mesh_hwmp_active_path_timeout 5000
mesh_hwmp_preq_min_interval 10
mesh_hwmp_net_diameter_traversal_time 50
mesh_hwmp_rootmode 0
mesh_hwmp_rann_interval 5000
mesh_gate_announcements 0
mesh_sync_offset_max_neighor 10
mesh_rssi_threshold -80
mesh_hwmp_active_path_to_root_timeout 6000
mesh_hwmp_confirmation_interval 5000
mesh_power_mode active
mesh_awake_window 10
mesh_plink_timeout 0
mesh_nolearn 0
mesh_connected_to_gate 0
mesh_connected_to_as 0"
nv_seed wlan0_mode=mesh wlan0_vifs="wlan0.1 wlan0.4" wlan0.4_mode=mesh wlan0.1_mode=ap \
    wlan0_mesh_ttl=7 wlan0_mesh_power_mode='deep x' wlan1_mode=disabled
clear_calls
syslog_new mesh
service mesh_params main
syslog_new mesh
check_eq "a mesh vif gets every parameter, defaults, in order" "$defaults" \
    "$(calls | sed -n 's/^iw dev wlan0.4 set mesh_param //p')"
check_eq "the defaults are stored" "5 active -80" \
    "$(nvram get wlan0.4_mesh_ttl) $(nvram get wlan0.4_mesh_power_mode) $(nvram get wlan0.4_mesh_rssi_threshold)"
got=$(calls | sed -n 's/^iw dev wlan0 set mesh_param //p')
check_contains "the radio's own value" $'\nmesh_ttl 7\n' "$got"
check_not_contains "a value that is none is left out" "mesh_power_mode" "$got"
check_contains "and logged" "wlan0_mesh_power_mode: not a value" "$logged"
check_eq "27 for the radio, none elsewhere" "27 55" "$(grep -c . <<<"$got") $(calls | grep -c mesh_param)"
nv_seed wlan0_mode=ap wlan0_vifs=

# --- VHT capabilities --------------------------------------------------------------
nv_seed wlan1_channelbw=80
check_eq "80 MHz caps of the phy" \
    "vhtcaps: caps = [MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN][TX-ANTENNA-PATTERN]" \
    "$(service vhtcaps main wlan1)"
nv_seed wlan1_channelbw=160 wlan1_shortgi=0 wlan1_mubf=1
check_eq "160 MHz, no short GI, MU beamformee" \
    "vhtcaps: caps = [MAX-MPDU-11454][VHT160][RXLDPC][TX-STBC-2BY1][RX-STBC-1][MU-BEAMFORMEE][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN][TX-ANTENNA-PATTERN]" \
    "$(service vhtcaps main wlan1)"
check_not "vhtcaps without an interface" service vhtcaps main

# --- Alignment aids ------------------------------------------------------------------
usage() { service "$@" 2>&1 >/dev/null && return 1; true; }
check_eq "beep usage" "beep <interface> <gpio> <polarity>" "$(service beep main wlan0 7 2>&1)"
check "beep usage exits 1" usage beep main wlan0 7
check_eq "ledtracking usage" "ledtracking <interfacex> <gpio> <polarity> <snr-max>" \
    "$(service ledtracking main wlan0 7 1 2>&1)"
check "a polarity that is no level is refused" usage ledtracking main wlan0 7 2 60

mock_dir /sys/class/gpio
mkdir /sys/class/gpio/gpio7
echo 0 >/sys/class/gpio/gpio7/value
echo in >/sys/class/gpio/gpio7/direction
# aid NAME ARGS...: starts the aid in the background, its lines in /tmp/NAME.log.
aid() {
    local name=$1
    shift
    service "$name" main "$@" 2>"/tmp/$name.log" &
    aid_pid=$!
}
stop_aid() { kill "$aid_pid"; wait "$aid_pid" 2>/dev/null || true; }
aid ledtracking wlan0 7 1 60 60
check "a ratio at snr-max: the pin at the polarity" wait_for 10 grep -qx 7,1 /tmp/ledtracking.log
check_eq "driven high" high "$(</sys/class/gpio/gpio7/direction)"
check "the test value is said" grep -qx "use testsnr 60" /tmp/ledtracking.log
stop_aid
aid ledtracking wlan0 7 1 60 10
check "a low ratio blinks: on" wait_for 10 grep -qx 7,1 /tmp/ledtracking.log
check "and off" wait_for 10 grep -qx 7,0 /tmp/ledtracking.log
stop_aid
aid beep wlan0 7 0
check "beep waits for the link" wait_for 10 grep -qx "not associated, wait 5 seconds" /tmp/beep.log
sleep 1
check "and sleeps while it waits" test "$(wc -l </tmp/beep.log)" -lt 3
stop_aid

finish
