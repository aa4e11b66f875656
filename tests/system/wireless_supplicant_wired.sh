#!/bin/bash
# A PEAP station end to end: the supplicant file generated for a station
# radio (its password with a quote, a '#' and a blank, its CA certificate
# from the store) drives the real wpa_supplicant, only its driver swapped
# for the wired one on a veth pair, against a real hostapd (driver=wired)
# that asks a RADIUS server in a third namespace.  The right password is
# accepted, the server's certificate checked against the stored CA; a wrong
# password is refused.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod hostapd wpa_supplicant iwconfig startservice wlanconfig" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wireless.sh"

HOSTAPD=/usr/sbin/hostapd SUPPLICANT=/usr/sbin/wpa_supplicant
[[ -x $HOSTAPD && -x $SUPPLICANT ]] || skip "hostapd and wpa_supplicant are not installed"
command -v openssl >/dev/null || skip "openssl is not installed"

wifi_radios phy0:phy_2g_n
netns_pair - ap wlan0 ap0 || skip "no veth support"
mkdir -p /sys/class/ieee80211/phy0/device/net/wlan0
netns_pair ap rad apr rads
in_ns ap ip addr add 10.78.0.1/24 dev apr
in_ns rad ip addr add 10.78.0.2/24 dev rads

radius_files /tmp/rad rads 10.78.0.0/24 radsecret || skip "openssl cannot make a certificate"
PASSWORD='cor"rect #horse'
# hostapd's user file takes the password as hex, quote and all.
printf '"alice" PEAP\n"alice" MSCHAPV2 %s [2]\n' "$(printf '%s' "$PASSWORD" | od -An -tx1 | tr -d ' \n')" >/tmp/rad/users
cat >/tmp/rad/authenticator.conf <<'CONF'
driver=wired
interface=ap0
logger_stdout=-1
logger_stdout_level=0
ieee8021x=1
eapol_version=2
own_ip_addr=10.78.0.1
auth_server_addr=10.78.0.2
auth_server_port=1812
auth_server_shared_secret=radsecret
CONF

# The router's station files, from the store: with a CA that did not sign
# the server's certificate (kept aside with its CA file, as the next
# configuration rewrites that), then the right password and a wrong one.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other.test \
    -keyout /tmp/rad/other.key -out /tmp/rad/other.pem >/dev/null 2>&1
nv_seed wlan0_mode=sta wlan0_net_mode=mixed wlan0_ssid=office wlan0_akm="peap 802.1x" \
    wlan0_peap8021xuser=alice wlan0_peap8021xpasswd="$PASSWORD" \
    wlan0_peap8021xca="$(cat /tmp/rad/other.pem)" wlan0_peap8021xphase2=auth=MSCHAPV2
service configurewifi start >/tmp/configure.log 2>&1
cp /tmp/wlan0/ca.pem /tmp/rad/stored-other.pem
sed 's|/tmp/wlan0/ca.pem|/tmp/rad/stored-other.pem|' /tmp/wlan0_wpa_supplicant.conf >/tmp/otherca.conf
nv_seed wlan0_peap8021xca="$(cat /tmp/rad/server.pem)"
service configurewifi start >/tmp/configure.log 2>&1
check "the station file is written" test -s /tmp/wlan0_wpa_supplicant.conf || sed 's/^/#   /' /tmp/configure.log >&2
check_not_contains "the password is not in the file as text" "horse" "$(cat /tmp/wlan0_wpa_supplicant.conf)"
cp /tmp/wlan0_wpa_supplicant.conf /tmp/good.conf
nv_seed wlan0_peap8021xpasswd=wrong-horse
service configurewifi start >/tmp/configure.log 2>&1
cp /tmp/wlan0_wpa_supplicant.conf /tmp/bad.conf

# The servers start after the configuration, which stops every hostapd.
in_ns rad "$HOSTAPD" -dd /tmp/rad/hostapd.conf >/tmp/rad/log 2>&1 &
rad_pid=$!
in_ns ap "$HOSTAPD" -dd /tmp/rad/authenticator.conf >/tmp/auth.log 2>&1 &
auth_pid=$!
trap 'kill $rad_pid $auth_pid 2>/dev/null' EXIT
check "the authenticator comes up" wait_for 15 grep -q 'ap0: interface state .*->ENABLED\|AP-ENABLED' /tmp/auth.log ||
    tail -n 20 /tmp/auth.log | sed 's/^/#   /' >&2

# station FILE LOG N: the router's file, with the driver's own scan mode (a
# wired port has nothing to scan), until EAP succeeds or fails.  Each run
# comes from another address: the authenticator holds a port that failed.
station() {
    ip link set wlan0 down
    ip link set wlan0 address "02:00:00:00:00:0$3"
    ip link set wlan0 up
    sed 's/^ap_scan=1$/ap_scan=0/' "$1" >/tmp/wired.conf
    timeout 25 "$SUPPLICANT" -dd -Dwired -iwlan0 -c /tmp/wired.conf >"$2" 2>&1 &
    local pid=$!
    wait_for 20 grep -q 'CTRL-EVENT-EAP-SUCCESS\|CTRL-EVENT-EAP-FAILURE' "$2"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

station /tmp/good.conf /tmp/good.log 1
check_contains "the right password is accepted" "CTRL-EVENT-EAP-SUCCESS" "$(cat /tmp/good.log)" ||
    { grep -i 'eap\|tls' /tmp/good.log | tail -n 15; tail -n 15 /tmp/rad/log; } | sed 's/^/#   /' >&2
station /tmp/otherca.conf /tmp/otherca.log 2
check_contains "a server the stored CA did not sign is refused" "CTRL-EVENT-EAP-FAILURE" "$(cat /tmp/otherca.log)"
check_contains "for its certificate" "certificate verify failed" "$(cat /tmp/otherca.log)"
station /tmp/bad.conf /tmp/bad.log 3
check_contains "a wrong password is refused" "CTRL-EVENT-EAP-FAILURE" "$(cat /tmp/bad.log)"
check_not_contains "and never accepted" "CTRL-EVENT-EAP-SUCCESS" "$(cat /tmp/bad.log)"

finish
