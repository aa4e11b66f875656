#!/bin/bash
# Supervision of the security daemons with real processes: a live hostapd
# (a process of that name running with its pid file) is left alone by the
# check and killed and restarted by the forced restart; a dead one is
# started again; a pid file that names another process (one renamed
# "hostapd" without the pid file, or another program) never gets that
# process signalled; a missing pid file is nothing to the check and a
# restart to "if needed".  A station whose supplicant died rebuilds the
# wireless configuration and starts the WAN again; a tdma cell without an
# access point has no daemon to restart.  The security LEDs follow the
# access points' security.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod hostapd wpa_supplicant iwconfig startservice wlanconfig udhcpc" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wireless.sh"

syslog_start
wifi_radios phy0:phy_2g_n
wifi_netdev phy0 wlan0 || skip "no veth support"
ip link add wan0 type veth peer name wan0p
nv_seed wlan0_mode=ap wlan0_net_mode=mixed wlan0_ssid=home wan_proto=dhcp wan_ifname=wan0 lan_ifname=br0
service configurewifi start >/tmp/configure.log 2>&1
check "the access point's file is there" test -s /tmp/wlan0_hostap.conf
PIDFILE=/var/run/wlan0_hostapd.pid
START="hostapd -B -P $PIDFILE /tmp/wlan0_hostap.conf"

# A stand-in daemon: a script called hostapd, run as hostapd is.
mkdir -p /tmp/fake
printf '#!/bin/sh\nwhile :; do sleep 1; done\n' >/tmp/fake/hostapd
chmod 755 /tmp/fake/hostapd
spawned=()
trap 'kill "${spawned[@]}" 2>/dev/null' EXIT
# run_as_pidfile ARGV0 CMD...: starts CMD in the background, its pid in
# $PIDFILE and $last, once its argument vector starts with ARGV0.
run_as_pidfile() {
    local argv0=$1
    shift
    "$@" >/dev/null 2>&1 &
    last=$!
    spawned+=("$last")
    wait_for 5 bash -c "tr '\\0' '\\n' </proc/$last/cmdline | head -n 2 | grep -qx -- '$argv0'"
    echo "$last" >"$PIDFILE"
}
alive() { kill -0 "$1" 2>/dev/null && [[ $(ps -o stat= -p "$1") != Z* ]]; }
starts() { calls | grep -c "^$START$"; }
# hostapd is left running in the background: wait for its call.
started() { wait_for 5 bash -c "[ \$(grep -c '^$START\$' /run/sandbox/calls.log) = $1 ]"; }

# --- A live hostapd ----------------------------------------------------------
run_as_pidfile /tmp/fake/hostapd /tmp/fake/hostapd -B -P "$PIDFILE" /tmp/wlan0_hostap.conf
daemon=$last
clear_calls
service checkhostapd start >/tmp/check.log 2>&1
service restarthostapd_ifneeded start >>/tmp/check.log 2>&1
check_eq "a live hostapd is not restarted" 0 "$(starts)"
check "and left running" alive "$daemon"
syslog_new hostapd
service restarthostapd start >/tmp/check.log 2>&1
syslog_new hostapd
check "the forced restart kills it" wait_for 5 bash -c "! kill -0 $daemon 2>/dev/null || ps -o stat= -p $daemon | grep -q Z"
check "and starts hostapd again" started 1
check_contains "logged as forced" "hostapd: daemon on wlan0 with pid $daemon is forced to be restarted...." "$logged"

# --- A dead one ----------------------------------------------------------------
echo "$daemon" >"$PIDFILE"
clear_calls
service checkhostapd start >/tmp/check.log 2>&1
syslog_new hostapd
check "a dead hostapd is started again" started 1
check_contains "logged as died" "hostapd: daemon on wlan0 with pid $daemon died, restarting...." "$logged"

