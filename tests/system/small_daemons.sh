#!/bin/bash
# The small daemons the machine has no build of, as recording stubs (or a
# stand-in process where a running daemon matters): when each one starts
# and with which arguments, the files of olsrd, the DHCP relay and the VNC
# repeater, and the repeater's WAN ports in the kernel (real iptables), both
# while it runs and in the firewall's rule set.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="ttraff wol dhcpfwd repeater nstxd notifier process_monitor iptqueue olsrd modprobe insmod rmmod vconfig wrtbwmon" \
    sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/firewall.sh"
source "$SRC_DIR/tests/lib/routing.sh"

command -v iptables >/dev/null || skip "iptables is not installed"
syslog_start
fw_links

# --- Started or not, and how --------------------------------------------------
# name | service | keys | the stubs' calls (";" between calls)
cases=(
    "ttraff on a WAN|ttraff|ttraff_enable=1 wan_proto=dhcp|ttraff"
    "ttraff without a WAN|ttraff|ttraff_enable=1 wan_proto=disabled|"
    "ttraff on any interface|ttraff|ttraff_enable=1 wan_proto=disabled ttraff_iface=|ttraff"
    "ttraff off|ttraff|ttraff_enable=0 wan_proto=dhcp|"
    "wol unset|wol||wol"
    "wol off|wol|wol_enable=0|"
    "nstxd on|nstxd|nstxd_enable=1|nstxd"
    "nstxd unset|nstxd||"
    "notifier on|notifier|warn_enabled=1|notifier"
    "notifier off|notifier|warn_enabled=0|"
    "process monitor unset|process_monitor||process_monitor"
    "process monitor off|process_monitor|pmonitor_enable=0|"
    "iptqueue unset|iptqueue||iptqueue"
    "iptqueue off|iptqueue|iptqueue_enable=0|"
    "olsrd|olsrd|wk_mode=olsr lan_ipaddr=10.20.30.1|modprobe ipip;olsrd"
    "olsrd in another mode|olsrd|wk_mode=olsr ospf|"
    "relay for an mdhcpd entry|dhcpfwd|dhcpfwd_enable=0 mdhcpd_count=1 mdhcpd=eth1>fwd>100>20>60 dhcpfwd_ip=203.0.113.9|dhcpfwd -c /tmp/dhcp-fwd/dhcp-fwd.conf"
    "no relay|dhcpfwd|dhcpfwd_enable=0 mdhcpd_count=1 mdhcpd=eth1>On>100>20>60|"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name svc keys want <<<"$entry"
    rm -rf /tmp/.nvram
    nv_seed lan_proto=dhcp lan_ifname=br0 wan_ifname=eth0
    seed_words "$keys"
    clear_calls
    service "$svc" start >/dev/null 2>&1
    check_eq "$name" "$want" "$(calls | paste -sd ';')"
done

# The relay's last case left the LAN as it was; the one before made it
# static and relays only that entry's interface.
check_eq "no relay: the LAN keeps its DHCP server" "dhcp" "$(nvram get lan_proto)"
nv_seed "mdhcpd=eth1>fwd>100>20>60" dhcpfwd_ip=203.0.113.9
service dhcpfwd start >/dev/null 2>&1
check_eq "relay: the LAN is static" "static" "$(nvram get lan_proto)"
grep -E '^(if|name|server)' /tmp/dhcp-fwd/dhcp-fwd.conf >/tmp/relay.lines
check_file_eq "relay: its interfaces" /tmp/relay.lines \
    $'if\teth1\ttrue\tfalse\ttrue\nif\teth0\tfalse\ttrue\ttrue\nname\teth1\tws-c\nserver\tip\t203.0.113.9\n'
check_eq "relay: its directories are root's alone" "700 700" \
    "$(stat -c %a /tmp/dhcp-fwd /var/run/dhcp-fwd | xargs)"

# A client bridge has no LAN server to relay for: the LAN is only static.
mock_dir /sys/class/ieee80211 && mkdir -p /sys/class/ieee80211/phy0
nv_seed lan_proto=dhcp wlan0_mode=wet dhcpfwd_enable=1
clear_calls
service dhcpfwd start >/dev/null 2>&1
check_eq "client bridge: the LAN is static" "static" "$(nvram get lan_proto)"
check_eq "client bridge: no relay" "" "$(calls)"
rmdir /sys/class/ieee80211/phy0

# olsrd: the smart gateway switches IPv6 on; the file is written.
rm -rf /tmp/.nvram
nv_seed wk_mode=olsr lan_ipaddr=10.20.30.1 olsrd_smartgw=1 olsrd_hysteresis=1 olsrd_lqlevel=2 \
    "olsrd_interfaces=wlan0>2.0>20.0>5.0>300.0>5.0>300.0>5.0>300.0>1.0"
service olsrd start >/dev/null 2>&1
check_eq "olsrd: the smart gateway switches IPv6 on" "1" "$(nvram get ipv6_enable)"
check "olsrd: smart gateway lines" grep -qx "SmartGateway yes" /tmp/olsrd.conf
check "olsrd: hysteresis sets the link quality level" grep -qxP "LinkQualityLevel\t0" /tmp/olsrd.conf
check "olsrd: the interface block" grep -qxP "\tLinkQualityMult\tdefault\t1.0" /tmp/olsrd.conf

# --- UPnP: a running daemon is only signalled ---------------------------------
cat >/usr/local/sbin/upnpd <<'SCRIPT'
#!/bin/sh
echo "upnpd $*" >>/run/sandbox/calls.log
( trap 'echo USR1 >>/tmp/upnpd.signals' USR1; while :; do sleep 0.2; done ) &
SCRIPT
chmod 0755 /usr/local/sbin/upnpd
rm -rf /tmp/.nvram
nv_seed wan_proto=dhcp wan_ifname=eth0 upnp_enable=1
clear_calls
service upnpd start >/dev/null 2>&1
check_eq "upnpd: started on the WAN" "upnpd -D -W eth0" "$(calls)"
check "upnpd: runs" wait_for 5 pidof -x upnpd
service upnpd start >/dev/null 2>&1
check "upnpd: a second start signals it" wait_for 5 grep -q USR1 /tmp/upnpd.signals
check_eq "upnpd: and starts nothing" "upnpd -D -W eth0" "$(calls)"
touch /var/run/upnpd.pid
nv_seed upnp_enable=0
service upnpd start >/dev/null 2>&1
check "upnpd: off stops it" wait_for 5 bash -c '! pidof -x upnpd'
check_not "upnpd: and removes its pid file" test -e /var/run/upnpd.pid
nv_seed upnp_enable=1 wan_proto=disabled
service upnpd start >/dev/null 2>&1
check_not "upnpd: nothing without a WAN" pidof -x upnpd

# --- VNC repeater: its ports on the WAN only when asked for -------------------
vnc_rules() { iptables -S INPUT | grep -cE -- '-i eth0 -p tcp -m tcp --dport (5900|5500) -j ACCEPT'; }
rm -rf /tmp/.nvram
fw_seed_gateway vncr_enable=1 vncr_wan=0
clear_calls
syslog_new vncrepeater
service vncrepeater start >/dev/null 2>&1
# It is left running in the background: wait for its call.
wait_for 5 grep -q . /run/sandbox/calls.log
check_eq "repeater: started on its file" "repeater /tmp/vncrepeater.ini" "$(calls)"
syslog_new vncrepeater
check_contains "repeater: logged" "vncrepeater: daemon successfully started" "$logged"
check "repeater: its file" grep -qx "runasuser=root" /tmp/vncrepeater.ini
check_eq "repeater: LAN only, no WAN ports" 0 "$(vnc_rules)"
service firewall start >/dev/null 2>&1
check_eq "repeater: LAN only, none in the firewall either" 0 "$(vnc_rules)"

nv_seed vncr_wan=1
service firewall start >/dev/null 2>&1
check_eq "repeater: WAN access, both ports in the firewall" 2 "$(vnc_rules)"
service vncrepeater restart >/dev/null 2>&1
check_eq "repeater: WAN access, both ports while it runs" 2 "$(vnc_rules)"
nv_seed vncr_enable=0
service vncrepeater restart >/dev/null 2>&1
check_eq "repeater: off, every copy of the ports closed" 0 "$(vnc_rules)"

finish
