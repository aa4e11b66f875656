#!/bin/bash
# The wait for radios after the drivers load: a driver that probes its
# device in the background (ath11k) makes its phy a moment later, and the
# radio that appears then is still configured; without a radio driver in
# the kernel no radio can appear, and the LAN starts without waiting.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod hostapd wpa_supplicant iwconfig startservice wlanconfig udhcpc gratarp ead" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/wireless.sh"

[[ -x /usr/sbin/hostapd ]] || skip "hostapd is not installed"
ip link add ixp0 type veth peer name ixp1 || skip "no veth support"
mock_dir /sys/module || skip "cannot mock /sys/module"
mock_dir /sys/class/ieee80211 || skip "cannot mock /sys/class/ieee80211"

# --- No radio driver, no radio: the LAN comes up on its ports ---------------
service post_sysinit start >/tmp/boot.log 2>&1
service lan start >/tmp/lan.log 2>&1
check "no radio: the LAN bridge is up" ip link show br0 up
check "no radio: no daemon file" test ! -e /tmp/wlan0_hostap.conf

# --- A driver that is still probing: its radio appears after the load -------
mkdir -p /sys/module/ath11k_pci
wifi_radios phy0:phy_2g_n
wifi_netdev phy0 wlan0
# Hidden from the radio count (a name starting with a dot is no phy) until
# the "probe" ends.
mv /sys/class/ieee80211/phy0 /sys/class/ieee80211/.phy0
(sleep 1.5 && mv /sys/class/ieee80211/.phy0 /sys/class/ieee80211/phy0) &
probe=$!
clear_calls
service configurewifi start >/tmp/configure.log 2>&1
wait "$probe"
check "a late radio is configured: hostapd reads its file" hostapd_parses /tmp/wlan0_hostap.conf
check_eq "a late radio is configured: its hostapd started" 1 \
    "$(calls | grep -c '^hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf$')"
finish
