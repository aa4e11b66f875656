#!/bin/bash
# WPA2-Enterprise end to end: the BSS section generated for an enterprise
# access point drives a real hostapd (only its driver line swapped for the
# wired driver, on a veth pair), which asks a RADIUS server in another
# namespace (hostapd's own, with a PEAP user); a wpa_supplicant client on
# the other end authenticates with the right password and is refused with
# a wrong one.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod hostapd wpa_supplicant iwconfig startservice wlanconfig" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wireless.sh"

HOSTAPD=/usr/sbin/hostapd SUPPLICANT=/usr/sbin/wpa_supplicant
[[ -x $HOSTAPD && -x $SUPPLICANT ]] || skip "hostapd and wpa_supplicant are not installed"
command -v openssl >/dev/null || skip "openssl is not installed"

wifi_radios phy0:phy_2g_n
netns_pair - cli wlan0 cli0 || skip "no veth support"
mkdir -p /sys/class/ieee80211/phy0/device/net/wlan0
netns_pair - rad radl rads
ip addr add 10.77.0.1/24 dev radl
in_ns rad ip addr add 10.77.0.2/24 dev rads

# The RADIUS server: hostapd's integrated one, PEAP with MSCHAPv2 inside.
radius_files /tmp/rad rads 10.77.0.0/24 radsecret || skip "openssl cannot make a certificate"
printf '"alice" PEAP\n"alice" MSCHAPV2 "correct-horse" [2]\n' >/tmp/rad/users

# The router's file, from the store.
nv_seed wlan0_mode=ap wlan0_net_mode=mixed wlan0_channel=2437 wlan0_ssid=staff wlan0_bridged=0 \
    wlan0_akm=wpa2 wlan0_crypto=aes wlan0_local_ip=10.77.0.1 \
    wlan0_radius_ipaddr=10.77.0.2 wlan0_radius_port=1812 wlan0_radius_key=radsecret \
    lan_ipaddr=192.168.1.1
service configurewifi start >/tmp/configure.log 2>&1
ip link set wlan0 up  # the wired driver does not bring it up
check "the enterprise file is written" test -s /tmp/wlan0_hostap.conf
check_contains "it names the RADIUS server" $'\nauth_server_addr=10.77.0.2\n' "$(cat /tmp/wlan0_hostap.conf)"
# The server starts after the configuration, which stops every hostapd.
in_ns rad "$HOSTAPD" -dd /tmp/rad/hostapd.conf >/tmp/rad/log 2>&1 &
rad_pid=$!
trap 'kill $rad_pid $auth_pid 2>/dev/null' EXIT
strip_patched hostapd /tmp/wlan0_hostap.conf | sed 's/^driver=nl80211$/driver=wired/' >/tmp/wired.conf
"$HOSTAPD" -dd /tmp/wired.conf >/tmp/auth.log 2>&1 &
auth_pid=$!
check "the authenticator comes up on the wired driver" wait_for 15 grep -q 'wlan0: interface state .*->ENABLED\|AP-ENABLED' /tmp/auth.log ||
    tail -n 20 /tmp/auth.log | sed 's/^/#   /' >&2

# supplicant PASSWORD LOG: one client run until EAP succeeds or fails.
supplicant() {
    cat >/tmp/cli.conf <<CONF
ap_scan=0
network={
	key_mgmt=WPA-EAP IEEE8021X
	eap=PEAP
	identity="alice"
	password="$1"
	phase2="auth=MSCHAPV2"
}
CONF
    in_ns cli timeout 25 "$SUPPLICANT" -dd -Dwired -icli0 -c /tmp/cli.conf >"$2" 2>&1 &
    local pid=$!
    wait_for 20 grep -q 'CTRL-EVENT-EAP-SUCCESS\|CTRL-EVENT-EAP-FAILURE' "$2"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

supplicant correct-horse /tmp/good.log
check_contains "the right password is accepted" "CTRL-EVENT-EAP-SUCCESS" "$(cat /tmp/good.log)" ||
    { tail -n 15 /tmp/auth.log; tail -n 15 /tmp/rad/log; } | sed 's/^/#   /' >&2
supplicant wrong-horse /tmp/bad.log
check_contains "a wrong password is refused" "CTRL-EVENT-EAP-FAILURE" "$(cat /tmp/bad.log)"
check_not_contains "and never accepted" "CTRL-EVENT-EAP-SUCCESS" "$(cat /tmp/bad.log)"
check_contains "the RADIUS server heard the router from its client address" "10.77.0.1" "$(cat /tmp/rad/log)"

finish