# --- Pid files that name another process -----------------------------------------
for kind in renamed other; do
    if [[ $kind == renamed ]]; then
        run_as_pidfile hostapd bash -c 'exec -a hostapd sleep 1000'
    else
        run_as_pidfile sleep sleep 1000
    fi
    stranger=$last
    clear_calls
    service checkhostapd start >/tmp/check.log 2>&1
    check "$kind process: counts as a dead hostapd" started 1
    service restarthostapd start >/tmp/check.log 2>&1
    check "$kind process: the forced restart starts hostapd" started 2
    check "$kind process: never signalled" alive "$stranger"
done

# --- No pid file -------------------------------------------------------------------
rm -f "$PIDFILE"
clear_calls
service checkhostapd start >/tmp/check.log 2>&1
check_eq "no pid file: the check does nothing" 0 "$(starts)"
service restarthostapd_ifneeded start >/tmp/check.log 2>&1
syslog_new hostapd
check "no pid file: if needed restarts" started 1
check_contains "as forced, pid 0" "hostapd: daemon on wlan0 with pid 0 is forced to be restarted...." "$logged"

# --- A radio with nothing to serve -----------------------------------------------
nv_seed wlan0_akm=8021X
service configurewifi start >/tmp/configure.log 2>&1
clear_calls
service restarthostapd start >/tmp/check.log 2>&1
check_eq "no daemon file: nothing to restart" 0 "$(calls | grep -c '^hostapd ')"
nv_seed wlan0_akm=disabled

# --- A station whose supplicant died ---------------------------------------------
nv_seed wlan0_mode=sta
service configurewifi start >/tmp/configure.log 2>&1
run_as_pidfile sleep sleep 1000
mv "$PIDFILE" /var/run/wlan0_wpa_supplicant.pid
clear_calls
service checkhostapd start >/tmp/check.log 2>&1
syslog_new wpa_supplicant
check_contains "logged under the supplicant" "wpa_supplicant: daemon on wlan0 with pid $last died, restarting...." "$logged"
check_contains "the radio is made again" "iw phy0 interface add wlan0 type managed" "$(calls)"
check_contains "its supplicant started" "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -B -Dnl80211 -iwlan0 -c /tmp/wlan0_wpa_supplicant.conf" "$(calls)"
check_contains "then the WAN" "udhcpc" "$(calls | sed -n '/^wpa_supplicant /,$p')"
check "the sleeping process is left alone" alive "$last"

# --- A tdma cell without an access point has no daemon ------------------------------
nv_seed wlan0_mode=tdma
service configurewifi start >/tmp/configure.log 2>&1
clear_calls
service restarthostapd_ifneeded start >/tmp/check.log 2>&1
check_eq "tdma alone: nothing restarted" "" "$(calls)"

# --- Security LEDs ------------------------------------------------------------------
mock_dir /sys/class/leds
for led in sec0 wlan0; do
    mkdir -p /sys/class/leds/$led
    echo 1 >/sys/class/leds/$led/max_brightness
    : >/sys/class/leds/$led/brightness
    : >/sys/class/leds/$led/trigger
done
led() { cat /sys/class/leds/sec0/brightness; }
for c in "ap;psk2;;1" "ap;wep;;1" "ap;disabled;;0" "sta;psk2;;0" "sta;disabled;psk3;1" "apup;wpa3-192;;1" "ap;psk2-sha256;;1"; do
    IFS=';' read -r mode akm vif want <<<"$c"
    nv_seed wlan0_mode="$mode" wlan0_akm="$akm" wlan0_vifs= wlan0_net_mode=mixed
    [[ -n $vif ]] && nv_seed wlan0_vifs=wlan0.1 wlan0.1_akm="$vif"
    service ses_led_control start >/dev/null 2>&1
    check_eq "security LED: $mode $akm${vif:+ with a $vif virtual AP}" "$want" "$(led)"
done
nv_seed wlan0_mode=ap wlan0_akm=psk2 wlan0_net_mode=disabled
service ses_led_control start >/dev/null 2>&1
check_eq "security LED: radio switched off" 0 "$(led)"

finish
